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
    int32_t number = 1;          // counting from 1, as the user numbers cases
    std::vector<float> inputs;   // one crisp value per input
    CaseResult implication;      // the firing strengths and the module's implied sets
    std::vector<float> outputs;  // one crisp value per output
    // Per output its aggregated set over the output's sample points; none when a NaN input left the case
    // undefined (its outputs NaN without aggregating).
    std::vector<std::vector<float>> aggregated;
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

// A case with its number and inputs, ready to evaluate.
CrispCase crispCase(int32_t number, std::vector<float> inputs);
// Cases numbered from 1 with their inputs, ready to evaluate.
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

// Cases 0 .. numCases - 1 in batches: caseAt(c) gives case c (its number and inputs), and each case is
// handed to done(c, result) once complete (it may be moved from), then dropped with its batch, so memory
// stays bounded by a batch whatever the number of cases. A raise comes back as CrispCaseError; the cases
// before it, and the case it ended as far as it came, have been handed over.
void forEachCrispCase(LoadedModule& module, const CrispSystem& crisp, size_t numCases,
                      const std::function<CrispCase(size_t c)>& caseAt,
                      const std::function<void(size_t c, CrispCase& result)>& done);

// Every case in batches, filling strengths, implied sets, aggregated sets, outputs and warnings. A raise comes back as
// CrispCaseError; the cases before it are complete.
void evaluateCrispCases(LoadedModule& module, const SystemSpec& system, std::vector<CrispCase>& cases);

}  // namespace korvan::frontend
