/*
 * Parses the input in memory as values, checks that their written text survives another read and
 * write, then passes them to a call of the module. The first problem found ends the case.
 */
#include <new>
#include <string_view>

#include <korvan/frontend/valueFile.h>
#include "fuzz/fuzzCases.h"
#include "fuzz/runChecks.h"

namespace korvan_fuzz {

namespace {

// Each value written reads back to a value written the same way.
std::string roundTripProblem(const std::vector<korvan::Value>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string text = korvan::frontend::valueText(values[i].get());
        std::string again;
        try {
            const std::vector<korvan::Value> read = korvan::frontend::parseValues("[" + text + "]");
            // Any count but one leaves `again` empty, so text that reads as two values fails the
            // comparison below.
            if (read.size() == 1) again = korvan::frontend::valueText(read[0].get());
        } catch (const std::bad_alloc&) {
            return {};
        } catch (...) {
            // An ordinary refusal, for which readerEscape returns nothing, still counts as a
            // problem here, because the text came from valueText and not from the input.
            const std::string problem = readerEscape("reading a written value", "");
            return problem.empty()
                       ? "value " + std::to_string(i + 1) + " written as " + text.substr(0, 200) + " does not read back"
                       : problem;
        }
        // Texts are compared, not values, so detail lost in the first writing goes unreported.
        if (again != text)
            return "value " + std::to_string(i + 1) + " written as " + text.substr(0, 200) + " reads back as " +
                   again.substr(0, 200);
    }
    return {};
}

}  // namespace

std::string valueFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<korvan::Value> inputs;
    try {
        inputs = korvan::frontend::parseValues(text);
    } catch (...) {
        return readerEscape("the value file reader", "");
    }
    if (std::string problem = repeatedKeyProblem(text); !problem.empty()) return "the value file reader: " + problem;
    if (std::string problem = roundTripProblem(inputs); !problem.empty()) return problem;
    return checkedCall(module, inputs);
}

}  // namespace korvan_fuzz
