// CSV files of cases: records of fields by RFC 4180 (fields separated by commas, a field in double quotes
// may hold commas, line breaks and doubled quotes; lines end in LF or CRLF), and the rule that tells a
// header of column names from a first record of numbers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::frontend {

struct CsvRecord {
    size_t line = 0;  // where the record starts, counting from 1
    std::vector<std::string> fields;
};

// The lines of a text one after the other, each with its line break; false after the last.
using LineSource = std::function<bool(std::string_view& line)>;

// The lines of the file at `path`, read piece by piece; SystemFileError "cannot read PATH: reason".
LineSource fileLines(const std::string& path);

// The records of a text read line by line, by the rules of readCsv, holding one record at a time.
class CsvStream {
public:
    CsvStream(LineSource lines, std::string place);
    CsvStream(CsvStream&&) noexcept;
    CsvStream& operator=(CsvStream&&) noexcept;
    ~CsvStream();

    // The next record, or nothing after the last; a fault is a SystemFileError as readCsv raises it.
    std::optional<CsvRecord> next();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The records of a CSV text. A leading UTF-8 byte order mark is skipped; spaces and tabs around an unquoted
// field are dropped; blank lines and lines starting with '#' outside a quoted field are skipped. A quote
// inside an unquoted field, text after a closing quote or a quoted field left open is a SystemFileError
// "PLACE:LINE: ...".
std::vector<CsvRecord> readCsv(const std::string& text, const std::string& place);

// Whether the first record is a header: it is when every field names a column (`namesColumn`), even a
// name that reads as a number ("NaN", "1e0"); it is data when every field is a number; anything else is a
// SystemFileError "PLACE:LINE: field N: ..." naming the first field that decides it. `kind` names a
// column in messages ("rule").
bool isCsvHeader(const CsvRecord& first, const std::function<bool(const std::string&)>& namesColumn,
                 const std::string& kind, const std::string& place);

// "PLACE:LINE".
std::string csvPlace(const std::string& place, const CsvRecord& record);

}  // namespace korvan::frontend
