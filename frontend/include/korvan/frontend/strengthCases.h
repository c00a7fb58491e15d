// Firing strengths from outside the system file: a command-line list, or a file with one case per row
// (JSON like the system file's "strengths", or CSV).
#pragma once

#include <korvan/frontend/systemFile.h>

#include <string>
#include <vector>

namespace korvan::frontend {

// "0.2,0.8,1": one number per rule in rule order, separated by commas.
std::vector<float> parseStrengthList(const SystemSpec& system, const std::string& text);

// A cases file. CSV (by the extension .csv): one row of strengths per case, fields separated by commas;
// blank lines and lines starting with '#' are skipped; a first row that is not all numbers is a header
// naming the rule of each column (by its name or as "rule N"; the columns may come in any order). Anything else is read
// as JSON: one case, or an array of cases, each an array with a number per rule or an object from rules to numbers.
std::vector<std::vector<float>> readCasesFile(const SystemSpec& system, const std::string& path);

}  // namespace korvan::frontend
