// A system's cases through the module: the inputs derived once, one call per case of firing strengths
// exactly as `korvan call` would make it, and the membership functions as the module evaluates them.
#pragma once

#include <korvan/frontend/systemRecord.h>

#include <korvan/host.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::frontend {

// The inputs every case shares: the record and the sample point matrix.
struct SystemInputs {
    Value fis;
    Value samplePointMatrix;
};

SystemInputs systemInputs(const SystemSpec& system, const SamplePoints& points);

// One case: its firing strengths and what the module returned for them.
struct CaseResult {
    int32_t number = 1;  // counting from 1, as the user numbers cases
    std::vector<float> strengths;
    // numSamples x (numRules x numOutputs), column-major: column o * numRules + r is rule r for output o.
    std::vector<float> implied;
    std::vector<WarningRecord> warnings;
};

// The module returned something other than the single matrix of the record's orrSize.
class ResultShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The size of the implied sets the record's orrSize names: numSamples x (numRules x numOutputs).
Dims impliedSetsSize(const SystemSpec& system);
// Whether the module's outputs are exactly one single matrix of that size.
bool areImpliedSets(const SystemSpec& system, const std::vector<Value>& outputs);

// Calls the module with one output and the inputs (strengths, fis, points), filling result's implied sets
// and warnings. A raised error comes back as HostError, a result of another shape as ResultShapeError.
void evaluateCase(LoadedModule& module, const SystemSpec& system, const SystemInputs& inputs, CaseResult& result);

// The value of rule r for output o at sample s (all counting from 0).
float impliedValue(const SystemSpec& system, const CaseResult& result, size_t output, size_t rule, size_t sample);

// curves[o][k][s]: membership function k of output o at sample point s (all counting from 0).
using MembershipCurves = std::vector<std::vector<std::vector<float>>>;

// Every output's membership functions at its sample points, through the module (membershipProbe).
MembershipCurves membershipCurves(LoadedModule& module, const SystemSpec& system);

// The call's inputs for a case as a value file, so that `korvan call` can make the very same call.
std::string caseInputsText(const std::vector<float>& strengths, const SystemInputs& inputs);

}  // namespace korvan::frontend
