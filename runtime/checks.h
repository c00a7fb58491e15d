// Run-time checks, saturating int32 arithmetic and the single-to-int32 conversion.
// Each test is made inline; only a failed test calls the host, which raises and does not return.
#pragma once

#include <cstdint>
#include <limits>

#include "runtime/hostInterface.h"
#include "runtime/sites.h"
#include "runtime/stackFrame.h"

inline constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
inline constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// One-based subscript test: 1 <= i <= extent.
inline void checkIndex(int32_t i, int32_t extent, const BoundsCheckSite* site, const StackFrame* frame) {
    if (!(1 <= i && i <= extent)) [[unlikely]]
        dynamicBoundsCheck(i, 1, extent, site, frame);
}

// One-based subscript known to be at least 1 (a loop counter from 1): only the upper test.
inline void checkUpper(int32_t i, int32_t extent, const BoundsCheckSite* site, const StackFrame* frame) {
    if (i > extent) [[unlikely]]
        dynamicBoundsCheck(i, 1, extent, site, frame);
}

// The upper tests of a loop i = 1..n over an array of the given extent, made once before the loop: on
// failure the call is the one that the first failing element would make.
inline void checkLoopUpper(int32_t n, int32_t extent, const BoundsCheckSite* site, const StackFrame* frame) {
    if (n > extent) [[unlikely]]
        dynamicBoundsCheck(extent < 0 ? 1 : extent + 1, 1, extent, site, frame);
}

// k - 1 with INT32_MIN kept: the offset of a one-based index.
inline int32_t saturatingDecrement(int32_t k) { return k == kInt32Min ? kInt32Min : k - 1; }

// Zero-based test of the element of a record array addressed by the one-based i: 0 <= i - 1 <= extent - 1.
inline void checkIndexZeroBased(int32_t i, int32_t extent, const BoundsCheckSite* site, const StackFrame* frame) {
    const int32_t k = saturatingDecrement(i);
    const int32_t high = saturatingDecrement(extent);
    if (!(0 <= k && k <= high)) [[unlikely]]
        dynamicBoundsCheck(k, 0, high, site, frame);
}

// A range 1:n of an array: tested only when n >= 1, first the start, then n.
inline void checkRange(int32_t n, int32_t extent, const BoundsCheckSite* site, const StackFrame* frame) {
    if (n >= 1) {
        checkIndex(1, extent, site, frame);
        checkIndex(n, extent, site, frame);
    }
}

// An int32 that becomes an extent must not be negative.
inline void checkNonNegative(int32_t v, const ValueCheckSite* site, const StackFrame* frame) {
    if (v < 0) [[unlikely]]
        nonNegativeCheck(static_cast<double>(v), site, frame);
}

// Raises "Tovik:toolbox:int_forloop_overflow" with the text "int32".
[[noreturn]] void check_forloop_overflow_error(const StackFrame* frame);

// The test before a counted loop k = 1..bound: a bound of INT32_MAX would overflow k + 1.
// `frame` is the child frame whose site names the looping function and the line of the loop.
void loopBoundCheck(const StackFrame* frame, int32_t bound);

inline int32_t saturatingAdd(int32_t a, int32_t b) {
    if (a < 0 && b < kInt32Min - a) return kInt32Min;
    if (a > 0 && b > kInt32Max - a) return kInt32Max;
    return a + b;
}

inline int32_t saturatingMultiply(int32_t a, int32_t b) {
    const int64_t p = static_cast<int64_t>(a) * static_cast<int64_t>(b);
    if (p > kInt32Max) return kInt32Max;
    if (p < kInt32Min) return kInt32Min;
    return static_cast<int32_t>(p);
}

inline int32_t saturatingAbs(int32_t a) { return a == kInt32Min ? kInt32Max : (a < 0 ? -a : a); }

// x already rounded by scalarRound. Below 2^31 it truncates (INT32_MIN below -2^31, written out since the
// conversion of an out-of-range float is undefined), from 2^31 on it is INT32_MAX, NaN gives 0.
inline int32_t singleToInt32(float x) {
    if (2147483648.0f > x) {
        if (x < -2147483648.0f) return kInt32Min;
        return static_cast<int32_t>(x);
    }
    if (x >= 2147483648.0f) return kInt32Max;
    return 0;
}
