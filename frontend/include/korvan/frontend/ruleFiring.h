// Rule firing: each rule's firing strength for one case from the grades of its inputs.
//
// For rule r, in this order: the inputs the rule names (antecedent entry nonzero) are taken in input
// order; each gives g = grade of its function |k|, or 1 - g (in single, not limited) when k is negative
// ("not NAME"). The first such g is the value so far; every next one is combined as
// value = op(value, g) with op the andMethod for connection "and" or the orMethod for "or". The strength
// is weight * value; a rule that names no input fires at its weight itself.
#pragma once

#include <korvan/frontend/fuzzification.h>
#include <korvan/frontend/inferenceMethods.h>

#include <vector>

namespace korvan::frontend {

// The grade input `input` contributes to `rule` in case c (the rule names that input).
float antecedentGrade(const SystemSpec& system, const Fuzzified& grades, size_t c, size_t rule, size_t input);

// One firing strength per rule for case c of the batch.
std::vector<float> fireRules(const SystemSpec& system, const InferenceMethods& methods, const Fuzzified& grades,
                             size_t c);

}  // namespace korvan::frontend
