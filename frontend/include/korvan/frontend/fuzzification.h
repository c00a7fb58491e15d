// Fuzzification: every input's membership functions at the crisp values of a batch of cases, with the
// module's own bits.
//
// Two ways give the module's bits: linking the module's shape code into the front end, or calling the
// module file itself. This unit calls the module: one call per batch, on a system whose outputs are the
// inputs, whose sample points are the cases' crisp values (row i: input i's value in every case), whose
// rule k selects function k of every input by its consequent, under "prod" with every strength 1, so the
// result is mu * 1 = mu bit for bit (NaN and -0 included). The module stays the only source of shape code,
// the front end needs none of its objects, and host-named input shapes go through "feval" exactly as
// output shapes do.
#pragma once

#include <korvan/frontend/caseEvaluation.h>

#include <korvan/host.hpp>

#include <vector>

namespace korvan::frontend {

// The grades of one batch: grade(c, i, k) is function k of input i at case c's value (all counting from 0).
struct Fuzzified {
    size_t numCases = 0;
    size_t widest = 0;                    // the most functions any input has
    std::vector<float> grades;            // the module's result: column i * widest + k, row c
    std::vector<WarningRecord> warnings;  // what the module warned while evaluating the functions

    float grade(size_t c, size_t input, size_t k) const { return grades[(input * widest + k) * numCases + c]; }
};

// The system the module evaluates: outputs = the inputs, sample points = the crisp values.
SystemSpec fuzzificationProbe(const SystemSpec& system, size_t numCases);
// Row i holds input i's crisp value in each case.
SamplePoints crispPoints(const SystemSpec& system, const std::vector<std::vector<float>>& cases);

// One module call for the batch. A raise comes back as HostError; when the parameters of one membership
// function caused it, its message begins with the function's place, e.g. "inputs[1].mfs[0]".
Fuzzified fuzzify(LoadedModule& module, const SystemSpec& system, const std::vector<std::vector<float>>& cases);

}  // namespace korvan::frontend
