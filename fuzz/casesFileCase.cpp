/*
 * Turns raw bytes into a cases file for one fixed five-rule system and runs what the reader makes
 * of it. The low bit of the first byte picks CSV or JSON, the remaining bytes go to a scratch
 * file, and the same system serves the reader, the strength check and checkedRun. An empty return
 * means the bytes were refused in an acceptable way or ran without a problem.
 */
#include <nlohmann/json.hpp>

#include <string_view>

#include <korvan/frontend/strengthCases.h>
#include "fuzz/fuzzCases.h"
#include "fuzz/runChecks.h"

namespace korvan_fuzz {

namespace {

// Rules named as a cases file could mistake for numbers or CSV syntax, and one unnamed rule.
constexpr const char* kSystemText = R"({
  "outputs": [{"name": "power, \"net\"", "range": [-1, 1],
               "mfs": [{"name": "low", "type": "trimf", "params": [-1, -1, 0]},
                       {"name": "high", "type": "gaussmf", "params": [0.4, 1]}]}],
  "rules": [{"name": "NaN", "then": [1]},
            {"name": "1e0", "then": [-2]},
            {"name": "Inf", "then": [2]},
            {"name": "a,\"b\"", "then": [1]},
            {"then": [2]}],
  "implication": "prod",
  "samples": 11
})";

// The same system where the names that look like numbers are not allowed.
constexpr const char* kPlainSystemText = R"({
  "outputs": [{"name": "power", "range": [-1, 1],
               "mfs": [{"name": "low", "type": "trimf", "params": [-1, -1, 0]},
                       {"name": "high", "type": "gaussmf", "params": [0.4, 1]}]}],
  "rules": [{"name": "n", "then": [1]}, {"name": "e", "then": [-2]}, {"name": "i", "then": [2]},
            {"name": "a,\"b\"", "then": [1]}, {"then": [2]}],
  "implication": "prod",
  "samples": 11
})";

// Tries the number-like rule names first and falls back when parseSystem refuses them with
// SystemFileError; any other exception passes through.
korvan::frontend::SystemSpec readSystem() {
    try {
        return korvan::frontend::parseSystem(nlohmann::ordered_json::parse(kSystemText));
    } catch (const korvan::frontend::SystemFileError&) {
        return korvan::frontend::parseSystem(nlohmann::ordered_json::parse(kPlainSystemText));
    }
}

const korvan::frontend::SystemSpec& casesSystem() {
    static const korvan::frontend::SystemSpec system = readSystem();
    return system;
}

}  // namespace

std::string casesFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes) {
    // Without a first byte there is no format to pick, and subspan(1) would be out of range.
    if (bytes.empty()) return {};
    const bool csv = (bytes[0] & 1) != 0;
    const std::string path = scratchFile(csv ? "cases.csv" : "cases.json", bytes.subspan(1));
    std::vector<std::vector<float>> cases;
    try {
        cases = korvan::frontend::readCasesFile(casesSystem(), path);
    } catch (...) {
        // Has to stay inside the handler, because readerEscape rethrows the current exception to
        // learn its type.
        return readerEscape(csv ? "the CSV cases reader" : "the JSON cases reader", path);
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);
    // Runs only on JSON the reader has already accepted, so a repeated key here means it was let
    // through silently.
    if (std::string problem = csv ? std::string() : repeatedKeyProblem(text); !problem.empty())
        return "the JSON cases reader: " + problem;
    for (const std::vector<float>& strengths : cases)
        if (strengths.size() != casesSystem().rules.size())
            return "a case read with " + std::to_string(strengths.size()) + " strengths";
    return checkedRun(module, casesSystem(), cases, bytes.size());
}

}  // namespace korvan_fuzz
