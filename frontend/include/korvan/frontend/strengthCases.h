// Firing strengths from outside the system file: a command-line list, or a file with one case per row
// (JSON like the system file's "strengths", or CSV).
#pragma once

#include <korvan/frontend/systemFile.h>

#include <functional>
#include <string>
#include <vector>

namespace korvan::frontend {

// How a CSV file of cases is read (by readCsv): `count` numbers a record. The first record is a header when
// every field names a column (`namesColumn`), even a name that reads as a number, and `header` turns it
// into the position of each column; it is the first case when every field is a number; anything else is
// refused. Without a header the columns come in order.
struct CsvLayout {
    size_t count = 0;
    std::function<bool(const std::string& field)> namesColumn;
    std::function<std::vector<size_t>(const std::vector<std::string>& header, const std::string& place)> header;
    std::function<std::string(size_t got)> wrongCount;  // the message for a row of another length
    std::string kind;                                   // what a column is, for messages ("rule")
    std::string noun;                                   // what a row holds, for "no row of ..."
};

// The cases of a CSV file, each in position order; a fault raises SystemFileError at "PATH:LINE".
std::vector<std::vector<float>> readCsvNumbers(const std::string& path, const CsvLayout& layout);
// Field c read into position columns[c]; place names the row.
std::vector<float> numbersInColumns(const std::vector<std::string>& fields, const std::vector<size_t>& columns,
                                    const std::string& place);
// Whether every field is written as a number (a header row is not).
bool allNumbers(const std::vector<std::string>& fields);
// "a, b,c" as its trimmed fields; "" has none.
std::vector<std::string> splitList(const std::string& text);
// Whether text ends with suffix.
bool endsWith(const std::string& text, const std::string& suffix);

// "0.2,0.8,1": one number per rule in rule order, separated by commas.
std::vector<float> parseStrengthList(const SystemSpec& system, const std::string& text);

// A cases file. CSV (by the extension .csv, read by readCsv): one record of strengths per case. The first
// record is a header when every field names a rule (by its name or as "rule N"; the columns may come in any
// order), even a rule name that reads as a number ("NaN", "1e0"); it is the first case when every field is a
// number; a first record that mixes names and numbers, or holds a field that is neither, is refused. A bare
// number in a header names a rule only when it is that rule's name. Anything else is read as JSON: one
// case, or an array of cases, each an array with a number per rule or an object from rules to numbers.
std::vector<std::vector<float>> readCasesFile(const SystemSpec& system, const std::string& path);

}  // namespace korvan::frontend
