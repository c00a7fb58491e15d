// Aggregation: per output, the rules' implied sets combined sample by sample into one set.
//
// For output o and sample s: m_s = the value of rule 1's column; for each next rule r in order,
// m_s = op(m_s, value of rule r) with op the aggregation (max; sum, plain and not capped; probor; see
// inferenceMethods.h). Every rule's column takes part, also those with no set for the output (the module
// gives them zeros). Without rules the set is 0 everywhere. A host-named aggregation is called once per
// output with the output's numSamples x numRules block of the implied sets.
#pragma once

#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/inferenceMethods.h>

#include <vector>

namespace korvan::frontend {

// The aggregated set of output o over its numSamples sample points.
std::vector<float> aggregate(const SystemSpec& system, const Method& aggregation, const CaseResult& implied, size_t o);

}  // namespace korvan::frontend
