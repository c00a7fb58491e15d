// What a run was given that runs but is almost surely a mistake: warnings that name the place, for
// standard error; they never stop a run.
//
// korvan:run:UnrelatedMethod: a method key (implication, andMethod, orMethod, aggregation,
// defuzzification) that names one of the host's own functions unrelated to the key's role. Related: "times"
// for implication and andMethod (the product), "plus" for orMethod (the sum); none for aggregation and
// defuzzification, which take whole sets and which no element-wise function of two values computes. So
// "max" as implication, "min" as orMethod or "feval" anywhere is warned of. Names the host does not
// build in are functions registered by the embedder and taken as meant.
//
// korvan:run:SurplusParameters: a built-in shape given more parameters than it uses, at its place
// (inputs or outputs alike, used by the run or not). The module says the same, without the place, when
// it evaluates the function (sorvel:general:warnFismf_RedundantParamValues).
//
// korvan:run:StrengthOutOfRange: firing strengths given by hand outside [0, 1] or NaN; one warning per
// source, naming the first such strength by case and rule and counting the others.
#pragma once

#include <korvan/frontend/caseEvaluation.h>
#include <korvan/frontend/systemFile.h>

#include <korvan/host.hpp>

#include <string>
#include <vector>

namespace korvan::frontend {

// The unrelated methods, then the surplus parameters in file order.
std::vector<WarningRecord> systemWarnings(const SystemSpec& system);

// The strengths of the cases run, given by `source` ("FILE: strengths", "--strengths", "--cases FILE"),
// checked case by case as they are read, so that a stream of cases need not be held.
struct StrengthCheck {
    const SystemSpec* system = nullptr;
    std::string source;
    int32_t firstCase = 0;  // the first strength outside [0, 1] or NaN: its case and rule
    size_t firstRule = 0;
    float first = 0.0f;
    size_t count = 0;  // how many there are

    void add(int32_t caseNumber, const std::vector<float>& strengths);
    std::vector<WarningRecord> warnings() const;
};

// Whether a warning the module issued says again what a SurplusParameters warning says with its place.
bool repeatsSystemWarning(const WarningRecord& warning);

}  // namespace korvan::frontend
