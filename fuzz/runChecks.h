// The mechanics the system file and cases file targets share: their bytes as a file to read, a run of a
// system's cases with every output written into memory, and checks of the documents written.
#pragma once

#include <korvan/frontend/systemFile.h>

#include <korvan/host.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvan_fuzz {

// A run calls the module for at most this many cases, and only for a system whose implied sets and curves
// hold at most kMaxRunValues values (larger ones are read and checked, not run, to keep the fuzzer fast).
inline constexpr size_t kMaxRunCases = 4;
inline constexpr size_t kMaxRunValues = size_t{1} << 16;

// The bytes as the file `name` in a folder of this process's own; returns its path.
std::string scratchFile(const std::string& name, std::span<const uint8_t> bytes);

// Values a run of the system computes: implied sets and membership curves, over every output's samples.
size_t runValues(const korvan::frontend::SystemSpec& system);

// The cases through the module as `korvan run` calls it, then the table, CSV and JSON of the results and
// the plot of the first case, each checked; the heap must be as it was after. `inputBytes` is the size of
// the input the system and cases came from, which bounds the text of their names.
std::string checkedRun(korvan::LoadedModule& module, const korvan::frontend::SystemSpec& system,
                       const std::vector<std::vector<float>>& cases, size_t inputBytes);

// Called inside a catch block: nothing for the readers' own errors whose message is fit to show (no control
// bytes, no library's raw text, the file named when there is one), and for memory running out; a
// description of the exception otherwise.
std::string readerEscape(const std::string& reader, const std::string& path);

// For JSON text a reader accepted: the first key an object of it repeats, described; nothing when none does
// or the text is not JSON.
std::string repeatedKeyProblem(std::string_view text);

// A description of why the text is not well-formed XML, or nothing.
std::string xmlProblem(const std::string& text);
// A description of why the text is not RFC 4180 CSV of `records` records of `fields` fields, or nothing.
std::string csvProblem(const std::string& text, size_t records, size_t fields);

}  // namespace korvan_fuzz
