// Firing strengths from outside the system file: a command-line list, or a file with one case per row
// (JSON like the system file's "strengths", or CSV).
#pragma once

#include <korvan/frontend/systemFile.h>

#include <functional>
#include <string>
#include <vector>

namespace korvan::frontend {

// A row of a CSV file: its line number (from 1) and its fields, separated by commas and trimmed.
struct CsvRow {
    size_t line = 0;
    std::vector<std::string> fields;
};

// The rows of a CSV file; blank lines and lines starting with '#' are skipped.
std::vector<CsvRow> readCsvRows(const std::string& path);

// How a CSV file of cases is read: `count` numbers a row; a first row that is not all numbers is a header,
// which `header` turns into the position of each column (without one the columns come in order).
struct CsvLayout {
    size_t count = 0;
    std::function<std::vector<size_t>(const std::vector<std::string>& header, const std::string& place)> header;
    std::function<std::string(size_t got)> wrongCount;  // the message for a row of another length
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

// A cases file. CSV (by the extension .csv): one row of strengths per case, fields separated by commas;
// blank lines and lines starting with '#' are skipped; a first row that is not all numbers is a header
// naming the rule of each column (by its name or as "rule N"; the columns may come in any order). Anything else is read
// as JSON: one case, or an array of cases, each an array with a number per rule or an object from rules to numbers.
std::vector<std::vector<float>> readCasesFile(const SystemSpec& system, const std::string& path);

}  // namespace korvan::frontend
