// Cases read one at a time, so that a file of any length is evaluated in constant memory: CSV files are
// read row by row; JSON files and the system file's own cases are held whole.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvan::frontend {

struct CaseStream {
    // Fills the next case's numbers in position order; false after the last. A fault is a SystemFileError.
    std::function<bool(std::vector<float>& numbers)> next;
    std::optional<size_t> total;  // the number of cases, when it is known before they are read
};

// How a CSV file of cases is read: `count` numbers a record. The first record is a header when every field
// names a column (`namesColumn`), even a name that reads as a number, and `header` turns it into the
// position of each column; it is the first case when every field is a number; anything else is refused.
// Without a header the columns come in order.
struct CsvLayout {
    size_t count = 0;
    std::function<bool(const std::string& field)> namesColumn;
    std::function<std::vector<size_t>(const std::vector<std::string>& header, const std::string& place)> header;
    std::function<std::string(size_t got)> wrongCount;  // the message for a row of another length
    std::string kind;                                   // what a column is, for messages ("rule")
    std::string noun;                                   // what a row holds, for "no row of ..."
};

CaseStream casesInMemory(std::vector<std::vector<float>> cases);

// The cases of a CSV file, row by row; a fault raises SystemFileError at "PATH:LINE". The header and the
// first case are read here, so that a file without a case, or with a faulty header, raises before any case
// is evaluated.
CaseStream csvCaseStream(const std::string& path, CsvLayout layout);

// Every case left in the stream.
std::vector<std::vector<float>> allCases(CaseStream stream);

}  // namespace korvan::frontend
