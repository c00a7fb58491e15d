// Firing strengths from outside the system file: a command-line list, or a file with one case per row
// (JSON like the system file's "strengths", or CSV).
#pragma once

#include <korvan/frontend/systemFile.h>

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
