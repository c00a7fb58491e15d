#include <korvan/frontend/csvReader.h>

#include <korvan/frontend/inputText.h>

#include <korvan/frontend/systemFile.h>

#include <csv.h>

#include <exception>
#include <new>
#include <optional>
#include <string_view>

namespace korvan::frontend {
namespace {

// The parser's state between records (libcsv's ROW_NOT_BEGUN): no field of a record has begun.
constexpr int kBetweenRecords = 0;

struct Parser {
    csv_parser state{};
    Parser() {
        if (csv_init(&state, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    }
    ~Parser() { csv_free(&state); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
};

// What the callbacks collect. They run inside the C parser, so a failure is kept and thrown after it returns.
struct Collected {
    std::vector<CsvRecord> records;
    CsvRecord current;
    size_t startLine = 0;
    std::exception_ptr failure;
};

void endField(void* data, size_t length, void* context) {
    auto& collected = *static_cast<Collected*>(context);
    if (collected.failure) return;
    try {
        collected.current.fields.emplace_back(length == 0 ? "" : std::string(static_cast<const char*>(data), length));
    } catch (...) {
        collected.failure = std::current_exception();
    }
}

void endRecord(int, void* context) {
    auto& collected = *static_cast<Collected*>(context);
    if (collected.failure) return;
    try {
        collected.current.line = collected.startLine;
        collected.records.push_back(std::move(collected.current));
        collected.current = CsvRecord{};
    } catch (...) {
        collected.failure = std::current_exception();
    }
}

bool isComment(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '#';
}

void checkParsed(Parser& parser, const Collected& collected, const std::string& where) {
    if (collected.failure) std::rethrow_exception(collected.failure);
    const int error = csv_error(&parser.state);
    if (error == CSV_ENOMEM || error == CSV_ETOOBIG) throw std::bad_alloc();
    if (error != CSV_SUCCESS) throw SystemFileError(where);
}

}  // namespace

std::vector<CsvRecord> readCsv(const std::string& text, const std::string& place) {
    Parser parser;
    Collected collected;
    // Spreadsheets start a UTF-8 file with a byte order mark, which is no part of the first field.
    size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (size_t line = 1; start < text.size(); ++line) {
        const size_t end = text.find('\n', start);
        const std::string_view content =
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        start += content.size();
        const bool betweenRecords = parser.state.pstate == kBetweenRecords;
        if (betweenRecords && isComment(content)) continue;
        if (betweenRecords) collected.startLine = line;
        const size_t parsed = csv_parse(&parser.state, content.data(), content.size(), endField, endRecord, &collected);
        if (parsed != content.size() || collected.failure)
            checkParsed(parser, collected,
                        place + ":" + std::to_string(line) + ": column " + std::to_string(parsed + 1) +
                            ": a quote inside an unquoted field, or text after a closing quote");
    }
    if (csv_fini(&parser.state, endField, endRecord, &collected) != 0 || collected.failure)
        checkParsed(parser, collected,
                    place + ":" + std::to_string(collected.startLine) +
                        ": a quoted field is not closed before the end of the file");
    return std::move(collected.records);
}

std::string csvPlace(const std::string& place, const CsvRecord& record) {
    return place + ":" + std::to_string(record.line);
}

namespace {

// "a rule", "an input".
std::string withArticle(const std::string& noun) {
    const bool vowel = !noun.empty() && std::string_view("aeiou").find(noun[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + noun;
}

}  // namespace

bool isCsvHeader(const CsvRecord& first, const std::function<bool(const std::string&)>& namesColumn,
                 const std::string& kind, const std::string& place) {
    std::optional<size_t> nameOnly;
    std::optional<size_t> numberOnly;
    for (size_t f = 0; f < first.fields.size(); ++f) {
        const std::string& field = first.fields[f];
        const bool named = namesColumn(field);
        const bool number = isNumberText(field);
        const std::string at = csvPlace(place, first) + ": field " + std::to_string(f + 1);
        if (!named && !number)
            throw SystemFileError(at + ": " + quotedText(field) + " is neither " + withArticle(kind) +
                                  " name nor a number");
        if (named && !number && !nameOnly) nameOnly = f;
        if (number && !named && !numberOnly) numberOnly = f;
    }
    if (!numberOnly) return true;
    if (!nameOnly) return false;
    throw SystemFileError(csvPlace(place, first) + ": field " + std::to_string(*numberOnly + 1) + ": " +
                          quotedText(first.fields[*numberOnly]) + " is a number in a header of " + kind +
                          " names (field " + std::to_string(*nameOnly + 1) + " names " + withArticle(kind) +
                          "); a header names every column, a case gives every number");
}

}  // namespace korvan::frontend
