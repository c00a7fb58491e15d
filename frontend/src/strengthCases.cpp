#include <korvan/frontend/strengthCases.h>

#include <algorithm>
#include <sstream>

namespace korvan::frontend {
namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> splitFields(const std::string& line, const std::string& separators) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t end = line.find_first_of(separators, start);
        fields.push_back(trimmed(line.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

std::string wrongCount(const SystemSpec& system, size_t got) {
    const std::string n = std::to_string(system.rules.size());
    return n + " rules need " + n + " firing strengths, got " + std::to_string(got);
}

// Column c of a CSV row holds the strength of rule columnRule[c].
std::vector<size_t> headerColumns(const SystemSpec& system, const std::vector<std::string>& header,
                                  const std::string& place) {
    std::vector<size_t> columnRule;
    std::vector<bool> given(system.rules.size(), false);
    for (const std::string& reference : header) {
        const int32_t rule = findRule(system, reference);
        if (rule < 0) throw SystemFileError(place + ": no rule named or numbered \"" + reference + "\"");
        if (given[static_cast<size_t>(rule)])
            throw SystemFileError(place + ": a second column for " + ruleLabel(system, static_cast<size_t>(rule)));
        given[static_cast<size_t>(rule)] = true;
        columnRule.push_back(static_cast<size_t>(rule));
    }
    for (size_t r = 0; r < given.size(); ++r) {
        if (!given[r]) throw SystemFileError(place + ": no column for " + ruleLabel(system, r));
    }
    return columnRule;
}

std::vector<std::vector<float>> readCsvCases(const SystemSpec& system, const std::string& path) {
    const CsvLayout layout{system.rules.size(),
                           [&](const std::vector<std::string>& header, const std::string& place) {
                               return headerColumns(system, header, place);
                           },
                           [&](size_t got) { return wrongCount(system, got); }, "firing strengths"};
    return readCsvNumbers(path, layout);
}

}  // namespace

bool allNumbers(const std::vector<std::string>& fields) {
    return std::all_of(fields.begin(), fields.end(), isNumberText);
}

std::vector<float> numbersInColumns(const std::vector<std::string>& fields, const std::vector<size_t>& columns,
                                    const std::string& place) {
    std::vector<float> numbers(fields.size());
    for (size_t c = 0; c < fields.size(); ++c)
        numbers[columns[c]] = parseSingleText(fields[c], place + ": field " + std::to_string(c + 1));
    return numbers;
}

std::vector<std::vector<float>> readCsvNumbers(const std::string& path, const CsvLayout& layout) {
    std::vector<size_t> columns(layout.count);
    for (size_t c = 0; c < columns.size(); ++c) columns[c] = c;
    std::vector<std::vector<float>> cases;
    const std::vector<CsvRow> rows = readCsvRows(path);
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string place = path + ":" + std::to_string(rows[r].line);
        const std::vector<std::string>& fields = rows[r].fields;
        if (r == 0 && !allNumbers(fields)) {
            columns = layout.header(fields, place);
            continue;
        }
        if (fields.size() != layout.count) throw SystemFileError(place + ": " + layout.wrongCount(fields.size()));
        cases.push_back(numbersInColumns(fields, columns, place));
    }
    if (cases.empty()) throw SystemFileError(path + ": no case (no row of " + layout.noun + ")");
    return cases;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> fields = splitFields(text, ",");
    if (fields.size() == 1 && fields[0].empty()) fields.clear();
    return fields;
}

std::vector<CsvRow> readCsvRows(const std::string& path) {
    std::istringstream text(readTextFile(path));
    std::vector<CsvRow> rows;
    std::string line;
    for (size_t number = 1; std::getline(text, line); ++number) {
        const std::string content = trimmed(line);
        if (content.empty() || content[0] == '#') continue;
        rows.push_back(CsvRow{number, splitFields(content, ",")});
    }
    return rows;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<float> parseStrengthList(const SystemSpec& system, const std::string& text) {
    const std::vector<std::string> fields = splitList(text);
    if (fields.size() != system.rules.size())
        throw SystemFileError("--strengths: " + wrongCount(system, fields.size()));
    std::vector<float> strengths;
    for (size_t i = 0; i < fields.size(); ++i)
        strengths.push_back(parseSingleText(fields[i], "--strengths: value " + std::to_string(i + 1)));
    return strengths;
}

std::vector<std::vector<float>> readCasesFile(const SystemSpec& system, const std::string& path) {
    if (endsWith(path, ".csv")) return readCsvCases(system, path);
    return parseCases(system, readJsonFile(path), path);
}

}  // namespace korvan::frontend
