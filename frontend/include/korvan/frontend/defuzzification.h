// Defuzzification: an output's crisp value from its sample points x_s and aggregated set m_s.
//
// Sums run in double, s = 0, 1, ... in order, each term converted from single exactly; the result is
// rounded to single once at the end.
//   total    = sum of m_s
//   centroid = (sum of x_s * m_s) / total
//   bisector = the first x_s at which the running sum m_0 + ... + m_s is >= total / 2 (NaN if none is)
//   peak     = max over m_s, left to right (NaN when any m_s is NaN, and then som, lom, mom are NaN)
//   som      = the first x_s with m_s == peak; lom = the last
//   mom      = (sum of the x_s with m_s == peak) / their count
// A host-named defuzzification is called as NAME(x, m) with both as 1 x numSamples singles.
// The caller decides what a total of 0 means (no rule fired) before calling defuzzify.
#pragma once

#include <korvan/frontend/inferenceMethods.h>

#include <span>

namespace korvan::frontend {

double setTotal(std::span<const float> m);

// The crisp value of a set whose total is not 0.
float defuzzify(const Method& method, std::span<const float> x, std::span<const float> m);

}  // namespace korvan::frontend
