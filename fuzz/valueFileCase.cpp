#include <exception>
#include <string_view>

#include <korvan/frontend/valueFile.h>
#include "fuzz/fuzzCases.h"

namespace korvan_fuzz {

std::string valueFileCase(korvan::LoadedModule& module, std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<korvan::Value> inputs;
    try {
        inputs = korvan::frontend::parseValues(text);
    } catch (const korvan::frontend::FormatError&) {
        return {};
    } catch (const std::exception& error) {
        return std::string("the value file reader threw: ") + error.what();
    }
    return checkedCall(module, inputs);
}

}  // namespace korvan_fuzz
