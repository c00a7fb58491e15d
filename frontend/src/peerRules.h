// The rule text FLL and FCL share: "if IN is [not] TERM and|or ... then OUT is TERM and ... [with WEIGHT]",
// a rule's name in the comment "name: NAME" that ends its line.
#pragma once

#include "exchangeFormat.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::frontend {

// A rule as both formats write it, and its name for the comment after it ("" for none).
struct RuleLine {
    std::string text;
    std::string name;
};
// A complemented conclusion is refused: the formats' "OUT is not TERM" complements the rule's strength.
RuleLine ruleText(const SystemSpec& system, size_t rule, Dialect dialect);
// A rule from its words and the comment ending its line; `end` places the end of the rule. FCL's keywords
// are read in any case.
RuleSpec ruleOf(const SystemSpec& system, const VariableIndex& inputs, const VariableIndex& outputs,
                const std::vector<Word>& words, const Word& end, std::string_view comment, Dialect dialect);

}  // namespace korvan::frontend
