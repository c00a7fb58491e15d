// Firing strengths from outside the system file: a command-line list, or a file with one case per row
// (JSON like the system file's "strengths", or CSV).
#pragma once

#include <korvan/frontend/caseStream.h>
#include <korvan/frontend/systemFile.h>

#include <string>
#include <vector>

namespace korvan::frontend {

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
// The same cases one at a time: CSV row by row, JSON read whole. `system` must outlive the stream.
CaseStream streamCasesFile(const SystemSpec& system, const std::string& path);

}  // namespace korvan::frontend
