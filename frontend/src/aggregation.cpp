/*
 * Reduces one output's block of implied sets, a column of numSamples values per rule, to a single
 * set. A host method gets the whole block in one call; a built-in method folds the columns sample
 * by sample, in rule order.
 */
#include <korvan/frontend/aggregation.h>

namespace korvan::frontend {

std::vector<float> aggregate(const SystemSpec& system, const Method& aggregation, const CaseResult& implied, size_t o) {
    const size_t numSamples = static_cast<size_t>(system.numSamples);
    const size_t numRules = system.rules.size();
    if (numRules == 0) return std::vector<float>(numSamples, 0.0f);
    // With 101 samples and 3 rules, output 1 starts at 1 * 3 * 101 = 303.
    const float* block = implied.implied.data() + o * numRules * numSamples;
    if (aggregation.kind == MethodKind::Host) {
        const Value sets = makeSingle({system.numSamples, static_cast<int32_t>(numRules)},
                                      std::span<const float>(block, numRules * numSamples));
        const HostArray inputs[1] = {sets.get()};
        return callHostMethod(aggregation, inputs, numSamples);
    }
    // The first rule's column seeds the fold, so a lone rule's set comes back unchanged.
    std::vector<float> aggregated(block, block + numSamples);
    for (size_t r = 1; r < numRules; ++r) {
        const float* column = block + r * numSamples;
        for (size_t s = 0; s < numSamples; ++s) aggregated[s] = combine(aggregation, aggregated[s], column[s]);
    }
    return aggregated;
}

}  // namespace korvan::frontend
