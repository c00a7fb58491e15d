// The whole inference chain for crisp inputs: fuzzification (one module call per batch of cases), rule
// firing, the implication (the module called exactly as `korvan run` calls it with firing strengths, once
// per case), aggregation and defuzzification; each stage's order of operations is in its own header.
//
// Per case, besides the module's own warnings: a NaN input makes every output of the case NaN (the stages
// still run); an input outside its range is evaluated as given; an output whose aggregated set sums to 0
// (no rule fired for it) is NaN, or its "default" when the file gives one (then without a warning).
#pragma once

#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/fuzzification.h>
#include <korvan/frontend/inferenceMethods.h>

#include <korvan/host.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace korvan::frontend {

struct CrispCase {
    int32_t number = 1;                   // counting from 1, as the user numbers cases
    std::vector<float> inputs;            // one crisp value per input
    CaseResult implication;               // the firing strengths and the module's implied sets
    std::vector<float> outputs;           // one crisp value per output
    std::vector<WarningRecord> warnings;  // the module's and the stages' warnings, in the order issued
};

// A raise while evaluating case caseNumber (its fuzzification batch, the module or a host-named method).
class CrispCaseError : public HostError {
public:
    CrispCaseError(const HostError& raised, int32_t caseNumber);
    int32_t caseNumber() const { return caseNumber_; }

private:
    int32_t caseNumber_;
};

// Cases with their numbers and inputs, ready to evaluate.
std::vector<CrispCase> crispCases(const std::vector<std::vector<float>>& values);

// What the implication of every case shares, derived once.
struct CrispSystem {
    const SystemSpec* system;
    InferenceMethods methods;
    SamplePoints points;
    SystemInputs inputs;
};

CrispSystem crispSystem(const SystemSpec& system);

// The warnings of the inputs of a case: NaN, or outside the input's range.
std::vector<WarningRecord> inputWarnings(const SystemSpec& system, const CrispCase& crisp);

// Rule firing, implication, aggregation and defuzzification of case c of a fuzzified batch.
void evaluateFuzzifiedCase(LoadedModule& module, const CrispSystem& crisp, const Fuzzified& grades, size_t c,
                           CrispCase& result);

// Cases fuzzified by one module call: bounds the call's result, whatever the number of cases. The
// fuzzification's warnings are those of the whole batch, so a case's warnings depend on its batch: cases
// must be batched from the first in steps of this size to give the same results.
inline constexpr size_t kBatchCases = 1024;

// One batch of at most kBatchCases cases, case by case: `done` sees each case once it is complete. A raise
// comes back as CrispCaseError; the cases before it are complete.
void evaluateCrispBatch(LoadedModule& module, const CrispSystem& crisp, std::span<CrispCase> batch,
                        const std::function<void(const CrispCase&)>& done);

// Every case in batches, filling strengths, implied sets, outputs and warnings. A raise comes back as
// CrispCaseError; the cases before it are complete.
void evaluateCrispCases(LoadedModule& module, const SystemSpec& system, std::vector<CrispCase>& cases);

}  // namespace korvan::frontend
