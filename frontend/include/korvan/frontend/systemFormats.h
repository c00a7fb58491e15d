// A system in any of the three formats korvan reads and writes: its own JSON system file, FLL (the text
// format of fuzzylite) and FCL (the Fuzzy Control Language of IEC 61131-7, in the dialect fuzzylite reads
// and writes). docs/formats.md gives the mapping. What a format cannot express is refused, naming the
// line and the construct on reading and the variable, term or rule on writing; never approximated.
#pragma once

#include <korvan/frontend/systemFile.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvan::frontend {

enum class SystemFormat { Json, Fll, Fcl };

// "json", "fll" or "fcl"; SystemFileError for another name.
SystemFormat systemFormatNamed(const std::string& name);
// The format a file's extension (.json, .fll, .fcl, in any case) names, or none.
std::optional<SystemFormat> extensionFormat(const std::string& path);

// A system in FLL or FCL text; a fault raises SystemFileError "line L, column C: ...". The system is
// checked as a system file is: it holds no cases.
SystemSpec parseFll(std::string_view text);
SystemSpec parseFcl(std::string_view text);

// The system as text of a format; SystemFileError when the format cannot express it. The cases a system
// file gives ("strengths", "values") are written in JSON only.
std::string writeSystemJson(const SystemSpec& system);
std::string writeFll(const SystemSpec& system);
std::string writeFcl(const SystemSpec& system);

// A system file of `format`, or of the format its extension names (JSON for another extension); a fault
// names the file.
SystemSpec readSystemAs(const std::string& path, SystemFormat format);
SystemSpec readSystemAnyFormat(const std::string& path);
std::string writeSystemAs(const SystemSpec& system, SystemFormat format);
// Writes the system to a file of the format its extension names: SystemFileError for another extension or
// for what the format cannot express (nothing is written then), OutputError when the file cannot be written.
void saveSystemFile(const SystemSpec& system, const std::string& path);

}  // namespace korvan::frontend
