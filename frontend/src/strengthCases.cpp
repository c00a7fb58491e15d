/*
 * Turns rule firing strengths given as text into float vectors in rule order, either from one
 * comma-separated list or from a file of cases. A path ending in ".csv" is streamed through
 * csvCaseStream, which is handed callbacks that recognise a header row and map its columns to
 * rules. Any other path is read as JSON and served from memory. A list of the wrong length, or a
 * header that repeats or omits a rule, ends in a SystemFileError.
 */
#include <korvan/frontend/strengthCases.h>

#include <korvan/frontend/csvReader.h>
#include <korvan/frontend/inputText.h>

#include <algorithm>
#include <memory>

namespace korvan::frontend {
namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Empty pieces are kept: "a,,b" gives three fields, and a trailing separator adds an empty last
// one. The result has at least one field, even for an empty line.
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

// A header names a rule by its name or as "rule N"; a bare number names a rule only when it is the rule's name,
// so that a first case of numbers is never taken for rule numbers.
bool namesRule(const SystemSpec& system, const RuleIndex& rules, const std::string& field) {
    const int32_t rule = findRule(rules, field);
    return rule >= 0 && (system.rules[static_cast<size_t>(rule)].name == field || !isNumberText(field));
}

// Column c of a CSV row holds the strength of rule columnRule[c].
std::vector<size_t> headerColumns(const SystemSpec& system, const RuleIndex& rules,
                                  const std::vector<std::string>& header, const std::string& place) {
    std::vector<size_t> columnRule;
    std::vector<bool> given(system.rules.size(), false);
    for (const std::string& reference : header) {
        // Each field must already name a rule, as namesRule tests: a negative result from findRule
        // would become a huge index here.
        const auto rule = static_cast<size_t>(findRule(rules, reference));
        if (given[rule]) throw SystemFileError(place + ": a second column for " + escapedText(ruleLabel(system, rule)));
        given[rule] = true;
        columnRule.push_back(rule);
    }
    // With duplicates refused above and gaps refused here, columnRule holds each rule index
    // exactly once.
    for (size_t r = 0; r < given.size(); ++r) {
        if (!given[r]) throw SystemFileError(place + ": no column for " + escapedText(ruleLabel(system, r)));
    }
    return columnRule;
}

// The callbacks hold system by reference, so it must outlive them. The index is shared, so it
// stays alive in both closures after this function returns.
CaseStream streamCsvCases(const SystemSpec& system, const std::string& path) {
    // Indexed once: the header test and the columns look up every field.
    auto rules = std::make_shared<const RuleIndex>(indexRules(system));
    CsvLayout layout{system.rules.size(),
                     [&system, rules](const std::string& field) { return namesRule(system, *rules, field); },
                     [&system, rules](const std::vector<std::string>& header, const std::string& place) {
                         return headerColumns(system, *rules, header, place);
                     },
                     [&system](size_t got) { return wrongCount(system, got); },
                     "rule",
                     "firing strengths"};
    return csvCaseStream(path, std::move(layout));
}

}  // namespace

bool allNumbers(const std::vector<std::string>& fields) {
    return std::all_of(fields.begin(), fields.end(), isNumberText);
}

// Field c goes to position columns[c], so each entry must be below fields.size(). With columns {2,
// 0, 1}, the fields 0.1, 0.5, 0.9 become {0.5, 0.9, 0.1}.
std::vector<float> numbersInColumns(const std::vector<std::string>& fields, const std::vector<size_t>& columns,
                                    const std::string& place) {
    std::vector<float> numbers(fields.size());
    for (size_t c = 0; c < fields.size(); ++c)
        numbers[columns[c]] = parseSingleText(fields[c], place + ": field " + std::to_string(c + 1));
    return numbers;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> fields = splitFields(text, ",");
    // Empty text splits into one empty field; clearing it makes the count 0 instead of 1.
    if (fields.size() == 1 && fields[0].empty()) fields.clear();
    return fields;
}

// The size test comes first because the subtraction would wrap for a text shorter than the suffix.
// Case matters, so ".CSV" does not match ".csv".
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<float> parseStrengthList(const SystemSpec& system, const std::string& text) {
    const std::vector<std::string> fields = splitList(text);
    // The count is checked before any value is parsed, so a wrong count is reported first.
    if (fields.size() != system.rules.size())
        throw SystemFileError("--strengths: " + wrongCount(system, fields.size()));
    std::vector<float> strengths;
    for (size_t i = 0; i < fields.size(); ++i)
        strengths.push_back(parseSingleText(fields[i], "--strengths: value " + std::to_string(i + 1)));
    return strengths;
}

std::vector<std::vector<float>> readCasesFile(const SystemSpec& system, const std::string& path) {
    return allCases(streamCasesFile(system, path));
}

CaseStream streamCasesFile(const SystemSpec& system, const std::string& path) {
    if (endsWith(path, ".csv")) return streamCsvCases(system, path);
    return casesInMemory(parseCases(system, readJsonFile(path), path));
}

}  // namespace korvan::frontend
