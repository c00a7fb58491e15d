// The systems the benchmarks and the build comparison run: four sizes, every built-in shape spread over
// the output functions, random consequents and strengths from fixed seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fisBuilder.h"

namespace testing_support {

struct SystemSize {
    const char* name;
    int32_t outputs;
    int32_t functions;  // per output
    int32_t rules;
    int32_t samples;
};

inline constexpr SystemSize kSmall{"small", 1, 3, 3, 101};
inline constexpr SystemSize kTypical{"typical", 2, 5, 25, 101};
inline constexpr SystemSize kMedium{"medium", 3, 7, 200, 501};
inline constexpr SystemSize kLarge{"large", 4, 7, 2000, 1001};
inline constexpr SystemSize kSizes[] = {kSmall, kTypical, kMedium, kLarge};

// The seed of the benchmarked systems.
inline constexpr uint32_t kSystemSeed = 20240611u;

// Valid parameters of shape `name` for an output sampled over [0, 10], drawn from the seed.
std::vector<float> shapeParameters(const std::string& name, uint32_t seed);

// n sample points spread evenly over [0, 10], both ends included.
std::vector<float> samplePoints(int32_t n);

// A consistent system of the given size: function k of output o is entry (o * functions + k) mod 13 of the
// shape catalogue, consequents drawn from 1..functions, strengths from [0, 1). The same seed gives the same
// system.
FisSpec benchSystem(const SystemSize& size, const std::string& impMethod, uint32_t seed);

}  // namespace testing_support
