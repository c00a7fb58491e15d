/*
 * Runs crisp inputs through the whole chain: a batch is fuzzified in one module call, then each
 * case fires its rules, gets its implied sets from the module, and has them aggregated and
 * defuzzified per output. What the cases share is derived once in a CrispSystem. Warnings gather
 * on each case in stage order, and a host error is rethrown with the number of the case it belongs
 * to.
 */
#include <korvan/frontend/crispEvaluation.h>

#include <korvan/frontend/inputText.h>

#include <korvan/frontend/aggregation.h>
#include <korvan/frontend/defuzzification.h>
#include <korvan/frontend/resultFormat.h>
#include <korvan/frontend/ruleFiring.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvan::frontend {
namespace {

WarningRecord warning(const char* identifier, std::vector<Argument> arguments, std::string message) {
    return WarningRecord{identifier, std::move(arguments), std::move(message)};
}

std::string caseText(const CrispCase& crisp) { return "case " + std::to_string(crisp.number) + ": "; }

bool hasNaNInput(const CrispCase& crisp) {
    return std::any_of(crisp.inputs.begin(), crisp.inputs.end(), [](float v) { return std::isnan(v); });
}

// The crisp value of output o from its aggregated set, with the warning when no rule fired for it.
float crispOutput(const CrispSystem& crisp, const std::vector<float>& aggregated, size_t o, CrispCase& result) {
    const SystemSpec& system = *crisp.system;
    // A total of 0 leaves nothing to defuzzify: the output's fallback is used without a warning if
    // it has one, otherwise the result is NaN with a warning. A NaN total is unequal to 0 and goes
    // on to defuzzify.
    if (setTotal(aggregated) != 0.0) return defuzzify(crisp.methods.defuzzification, crisp.points[o], aggregated);
    const VariableSpec& output = system.outputs[o];
    if (output.fallback) return *output.fallback;
    result.warnings.push_back(warning("korvan:inference:NoRuleFired", {result.number, output.name},
                                      caseText(result) + "no rule fired for output " + quotedText(output.name) +
                                          " (its aggregated set is 0 everywhere), so it is NaN"));
    return std::numeric_limits<float>::quiet_NaN();
}

}  // namespace

// Keeps the raised error's record and warnings, so a handler for HostError sees what it would have
// seen without the case number.
CrispCaseError::CrispCaseError(const HostError& raised, int32_t caseNumber)
    : HostError(raised.record(), raised.warnings()), caseNumber_(caseNumber) {}

CrispCase crispCase(int32_t number, std::vector<float> inputs) {
    CrispCase crisp;
    crisp.number = number;
    crisp.inputs = std::move(inputs);
    // The number is held twice because evaluateCase sees just the implication part and names the
    // case in its own error.
    crisp.implication.number = number;
    return crisp;
}

std::vector<CrispCase> crispCases(const std::vector<std::vector<float>>& values) {
    std::vector<CrispCase> cases;
    // Cases are numbered from 1, so values[0] becomes case 1.
    for (size_t c = 0; c < values.size(); ++c) cases.push_back(crispCase(static_cast<int32_t>(c + 1), values[c]));
    return cases;
}

// The result points to the system instead of copying it, so the system must outlive it and stay at
// the same address.
CrispSystem crispSystem(const SystemSpec& system) {
    SamplePoints points = samplePoints(system);
    SystemInputs inputs = systemInputs(system, points);
    return CrispSystem{&system, resolveMethods(system), std::move(points), std::move(inputs)};
}

std::vector<WarningRecord> inputWarnings(const SystemSpec& system, const CrispCase& crisp) {
    std::vector<WarningRecord> warnings;
    for (size_t i = 0; i < system.inputs.size(); ++i) {
        const VariableSpec& input = system.inputs[i];
        const float value = crisp.inputs[i];
        // NaN is tested first, because both range comparisons are false for it and it would pass
        // unnoticed. The bounds belong to the range: for [0, 10], 10 gives no warning and 10.5
        // does.
        if (std::isnan(value)) {
            warnings.push_back(warning(
                "korvan:inference:InputNaN", {crisp.number, input.name},
                caseText(crisp) + "input " + quotedText(input.name) + " is NaN, so the case's outputs are NaN"));
        } else if (value < input.low || value > input.high) {
            warnings.push_back(warning("korvan:inference:InputOutOfRange",
                                       {crisp.number, input.name, static_cast<double>(value)},
                                       caseText(crisp) + "input " + quotedText(input.name) + " = " + numberText(value) +
                                           " is outside its range [" + numberText(input.low) + ", " +
                                           numberText(input.high) + "]; evaluated as given"));
        }
    }
    return warnings;
}

// c is the case's position within the fuzzified batch, while result.number is its number for
// messages; the two differ in general.
void evaluateFuzzifiedCase(LoadedModule& module, const CrispSystem& crisp, const Fuzzified& grades, size_t c,
                           CrispCase& result) {
    const SystemSpec& system = *crisp.system;
    // Fuzzification is one call for the batch, so every case in it receives the same warnings from
    // that call. Assigning here, and clearing the outputs below, lets a result be evaluated again
    // without leftovers.
    result.warnings = grades.warnings;
    const std::vector<WarningRecord> inputs = inputWarnings(system, result);
    result.warnings.insert(result.warnings.end(), inputs.begin(), inputs.end());
    result.implication.number = result.number;
    result.implication.strengths = fireRules(system, crisp.methods, grades, c);
    // Called for a case with a NaN input too, so its implied sets and the module's warnings are
    // still there.
    evaluateCase(module, system, crisp.inputs, result.implication);
    result.warnings.insert(result.warnings.end(), result.implication.warnings.begin(),
                           result.implication.warnings.end());
    const bool undefined = hasNaNInput(result);
    result.outputs.clear();
    result.aggregated.clear();
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        // The aggregated sets stay empty for such a case; code that reads them by output must
        // allow for that.
        if (undefined) {
            result.outputs.push_back(std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        result.aggregated.push_back(aggregate(system, crisp.methods.aggregation, result.implication, o));
        result.outputs.push_back(crispOutput(crisp, result.aggregated.back(), o, result));
    }
}

void evaluateCrispBatch(LoadedModule& module, const CrispSystem& crisp, std::span<CrispCase> batch,
                        const std::function<void(const CrispCase&)>& done) {
    std::vector<std::vector<float>> values;
    for (const CrispCase& crispCase : batch) values.push_back(crispCase.inputs);
    // Declared outside the try so that the handler knows which case was under way. If fuzzify
    // itself raises, c is still 0 and the error names the batch's first case.
    size_t c = 0;
    try {
        const Fuzzified grades = fuzzify(module, *crisp.system, values);
        for (; c < batch.size(); ++c) {
            evaluateFuzzifiedCase(module, crisp, grades, c, batch[c]);
            done(batch[c]);
        }
    } catch (const HostError& raised) {
        throw CrispCaseError(raised, batch[c].number);
    }
}

// Cases are made by caseAt a batch at a time, so at most kBatchCases of them are held at once.
// done gets a case's overall index, in order, and only after its batch has run or stopped at a
// CrispCaseError.
void forEachCrispCase(LoadedModule& module, const CrispSystem& crisp, size_t numCases,
                      const std::function<CrispCase(size_t)>& caseAt,
                      const std::function<void(size_t, CrispCase&)>& done) {
    for (size_t start = 0; start < numCases; start += kBatchCases) {
        std::vector<CrispCase> batch;
        for (size_t c = start; c < std::min(numCases, start + kBatchCases); ++c) batch.push_back(caseAt(c));
        // Counts finished cases, which makes it the index of the failed one. If a batch starts at
        // 200 and its fourth case raises, complete is 3 and done gets 200 to 203 before the
        // rethrow.
        size_t complete = 0;
        try {
            evaluateCrispBatch(module, crisp, batch, [&](const CrispCase&) { ++complete; });
        } catch (const CrispCaseError&) {
            // The failed case goes too, with what it had when the raise came (its inputs' warnings).
            for (size_t k = 0; k <= complete; ++k) done(start + k, batch[k]);
            throw;
        }
        for (size_t k = 0; k < batch.size(); ++k) done(start + k, batch[k]);
    }
}

// Fills the cases in place; when one raises, the cases before it keep their results.
void evaluateCrispCases(LoadedModule& module, const SystemSpec& system, std::vector<CrispCase>& cases) {
    const CrispSystem crisp = crispSystem(system);
    for (size_t start = 0; start < cases.size(); start += kBatchCases) {
        // The last batch may be shorter: 10 cases in batches of 4 would run as 4, 4 and 2.
        const size_t count = std::min(cases.size() - start, kBatchCases);
        evaluateCrispBatch(module, crisp, std::span<CrispCase>(cases).subspan(start, count), [](const CrispCase&) {});
    }
}

}  // namespace korvan::frontend
