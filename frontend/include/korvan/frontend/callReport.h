// How a front end reports what a module call raised or warned: as text on standard error, or as members
// of a JSON document ("error": {identifier, message, arguments, stack}, "warnings": [...]).
#pragma once

#include <korvan/host.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace korvan::frontend {

// "Warning: TEXT", one line each.
void printWarnings(std::ostream& err, const std::vector<WarningRecord>& warnings);
// "Error: TEXT", "Identifier: ID" and the frames, innermost first.
void printError(std::ostream& err, const ErrorRecord& error);

// "warnings":[{"identifier","message","arguments"}, ...]
void appendWarnings(std::string& out, const std::vector<WarningRecord>& warnings);
// "error":{"identifier","message","arguments","stack":[{"function","file","line"}, ...]}
void appendError(std::string& out, const ErrorRecord& error);

}  // namespace korvan::frontend
