/*
 * Reads CSV through libcsv, one line at a time, from a file or a text in memory. Each line is fed
 * to the parser, whose callbacks gather fields into records on a queue, and CsvStream::next feeds
 * lines until a record is ready or the text ends. Each record carries the line it began on, for
 * error messages. A separate check tells a header row from a row of numbers.
 */
#include <korvan/frontend/csvReader.h>

#include <korvan/frontend/inputText.h>

#include <korvan/frontend/systemFile.h>

#include <csv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

namespace korvan::frontend {
namespace {

// The parser's state between records (libcsv's ROW_NOT_BEGUN): no field of a record has begun.
constexpr int kBetweenRecords = 0;

// Not copyable, because csv_free releases a buffer the state owns and a copy would free it twice.
// The strict options make a misplaced quote stop csv_parse and an unclosed one fail csv_fini.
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
    // A queue, since one line can end several records: libcsv also takes a lone carriage return as
    // a row end.
    std::deque<CsvRecord> records;
    CsvRecord current;
    size_t startLine = 0;
    std::exception_ptr failure;
};

void endField(void* data, size_t length, void* context) {
    auto& collected = *static_cast<Collected*>(context);
    // The parser keeps calling back until it returns, so after a failure the callbacks do nothing
    // and the first exception is the one kept.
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
        // Starts the next record from a known empty state, as the old one was moved from.
        collected.current = CsvRecord{};
    } catch (...) {
        collected.failure = std::current_exception();
    }
}

// Blanks may come before the mark: "  # note" is a comment, an empty line is not.
bool isComment(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '#';
}

void checkParsed(Parser& parser, const Collected& collected, const std::string& where) {
    // A callback's exception comes first, because the parser knows nothing of it and may report
    // success. Running out of memory is then kept apart from a mistake in the text, the one case
    // that uses where.
    if (collected.failure) std::rethrow_exception(collected.failure);
    const int error = csv_error(&parser.state);
    if (error == CSV_ENOMEM || error == CSV_ETOOBIG) throw std::bad_alloc();
    if (error != CSV_SUCCESS) throw SystemFileError(where);
}

// A file read a line at a time: getline keeps the line's bytes, NUL included, in a buffer that grows to
// the longest line.
struct LineFile {
    std::FILE* file = nullptr;
    char* buffer = nullptr;
    size_t capacity = 0;

    LineFile() = default;
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile() {
        // getline allocates the buffer with malloc, so it is released with free, also after a
        // failed read.
        std::free(buffer);
        if (file != nullptr) std::fclose(file);
    }
};

// The lines of a text held in memory.
LineSource textLines(const std::string& text) {
    // Holds a reference to the text, which must outlive the source.
    return [&text, start = size_t{0}](std::string_view& line) mutable {
        if (start >= text.size()) return false;
        const size_t end = text.find('\n', start);
        // The newline stays on the line, because the parser needs it to end the row: "a\nb" gives
        // "a\n", then "b".
        line = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        start += line.size();
        return true;
    };
}

}  // namespace

// Opens the file at once, so a missing file is reported here and not at the first read. The
// returned source shares ownership of the file, which closes with its last copy.
LineSource fileLines(const std::string& path) {
    const auto failure = [path] {
        return SystemFileError("cannot read " + escapedText(path) + ": " + std::strerror(errno));
    };
    auto file = std::make_shared<LineFile>();
    errno = 0;
    file->file = std::fopen(path.c_str(), "rb");
    if (file->file == nullptr) throw failure();
    return [file, failure](std::string_view& line) {
        // getline returns -1 both at the end and on an error; ferror tells them apart, and errno
        // is cleared so that an old value is not reported.
        errno = 0;
        const ssize_t length = ::getline(&file->buffer, &file->capacity, file->file);
        if (length >= 0) {
            // The view points into getline's buffer and holds only until the next call.
            line = std::string_view(file->buffer, static_cast<size_t>(length));
            return true;
        }
        if (!std::ferror(file->file)) return false;
        if (errno == ENOMEM) throw std::bad_alloc();
        throw failure();
    };
}

// Kept behind a pointer, so moving a CsvStream leaves the parser and the collected records where
// they are.
struct CsvStream::State {
    LineSource lines;
    std::string place;
    Parser parser;
    Collected collected;
    size_t line = 0;
    bool finished = false;

    State(LineSource source, std::string name) : lines(std::move(source)), place(std::move(name)) {}

    // Feeds the parser one more line, or ends the text.
    void advance() {
        std::string_view content;
        if (!lines(content)) {
            finished = true;
            // csv_fini also delivers a last record that has no newline after it.
            if (csv_fini(&parser.state, endField, endRecord, &collected) != 0 || collected.failure)
                checkParsed(parser, collected,
                            place + ":" + std::to_string(collected.startLine) +
                                ": a quoted field is not closed before the end of the file");
            return;
        }
        // Comments and blank lines are counted too, so reported numbers match the file's own
        // lines.
        ++line;
        // Spreadsheets start a UTF-8 file with a byte order mark, which is no part of the first field.
        if (line == 1 && content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
        // Taken before parsing changes the state. Inside a quoted field that runs over several
        // lines, a line starting with # is data and must reach the parser.
        const bool betweenRecords = parser.state.pstate == kBetweenRecords;
        if (betweenRecords && isComment(content)) return;
        if (betweenRecords) collected.startLine = line;
        // The parser returns how many bytes it took; if it stops after 4, the fault is at column
        // 5.
        const size_t parsed = csv_parse(&parser.state, content.data(), content.size(), endField, endRecord, &collected);
        if (parsed != content.size() || collected.failure)
            checkParsed(parser, collected,
                        place + ":" + std::to_string(line) + ": column " + std::to_string(parsed + 1) +
                            ": a quote inside an unquoted field, or text after a closing quote");
    }
};

CsvStream::CsvStream(LineSource lines, std::string place)
    : state_(std::make_unique<State>(std::move(lines), std::move(place))) {}
CsvStream::CsvStream(CsvStream&&) noexcept = default;
CsvStream& CsvStream::operator=(CsvStream&&) noexcept = default;
CsvStream::~CsvStream() = default;

// One record may need several lines, and a comment yields none, hence the loop. Records still
// queued when the text ends are handed out before nullopt.
std::optional<CsvRecord> CsvStream::next() {
    State& state = *state_;
    while (state.collected.records.empty() && !state.finished) state.advance();
    if (state.collected.records.empty()) return std::nullopt;
    CsvRecord record = std::move(state.collected.records.front());
    state.collected.records.pop_front();
    return record;
}

std::vector<CsvRecord> readCsv(const std::string& text, const std::string& place) {
    CsvStream stream(textLines(text), place);
    std::vector<CsvRecord> records;
    while (std::optional<CsvRecord> record = stream.next()) records.push_back(std::move(*record));
    return records;
}

std::string csvPlace(const std::string& place, const CsvRecord& record) {
    return place + ":" + std::to_string(record.line);
}

namespace {

// "a rule", "an input".
std::string withArticle(const std::string& noun) {
    // Goes by the first letter alone, in lower case.
    const bool vowel = !noun.empty() && std::string_view("aeiou").find(noun[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + noun;
}

}  // namespace

// A field that is both a name and a number, such as a rule named "1", decides nothing by itself;
// the fields that are only one of the two settle the row.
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
    // A row whose fields are all ambiguous counts as a header: with rules named "1" and "2", the
    // row 1,2 is read as names. A row 0.5,2 is a case, since 0.5 is only a number and no field is
    // only a name.
    if (!numberOnly) return true;
    if (!nameOnly) return false;
    throw SystemFileError(csvPlace(place, first) + ": field " + std::to_string(*numberOnly + 1) + ": " +
                          quotedText(first.fields[*numberOnly]) + " is a number in a header of " + kind +
                          " names (field " + std::to_string(*nameOnly + 1) + " names " + withArticle(kind) +
                          "); a header names every column, a case gives every number");
}

}  // namespace korvan::frontend
