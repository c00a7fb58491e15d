// The libFuzzer entry shared by the targets: the module file is loaded once, each input runs one case, and
// a case that reports a problem ends the process so that the fuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzzCases.h"

namespace korvan_fuzz {

inline korvan::LoadedModule& fuzzedModule() {
    static const std::shared_ptr<korvan::LoadedModule> module = [] {
        registerHostFunctions();
        return korvan::loadModule(KORVAN_MODULE_PATH);
    }();
    return *module;
}

template <typename Case>
int runInput(Case fuzzCase, const uint8_t* data, size_t size) {
    const std::string problem = fuzzCase(fuzzedModule(), std::span<const uint8_t>(data, size));
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz case failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace korvan_fuzz
