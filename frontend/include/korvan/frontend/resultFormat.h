// The implied output sets of `korvan run`, written as a readable table, as CSV or as JSON.
#pragma once

#include <korvan/frontend/caseEvaluation.h>

#include <korvan/host.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace korvan::frontend {

enum class ResultFormat { Table, Csv, Json };

// "high", "not high", or "" when the rule has no set for the output.
std::string consequentText(const SystemSpec& system, size_t rule, size_t output);

// A number as the tables show it: the shortest decimal that reads back to the same single, -0.0, NaN, Inf.
std::string numberText(float number);

void writeResults(std::ostream& out, ResultFormat format, const SystemSpec& system, const SamplePoints& points,
                  const std::vector<CaseResult>& cases);

// The JSON document for a case whose call raised: {"case": N, "error": {...}, "warnings": [...]}.
void writeJsonError(std::ostream& out, int32_t caseNumber, const HostError& raised);

}  // namespace korvan::frontend
