// A system file's document written back as text a person reads: a value whose one-line form is short
// stays on one line ({"name": "low", "type": "trimf", "params": [0, 0, 5]}); longer objects and arrays
// hold one member per line, indented by two spaces a level. Keys keep their order; numbers are written
// as the document holds them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace korvan::cli {

std::string documentText(const nlohmann::ordered_json& document);

}  // namespace korvan::cli
