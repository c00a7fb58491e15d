// Crisp inputs from outside the system file: a command-line list, or a file with one case per row (CSV
// with a header row of input names, or JSON like the system file's "values").
#pragma once

#include <korvan/frontend/caseStream.h>
#include <korvan/frontend/systemFile.h>

#include <string>
#include <vector>

namespace korvan::frontend {

// "service=3,food=8" (every input once, in any order) or "3,8" (one number per input in input order).
std::vector<float> parseInputList(const SystemSpec& system, const std::string& text);

// A file of cases. CSV (by the extension .csv): a header row naming the input of each column (any order),
// then one row per case; a first row of numbers instead gives the inputs in input order. Blank lines and
// lines starting with '#' are skipped. Anything else is read as JSON like "values".
std::vector<std::vector<float>> readInputsFile(const SystemSpec& system, const std::string& path);

// What --inputs gives: a list when the text holds '=' or only numbers, else the file it names.
std::vector<std::vector<float>> inputCasesOf(const SystemSpec& system, const std::string& option);
// The same cases one at a time: a CSV file row by row, a JSON file read whole. `system` must outlive the
// stream.
CaseStream streamInputCases(const SystemSpec& system, const std::string& option);

}  // namespace korvan::frontend
