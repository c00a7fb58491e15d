// How far one of our shapes may lie from fuzzylite's counterpart at a point.
#pragma once

namespace crosscheck {

// Ours computes in single precision, each operation rounded to 2^-24 relative, fuzzylite in double. The
// largest propagation is through the exponential: an argument t carries an error of a few units of
// 2^-24 times |t|, which moves exp(-t) by exp(-t) * |t| * (a few 2^-24), at most about 1e-7 since
// exp(-t) * t <= 1/e; the sigmoids, the bell's power and the quadratic pieces stay below that. 1e-6
// leaves a margin of about six over the largest difference the shape cross-check sees (1.6e-7, psigmf,
// whose two sigmoids' errors add; the test prints each shape's largest).
inline constexpr double kShapeTolerance = 1e-6;

}  // namespace crosscheck
