/*
 * Computes the grades of all input membership functions for a set of crisp cases by letting a
 * loaded module evaluate a probe system. The inputs are presented as outputs so that
 * membershipProbe can build that probe, and the implied values of the single call are the grades.
 * If the call raises, the functions are tried again one by one to find which of them to name in
 * the error.
 */
#include <korvan/frontend/fuzzification.h>

namespace korvan::frontend {
namespace {

// The probe must have at least one case; fuzzify returns early when there are no input values.
CaseResult callProbe(LoadedModule& module, const SystemSpec& probe, const SamplePoints& points) {
    CaseResult result{1, probe.cases[0], {}, {}};
    evaluateCase(module, probe, systemInputs(probe, points), result);
    return result;
}

// The system with input i's function k alone: which function the module refuses.
SystemSpec singleFunction(const SystemSpec& system, size_t input, size_t k) {
    // The copy keeps the outputs and rules of the full system, but fuzzificationProbe reads only
    // the inputs.
    SystemSpec alone = system;
    alone.inputs = {system.inputs[input]};
    alone.inputs[0].mfs = {system.inputs[input].mfs[k]};
    return alone;
}

// The first function the module raises on by itself, named in the raised error's message.
HostError locatedError(LoadedModule& module, const SystemSpec& system, const std::vector<std::vector<float>>& cases,
                       const HostError& raised) {
    for (size_t i = 0; i < system.inputs.size(); ++i) {
        for (size_t k = 0; k < system.inputs[i].mfs.size(); ++k) {
            const SystemSpec alone = singleFunction(system, i, k);
            // Just column i of the cases, as one-value rows, to match a system with a single
            // input.
            std::vector<std::vector<float>> values;
            for (const std::vector<float>& row : cases) values.push_back({row[i]});
            try {
                callProbe(module, fuzzificationProbe(alone, cases.size()), crispPoints(alone, values));
            } catch (const HostError& own) {
                // The record and warnings of the single-function call replace those of the full
                // call; only the message gains the prefix with both indexes and names.
                ErrorRecord record = own.record();
                record.message = "inputs[" + std::to_string(i) + "].mfs[" + std::to_string(k) + "] (\"" +
                                 system.inputs[i].mfs[k].name + "\" of input \"" + system.inputs[i].name +
                                 "\"): " + record.message;
                return HostError(record, own.warnings());
            }
        }
    }
    // No function fails alone, so the original error is passed on unchanged.
    return raised;
}

}  // namespace

SystemSpec fuzzificationProbe(const SystemSpec& system, size_t numCases) {
    SystemSpec asOutputs;
    asOutputs.outputs = system.inputs;
    // One sample per case: each case supplies one point for every input.
    asOutputs.numSamples = static_cast<int32_t>(numCases);
    return membershipProbe(asOutputs);
}

// Turns rows of cases into one list per input: {{1, 2}, {3, 4}} becomes {{1, 3}, {2, 4}}. Each row
// needs a value for every input.
SamplePoints crispPoints(const SystemSpec& system, const std::vector<std::vector<float>>& cases) {
    SamplePoints points(system.inputs.size());
    for (size_t i = 0; i < system.inputs.size(); ++i) {
        for (const std::vector<float>& values : cases) points[i].push_back(values[i]);
    }
    return points;
}

Fuzzified fuzzify(LoadedModule& module, const SystemSpec& system, const std::vector<std::vector<float>>& cases) {
    const SystemSpec probe = fuzzificationProbe(system, cases.size());
    Fuzzified fuzzified;
    fuzzified.numCases = cases.size();
    // Both sizes are set before the early return, so an empty result still tells its dimensions.
    // The module is not called then.
    fuzzified.widest = probe.rules.size();
    if (cases.empty() || probe.rules.empty()) return fuzzified;
    try {
        CaseResult result = callProbe(module, probe, crispPoints(system, cases));
        fuzzified.grades = std::move(result.implied);
        fuzzified.warnings = std::move(result.warnings);
    } catch (const HostError& raised) {
        throw locatedError(module, system, cases, raised);
    }
    return fuzzified;
}

}  // namespace korvan::frontend
