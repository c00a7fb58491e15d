/*
 * Builds the fuzzy systems that the reliability tests call, makes one module call and compares two
 * calls. A test turns a system's spec into host values, passes them to callOnce and hands the
 * resulting Outcome to sameOutcome, usually against the outcome of an earlier undisturbed call.
 * One representative system names the host membership function, so registerHostMF must run before
 * that system is called and unregisterHostMF after the last call.
 */
#include "reliability/reliabilityCalls.h"

#include <span>

#include "membership/shapeCatalogue.h"
#include "support/benchSystems.h"

namespace reliability {

using testing_support::FisSpec;
using testing_support::MFSpec;

// Registers a function that divides each point by its one parameter: with the 4 used below, a
// point at 2 gives 0.5. The result is a row of as many values as there are points, whatever the
// shape of the input.
void registerHostMF() {
    korvan::registerHostFunction(kHostMF, [](int32_t, std::span<const HostArray> inputs) {
        // The function takes the points and the parameters, in that order; another count is raised
        // as an identified error before either is read.
        if (inputs.size() != 2) throw korvan::FunctionError{"QUORX:runTime:InvalidArguments", {kHostMF}};
        const std::vector<float> x = korvan::toFloats(inputs[0]);
        const float scale = korvan::toFloats(inputs[1]).at(0);
        std::vector<float> y;
        for (const float v : x) y.push_back(v / scale);
        std::vector<korvan::Value> out;
        out.push_back(korvan::makeSingle({1, static_cast<int32_t>(y.size())}, std::span<const float>(y)));
        return out;
    });
}

void unregisterHostMF() { korvan::unregisterHostFunction(kHostMF); }

namespace {

// Fixed, so the min and prod variants of the every-shape system ask for the same parameters.
constexpr uint32_t kShapeSeed = 3u;

// Each point is computed from its index rather than by adding to the previous one, so rounding
// does not build up along the range. For example, -0.5 with step 0.375 and 11 points ends at 3.25.
std::vector<float> pointsFrom(float first, float step, int32_t count) {
    std::vector<float> points;
    for (int32_t i = 0; i < count; ++i) points.push_back(first + step * static_cast<float>(i));
    return points;
}

// Output 1 holds the thirteen shapes of the catalogue, output 2 two more; rule r names shape r of output 1
// (complemented for every third rule) and function r mod 3 of output 2 (none for 0).
FisSpec everyShape() {
    FisSpec spec;
    spec.inputMFs = {{{"trimf", {0.0f, 5.0f, 10.0f}}}};
    std::vector<MFSpec> shapes;
    for (const ShapeInfo& shape : kShapeCatalogue) {
        const std::string name(shape.name);
        shapes.push_back({name, testing_support::shapeParameters(name, kShapeSeed)});
    }
    spec.outputMFs = {shapes, {{"trimf", {0.0f, 1.0f, 2.0f}}, {"trapmf", {0.5f, 1.0f, 1.5f, 2.5f}}}};
    // One rule per catalogue entry, so a shape added to the catalogue is reached without a change
    // here.
    spec.numRules = static_cast<int32_t>(kShapeCatalogue.size());
    for (int32_t r = 1; r <= spec.numRules; ++r) {
        spec.antecedent.push_back(1.0f);
        // Strengths cycle through 0.25, 0.5, 0.75, 1 and 0, so rule 5 does not fire at all.
        spec.firingStrengths.push_back(static_cast<float>(r % 5) * 0.25f);
    }
    // Consequents are stored output by output, all rules of output 1 before those of output 2.
    // Rule 3 gives -3 and 0, rule 4 gives 4 and 1.
    for (int32_t r = 1; r <= spec.numRules; ++r)
        spec.consequent.push_back(r % 3 == 0 ? -static_cast<float>(r) : static_cast<float>(r));
    for (int32_t r = 1; r <= spec.numRules; ++r) spec.consequent.push_back(static_cast<float>(r % 3));
    spec.samplePoints = {pointsFrom(0.0f, 0.5f, 11), pointsFrom(-0.5f, 0.375f, 11)};
    return spec;
}

FisSpec heatingWith(const std::string& impMethod) {
    FisSpec spec = testing_support::heatingSystem();
    spec.impMethod = impMethod;
    return spec;
}

}  // namespace

std::vector<NamedSystem> representativeSystems() {
    FisSpec hostMF = testing_support::heatingSystem();
    hostMF.outputMFs[1][1] = {kHostMF, {4.0f}};
    FisSpec warns = testing_support::heatingSystem();
    warns.outputMFs[0][1].params = {2.0f, 4.0f, 6.0f, 7.0f};
    // The last function of the last output is invalid: every other function is evaluated first.
    FisSpec invalid = testing_support::heatingSystem();
    // The first parameter, 1, lies above the second, 0, which is the error this entry expects.
    invalid.outputMFs[1][1].params = {1.0f, 0.0f, 2.0f};
    // An entry that gives only a name and a spec expects a result with no error and no warning;
    // the allocation sweep asserts both before it starts.
    return {
        {"every shape, min", everyShape()},
        {"every shape, prod",
         [] {
             FisSpec spec = everyShape();
             spec.impMethod = "prod";
             return spec;
         }()},
        {"heating, min", heatingWith("min")},
        {"heating, prod", heatingWith("prod")},
        {"heating, host method max", heatingWith("max")},
        {"host membership function", hostMF},
        {"surplus parameters warn", warns, {}, true},
        {"invalid parameters", invalid, "sorvel:general:errTrimf_InvalidParamA"},
    };
}

// Needs at least two samples, since the step over 0 to 6 divides by samples - 1. The result has
// samples rows and outputs * rules columns.
FisSpec largeSystem(int32_t outputs, int32_t rules, int32_t samples) {
    FisSpec spec;
    spec.inputMFs = {{{"trimf", {0.0f, 5.0f, 10.0f}}}};
    for (int32_t o = 0; o < outputs; ++o) {
        // Three functions for each output; the peak-memory test counts on this number when it
        // works out the cache's size.
        spec.outputMFs.push_back(
            {{"trimf", {0.0f, 2.0f, 4.0f}}, {"trimf", {2.0f, 4.0f, 6.0f}}, {"trapmf", {4.0f, 5.0f, 6.0f, 6.0f}}});
        spec.samplePoints.push_back(pointsFrom(0.0f, 6.0f / static_cast<float>(samples - 1), samples));
    }
    spec.numRules = rules;
    for (int32_t r = 0; r < rules; ++r) {
        spec.antecedent.push_back(1.0f);
        spec.firingStrengths.push_back(static_cast<float>(r % 8) * 0.125f);
    }
    // Values run from -3 to 3, so each function is used plain and complemented and some rules name
    // none. For output 0, rule 0 gives -3, rule 3 gives 0 and rule 6 gives 3; each further output
    // shifts the cycle by one rule.
    for (int32_t o = 0; o < outputs; ++o)
        for (int32_t r = 0; r < rules; ++r) spec.consequent.push_back(static_cast<float>((r + o) % 7 - 3));
    return spec;
}

// Copies what the call gave into plain data. The call's result is released at the end of the try
// block, so a caller that reads the heap afterwards does not count it. The handles are taken from
// inputs, which must stay alive during the call.
Outcome callOnce(korvan::LoadedModule& module, const std::vector<korvan::Value>& inputs) {
    std::vector<HostArray> handles;
    for (const korvan::Value& input : inputs) handles.push_back(input.get());
    Outcome outcome;
    try {
        const korvan::CallResult result = korvan::callModule(module, 1, handles);
        if (result.outputs.size() == 1 && korvan::classOf(result.outputs[0].get()) == KORVAN_CLASS_SINGLE) {
            outcome.dims = korvan::dimsOf(result.outputs[0].get());
            outcome.values = korvan::toFloats(result.outputs[0].get());
        } else {
            // Marks the running test as failed but still returns, with failed unset and no values.
            ADD_FAILURE() << "the call returned " << result.outputs.size() << " outputs, not one single matrix";
        }
        for (const korvan::WarningRecord& warning : result.warnings) outcome.warnings.push_back(warning.identifier);
    } catch (const korvan::HostError& error) {
        outcome.failed = true;
        outcome.error = error.record();
        // Warnings issued before the error travel with it and are kept too.
        for (const korvan::WarningRecord& warning : error.warnings()) outcome.warnings.push_back(warning.identifier);
    }
    return outcome;
}

::testing::AssertionResult sameOutcome(const Outcome& expected, const Outcome& actual) {
    // Two failures match on the identifier alone; message, stack and warnings are not compared, so
    // a failure may be raised from another place and still count as the same.
    if (expected.failed != actual.failed || (expected.failed && expected.error.identifier != actual.error.identifier))
        return ::testing::AssertionFailure()
               << "expected " << (expected.failed ? expected.error.identifier : "a result") << ", got "
               << (actual.failed ? actual.error.identifier : "a result");
    if (expected.failed) return ::testing::AssertionSuccess();
    if (expected.dims != actual.dims) return ::testing::AssertionFailure() << "the result's extents differ";
    if (expected.warnings != actual.warnings) return ::testing::AssertionFailure() << "the warnings differ";
    return testing_support::sameBits(expected.values, actual.values);
}

}  // namespace reliability
