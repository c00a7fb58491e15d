/*
 * Reads bytes as an FLL or FCL system, checks that writing the system and parsing it again loses
 * nothing, and runs it. Both public cases share exchangeFileCase and differ in format and file
 * name. A refusal by the reader ends the case, while a refusal by the writer skips only the round
 * trip.
 */
#include <korvan/frontend/systemFormats.h>
#include "fuzz/fuzzCases.h"
#include "fuzz/runChecks.h"

namespace korvan_fuzz {
namespace {

using korvan::frontend::SystemFormat;
using korvan::frontend::SystemSpec;

// Read, written back when the format can express it (then read again to the very same system), and run
// with every rule fully firing, as the system file case runs a file without strengths.
std::string exchangeFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes, SystemFormat format,
                             const char* name) {
    const std::string path = scratchFile(name, bytes);
    const std::string reader = std::string("the ") + name + " reader";
    SystemSpec system;
    try {
        system = korvan::frontend::readSystemAs(path, format);
    } catch (...) {
        return readerEscape(reader, path);
    }
    std::string written;
    try {
        written = korvan::frontend::writeSystemAs(system, format);
    } catch (...) {
        // A refusal with a presentable message leaves written empty, so control goes on to the
        // run.
        if (std::string problem = readerEscape("the writer", ""); !problem.empty()) return problem;
    }
    if (!written.empty()) {
        try {
            const SystemSpec back = format == SystemFormat::Fll ? korvan::frontend::parseFll(written)
                                                                : korvan::frontend::parseFcl(written);
            // The systems are compared through their JSON text, so a difference that this text
            // does not carry goes unnoticed.
            if (korvan::frontend::writeSystemJson(back) != korvan::frontend::writeSystemJson(system))
                return reader + ": the system written and read back differs";
        } catch (const std::exception& error) {
            // Unlike a refusal of the input file, a refusal here is a failure, since the text came
            // from the writer itself.
            return reader + ": the system written does not read back: " + error.what();
        }
    }
    // A single case with strength 1 for each rule: three rules give {1, 1, 1}.
    return checkedRun(module, system, {std::vector<float>(system.rules.size(), 1.0f)}, bytes.size());
}

}  // namespace

std::string fllFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes) {
    return exchangeFileCase(module, bytes, SystemFormat::Fll, "system.fll");
}

std::string fclFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes) {
    return exchangeFileCase(module, bytes, SystemFormat::Fcl, "system.fcl");
}

}  // namespace korvan_fuzz
