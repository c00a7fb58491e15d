/*
 * Takes one case of firing strengths through the module: the strengths are packed as a value,
 * passed with the system's record and sample point matrix, and the result is checked for class and
 * size before its numbers are copied out. Membership curves come from the same path, run on a
 * probe system.
 */
#include <korvan/frontend/caseEvaluation.h>

#include <korvan/frontend/valueFile.h>

namespace korvan::frontend {
namespace {

std::string dimsText(const Dims& dims) {
    std::string text;
    for (size_t i = 0; i < dims.size(); ++i) text += (i == 0 ? "" : " x ") + std::to_string(dims[i]);
    return text;
}

// "a single 3 x 4" for the first value, "nothing" when there is none.
std::string shapeText(const std::vector<Value>& values) {
    if (values.empty()) return "nothing";
    const std::string first =
        "a " + std::string(className(classOf(values[0].get()))) + " " + dimsText(dimsOf(values[0].get()));
    return values.size() == 1 ? first : first + " and " + std::to_string(values.size() - 1) + " more";
}

}  // namespace

SystemInputs systemInputs(const SystemSpec& system, const SamplePoints& points) {
    return SystemInputs{buildFisRecord(system, points), buildSamplePointMatrix(system, points)};
}

// One column per pair of rule and output: 101 samples, 3 rules and 2 outputs give 101 x 6.
Dims impliedSetsSize(const SystemSpec& system) {
    return normalizeDims({system.numSamples, static_cast<int32_t>(system.rules.size() * system.outputs.size())});
}

// The count is tested first, because with no outputs there is no outputs[0] to look at.
bool areImpliedSets(const SystemSpec& system, const std::vector<Value>& outputs) {
    return outputs.size() == 1 && classOf(outputs[0].get()) == KORVAN_CLASS_SINGLE &&
           dimsOf(outputs[0].get()) == impliedSetsSize(system);
}

// The caller fills in the number and the strengths beforehand; the warnings and implied sets are
// set here.
void evaluateCase(LoadedModule& module, const SystemSpec& system, const SystemInputs& inputs, CaseResult& result) {
    const Value strengths = buildStrengths(result.strengths);
    // The handles are borrowed from values that must stay alive until callModule returns.
    const HostArray handles[3] = {strengths.get(), inputs.fis.get(), inputs.samplePointMatrix.get()};
    CallResult call = callModule(module, 1, handles);
    // Stored before the shape check, so the case keeps its warnings even when the check throws.
    result.warnings = call.warnings;
    if (!areImpliedSets(system, call.outputs)) {
        throw ResultShapeError("case " + std::to_string(result.number) + ": the module returned " +
                               shapeText(call.outputs) + ", expected a single " + dimsText(impliedSetsSize(system)));
    }
    result.implied = toFloats(call.outputs[0].get());
}

float impliedValue(const SystemSpec& system, const CaseResult& result, size_t output, size_t rule, size_t sample) {
    // With 3 rules and 101 samples, output 1, rule 2, sample 10 is column 5, index 5 * 101 + 10 =
    // 515.
    const size_t column = output * system.rules.size() + rule;
    return result.implied[column * static_cast<size_t>(system.numSamples) + sample];
}

// Rule k's implied set in the probe is read as the curve of membership function k, so
// membershipProbe has to lay out its rules in that order for each output.
MembershipCurves membershipCurves(LoadedModule& module, const SystemSpec& system) {
    const SystemSpec probe = membershipProbe(system);
    const SamplePoints points = samplePoints(probe);
    CaseResult probed{1, probe.cases[0], {}, {}};
    evaluateCase(module, probe, systemInputs(probe, points), probed);
    MembershipCurves curves(system.outputs.size());
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        for (size_t k = 0; k < system.outputs[o].mfs.size(); ++k) {
            std::vector<float> curve;
            for (size_t s = 0; s < points[o].size(); ++s) curve.push_back(impliedValue(probe, probed, o, k, s));
            curves[o].push_back(std::move(curve));
        }
    }
    return curves;
}

// The three values stand in the order in which evaluateCase passes them to the module.
std::string caseInputsText(const std::vector<float>& strengths, const SystemInputs& inputs) {
    const Value strengthValue = buildStrengths(strengths);
    std::string text = "[";
    appendValue(text, strengthValue.get());
    text += ",\n";
    appendValue(text, inputs.fis.get());
    text += ",\n";
    appendValue(text, inputs.samplePointMatrix.get());
    text += "]\n";
    return text;
}

}  // namespace korvan::frontend
