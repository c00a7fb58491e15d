// Float bit patterns, for comparing results exactly: equal bits, not equal values (NaN equals NaN only by
// its bits, -0 differs from +0).
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace testing_support {

inline uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }

inline std::vector<uint32_t> bitsOf(std::span<const float> values) {
    std::vector<uint32_t> bits;
    bits.reserve(values.size());
    for (const float v : values) bits.push_back(bitsOf(v));
    return bits;
}

}  // namespace testing_support
