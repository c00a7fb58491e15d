/*
 * Computes each rule's firing strength for one case by combining the grades of the inputs it
 * names, then scaling by its weight.
 */
#include <korvan/frontend/ruleFiring.h>

namespace korvan::frontend {

// The term is a position from 1, negative when complemented: -2 reads grade index 1 and returns 1
// minus it. Callers must skip 0.
float antecedentGrade(const SystemSpec& system, const Fuzzified& grades, size_t c, size_t rule, size_t input) {
    const float term = system.rules[rule].antecedent[input];
    const bool complemented = term < 0.0f;
    const size_t k = static_cast<size_t>(complemented ? -term : term) - 1;
    const float grade = grades.grade(c, input, k);
    return complemented ? 1.0f - grade : grade;
}

std::vector<float> fireRules(const SystemSpec& system, const InferenceMethods& methods, const Fuzzified& grades,
                             size_t c) {
    std::vector<float> strengths;
    strengths.reserve(system.rules.size());
    for (size_t r = 0; r < system.rules.size(); ++r) {
        const RuleSpec& rule = system.rules[r];
        // Any connection other than 2 counts as "and".
        const Method& connective = rule.connection == 2.0f ? methods.orMethod : methods.andMethod;
        bool named = false;
        float value = 0.0f;
        for (size_t i = 0; i < system.inputs.size(); ++i) {
            if (rule.antecedent[i] == 0.0f) continue;
            const float grade = antecedentGrade(system, grades, c, r, i);
            // The first grade starts the fold, so no neutral value is needed.
            value = named ? combine(connective, value, grade) : grade;
            named = true;
        }
        // A rule naming no input fires at its full weight.
        strengths.push_back(named ? rule.weight * value : rule.weight);
    }
    return strengths;
}

}  // namespace korvan::frontend
