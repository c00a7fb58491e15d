// The systems of the inference cross-check: the fixture files with variants of their methods, the grid of
// crisp inputs, and each variant prepared for comparison (the fuzzylite engine, its defuzzification points
// and how far ours lie from them).
#pragma once

#include <span>
#include <string>
#include <vector>

#include <korvan/frontend/systemFile.h>
#include "support/fuzzylitePeer.h"

namespace crosscheck {

struct Variant {
    const char* file;       // in tests/crosscheck/systems
    const char* overrides;  // keys replaced in the file, as JSON
};

std::span<const Variant> variants();

// The name of a variant in messages: the file and its overrides.
std::string describe(const Variant& variant);
// The same for a case of crisp inputs.
std::string describe(const std::vector<float>& inputs);

// The variant's system file, written to the scratch folder as number `index`; returns its path.
std::string variantFile(const Variant& variant, size_t index);

// Every combination of 13 evenly spread values per input (both ends of its range included), the first
// input slowest.
std::vector<std::vector<float>> inputGrid(const korvan::frontend::SystemSpec& system);

struct Prepared {
    korvan::frontend::SystemSpec system;
    fuzzylite_peer::PeerSystem peer;
    std::vector<std::vector<double>> points;  // per output, fuzzylite's defuzzification points
    std::vector<double> shifts;               // per output, the largest distance of ours from them
    std::vector<double> slopes;               // per output, the steepest of its functions between points
};

Prepared prepare(const std::string& systemPath);
// The same with the engine given: one fuzzylite read from a file, say.
Prepared prepareWithPeer(korvan::frontend::SystemSpec system, fuzzylite_peer::PeerSystem peer);

}  // namespace crosscheck
