// Representative calls of the module file for the reliability tests: systems that reach every shape, both
// built-in methods, a host-named method, a host membership function, a warning and a validation failure,
// and the outcome of one call reduced to plain values that can be compared bit by bit.
#pragma once

#include <korvan/host.hpp>

#include <string>
#include <vector>

#include "support/fisBuilder.h"
#include "support/testSupport.h"

namespace reliability {

// The host membership function the systems below name: x / params(1), a 1 x N single row.
inline constexpr const char* kHostMF = "rampmf";
void registerHostMF();
void unregisterHostMF();

struct NamedSystem {
    std::string name;
    testing_support::FisSpec spec;
    std::string error = {};  // the identifier an unfailed call raises; empty when it returns
    bool warns = false;
};

// Every case of the sweep; registerHostMF must have been called for the one that names kHostMF.
std::vector<NamedSystem> representativeSystems();

// A system with `outputs` outputs of three triangles each, `rules` rules and `samples` sample points.
testing_support::FisSpec largeSystem(int32_t outputs, int32_t rules, int32_t samples);

struct Outcome {
    bool failed = false;
    korvan::ErrorRecord error;
    korvan::Dims dims;
    std::vector<float> values;
    std::vector<std::string> warnings;  // identifiers, in order
};

Outcome callOnce(korvan::LoadedModule& module, const std::vector<korvan::Value>& inputs);

// Same error identifier, or same extents, bits and warnings.
::testing::AssertionResult sameOutcome(const Outcome& expected, const Outcome& actual);

}  // namespace reliability
