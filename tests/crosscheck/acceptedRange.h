// Where our crisp output may lie, given what fuzzylite computed for the same case: the bounds of the
// inference cross-check, derived from fuzzylite's aggregated membership at the sample points.
//
// Both sides defuzzify over the same points (the translator aligns fuzzylite's slices with our samples),
// so no integration error enters; what parts the two is rounding. alpha bounds, at each sample point, how
// far our aggregated value (single precision, at our single-precision points) may lie from fuzzylite's
// (double, at the exact points); shift bounds how far our points lie from fuzzylite's. Each defuzzifier
// then moves by at most:
// - centroid: a weighted mean moves by the points' shift plus, for weights moved by alpha each,
//   sum|dm| * range / (S - N alpha) <= N alpha range / (S - N alpha), S the sum of fuzzylite's values
//   over the N points; a single-precision sum adds its relative error N 2^-24 twice (numerator and
//   denominator), times the largest magnitude of a point.
// - bisector: the running sums move by at most N alpha each and the half of the total by N alpha / 2,
//   so ours is a point j whose running sum C(j) >= S/2 - E and C(j-1) <= S/2 + E, E = 1.5 N alpha (plus
//   a single-precision running sum's error N 2^-24 S). fuzzylite fills from both ends and stops with the
//   two sums within the largest value of each other: its result lies between two such points for
//   E = max / 2.
// - mom, som, lom: every point where our values are largest has fuzzylite's value within 2 alpha of its
//   largest, and so does each of fuzzylite's: both lie in the span of those points.
//   Under min implication and max aggregation, when one function alone is limited by the largest degree w
//   (every other below w by more than the bound's reach), our largest value is exactly our single-precision
//   w, taken where our function reaches it: at no point where fuzzylite's function is below w - 2 alpha,
//   at every point where it is above w + 2 alpha. som then lies between the first points of those two
//   kinds, lom between the last ones, mom between the smallest and the largest mean of a set of points
//   that holds the second kind and lies within the first: the ends and the middle of a flat top are told
//   apart.
// The bounds are used with a margin of four; a case whose S does not exceed 2 N alpha times the margin
// has no meaningful bound and is left out (counted).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace crosscheck {

inline constexpr double kUnit = 0x1p-24;  // a single-precision rounding
inline constexpr double kMargin = 4.0;

struct Evidence {
    std::vector<double> points;  // fuzzylite's defuzzification points, ours to within shift
    std::vector<double> values;  // fuzzylite's aggregated membership there
    double alpha = 0.0;
    double shift = 0.0;
    // The one function limited by the largest degree (min implication, max aggregation) at the points, and
    // that degree; empty when there is none.
    std::vector<double> topFunction;
    double topDegree = 0.0;
};

struct Range {
    double low;
    double high;
    bool contains(double v) const { return v >= low && v <= high; }
};

// The values within which a defuzzifier's result may lie, or none when the case is ill-conditioned.
std::optional<Range> acceptedRange(const std::string& defuzzification, const Evidence& evidence, double peerValue);

}  // namespace crosscheck
