// From a checked system to the module's three inputs: every field of the 29-field inference-system record
// is derived here (counts, running totals, sizes, sample points), so nobody writes the record by hand.
#pragma once

#include <korvan/frontend/systemFile.h>

#include <korvan/host.hpp>

#include <vector>

namespace korvan::frontend {

// Row o holds the numSamples points of output o.
using SamplePoints = std::vector<std::vector<float>>;

// numSamples points spread evenly over each output's range, in single precision and in this order:
// step = (high - low) / (numSamples - 1); point s = low + s * step for s = 0 .. numSamples - 2; the last
// point is high itself. With one sample the only point is low.
SamplePoints samplePoints(const SystemSpec& system);
// count points from low to high spread in that order (count >= 1).
std::vector<float> spread(float low, float high, int32_t count);

// The record value `fis`: a 1 x 1 struct with the 29 fields in their order.
Value buildFisRecord(const SystemSpec& system, const SamplePoints& points);
// The third input: a single numOutputs x numSamples matrix, row o for output o.
Value buildSamplePointMatrix(const SystemSpec& system, const SamplePoints& points);
// The first input: the firing strengths as a single vector, one per rule.
Value buildStrengths(const std::vector<float>& strengths);

// A system whose result column (o, k) is membership function k of output o itself: rule k names function k
// of every output that has one, the implication is "prod" and every strength 1 (v x 1 is v, bit for bit).
SystemSpec membershipProbe(const SystemSpec& system);

}  // namespace korvan::frontend
