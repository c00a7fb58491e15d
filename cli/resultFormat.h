// The implied output sets of `korvan run`, written as a readable table, as CSV or as JSON.
#pragma once

#include "cli/systemRecord.h"

#include <korvan/host.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace korvan::cli {

// One case: its firing strengths and what the module returned for them.
struct CaseResult {
    int32_t number = 1;  // counting from 1, as the user numbers cases
    std::vector<float> strengths;
    // numSamples x (numRules x numOutputs), column-major: column o * numRules + r is rule r for output o.
    std::vector<float> implied;
    std::vector<WarningRecord> warnings;
};

enum class ResultFormat { Table, Csv, Json };

// The value of rule r for output o at sample s (all counting from 0).
float impliedValue(const SystemSpec& system, const CaseResult& result, size_t output, size_t rule, size_t sample);

// "high", "not high", or "" when the rule has no set for the output.
std::string consequentText(const SystemSpec& system, size_t rule, size_t output);

// A number as the tables show it: the shortest decimal that reads back to the same single, -0.0, NaN, Inf.
std::string numberText(float number);

void writeResults(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                  const std::vector<CaseResult>& cases);

// The JSON document for a case whose call raised: {"case": N, "error": {...}, "warnings": [...]}.
void writeJsonError(std::ostream& out, int32_t caseNumber, const HostError& raised);

}  // namespace korvan::cli
