// What each fuzz target does with one input, shared by the fuzz targets and the tests that replay their
// inputs. A case returns a description of what went wrong, or an empty string: a module call may end in a
// result or in an identified error, but must free everything it allocated and throw nothing else.
#pragma once

#include <korvan/host.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvan_fuzz {

// The host functions the mutated systems may name: "rampmf" (x / params(1)) and "shapemf" (a 1 x n row,
// n the count of its second input, whatever the first).
void registerHostFunctions();

// The bytes as a value file; its values, if it reads, as the inputs of one call.
std::string valueFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes);

// The bytes as a choice of valid system and a list of mutations of its description and of its record.
std::string recordCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes);

// The bytes as a system file: read, turned into the module's inputs, its cases (at most kMaxRunCases) called
// and every result format and the plot written into memory and checked.
std::string systemFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes);

// The bytes as an FLL or an FCL system file: read, written back where the format can express the system
// (the text read again must give the same system), and run as a system file without strengths is.
std::string fllFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes);
std::string fclFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes);

// The bytes as a cases file for a fixed system: the first byte odd for CSV, even for JSON, the rest the
// file; the cases read are run as a system file's are.
std::string casesFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes);

// One call with the inputs, checked as above.
std::string checkedCall(korvan::LoadedModule& module, const std::vector<korvan::Value>& inputs);

// What is wrong with an error `what` raised: nothing when its identifier is three non-empty components
// separated by colons.
std::string raisedProblem(const korvan::HostError& error, const std::string& what);

// What `what` left on the host's heap since `before`, or nothing.
std::string heapProblem(const korvan::HeapStats& before, const std::string& what);

}  // namespace korvan_fuzz
