/*
 * Puts the input through a scratch file into the system reader, then runs the cases it holds; the
 * first problem found is returned as text, and an empty string means none.
 */
#include <string_view>

#include <korvan/frontend/systemFile.h>
#include "fuzz/fuzzCases.h"
#include "fuzz/runChecks.h"

namespace korvan_fuzz {

std::string systemFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes) {
    const std::string path = scratchFile("system.json", bytes);
    korvan::frontend::SystemSpec system;
    try {
        system = korvan::frontend::readSystemFile(path);
    } catch (...) {
        return readerEscape("the system file reader", path);
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (std::string problem = repeatedKeyProblem(text); !problem.empty()) return "the system file reader: " + problem;
    // A file without strengths runs with every rule fully firing, as one case.
    std::vector<std::vector<float>> cases = system.cases;
    // For a system of three rules this adds the one row {1, 1, 1}.
    if (cases.empty()) cases.emplace_back(system.rules.size(), 1.0f);
    return checkedRun(module, system, cases, bytes.size());
}

}  // namespace korvan_fuzz
