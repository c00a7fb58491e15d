// The module file of this build, one compiled for the other processor setting and one compiled without
// optimisation give the same result bits, the same warnings and the same errors for the same inputs.
#include <gtest/gtest.h>
#include <korvan/host.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/benchSystems.h"
#include "support/bits.h"

namespace {

using testing_support::benchSystem;
using testing_support::FisSpec;
using testing_support::kMedium;
using testing_support::kSizes;
using testing_support::kSmall;
using testing_support::kSystemSeed;
using testing_support::kTypical;
using testing_support::SystemSize;

// What one call gave: the result's extents and bits, or the error; and the warnings either way.
struct Outcome {
    std::vector<int32_t> dims;
    std::vector<uint32_t> bits;
    std::string error;  // identifier, message and every frame, one per line
    std::vector<std::string> warnings;
};

std::string errorText(const korvan::ErrorRecord& record) {
    std::string text = record.identifier + "\n" + record.message + "\n";
    for (const korvan::FrameEntry& frame : record.stack)
        text += frame.function + " " + frame.file + ":" + std::to_string(frame.line) + "\n";
    return text;
}

std::vector<std::string> warningTexts(const std::vector<korvan::WarningRecord>& warnings) {
    std::vector<std::string> texts;
    for (const korvan::WarningRecord& warning : warnings) texts.push_back(warning.identifier + ": " + warning.message);
    return texts;
}

Outcome callWith(korvan::LoadedModule& module, const FisSpec& spec) {
    const std::vector<korvan::Value> inputs = testing_support::buildInputs(spec);
    std::vector<HostArray> handles;
    for (const korvan::Value& input : inputs) handles.push_back(input.get());
    Outcome outcome;
    try {
        const korvan::CallResult result = korvan::callModule(module, 1, handles);
        const HostArray value = result.outputs.at(0).get();
        outcome.dims = korvan::dimsOf(value);
        outcome.bits = testing_support::bitsOf(korvan::toFloats(value));
        outcome.warnings = warningTexts(result.warnings);
    } catch (const korvan::HostError& error) {
        outcome.error = errorText(error.record());
        outcome.warnings = warningTexts(error.warnings());
    }
    return outcome;
}

struct Case {
    std::string name;
    FisSpec spec;
    bool raises = false;
    size_t warnings = 0;
};

// Every benchmark system under both methods, and variations that reach the other paths: complemented and
// empty output sets, NaN and infinite strengths and points, a host-named method, surplus parameters, and
// calls that fail in the cache, in the implication and in the host method.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (const SystemSize& size : kSizes)
        for (const char* method : {"min", "prod"})
            all.push_back({std::string(size.name) + "-" + method, benchSystem(size, method, kSystemSeed)});

    for (const char* method : {"min", "prod", "max"}) {
        FisSpec spec = benchSystem(kMedium, method, 11u);
        for (size_t i = 0; i < spec.consequent.size(); i += 3) spec.consequent[i] = -spec.consequent[i];
        for (size_t i = 1; i < spec.consequent.size(); i += 7) spec.consequent[i] = 0.4f;
        spec.firingStrengths[0] = std::numeric_limits<float>::quiet_NaN();
        spec.firingStrengths[1] = std::numeric_limits<float>::infinity();
        spec.firingStrengths[2] = -0.0f;
        spec.firingStrengths[3] = 1.5f;
        spec.samplePoints[0][5] = std::numeric_limits<float>::quiet_NaN();
        spec.samplePoints[1][6] = -std::numeric_limits<float>::infinity();
        spec.samplePoints[2][7] = std::numeric_limits<float>::infinity();
        all.push_back({std::string("special-") + method, spec});
    }

    FisSpec surplus = benchSystem(kTypical, "min", 12u);
    surplus.outputMFs[0][0].params.push_back(1.0f);  // a trimf
    surplus.outputMFs[1][0].params.push_back(2.0f);  // an smf
    all.push_back({"surplus-parameters", surplus, false, 2});

    FisSpec reversed = benchSystem(kTypical, "prod", 13u);
    reversed.outputMFs[0][0].params = {5.0f, 4.0f, 6.0f};  // a trimf with a > b
    all.push_back({"invalid-parameters", reversed, true});

    FisSpec beyond = benchSystem(kTypical, "min", 14u);
    beyond.consequent[30] = 9.0f;  // no ninth function of output 2
    all.push_back({"consequent-beyond-cache", beyond, true});

    FisSpec fewer = benchSystem(kTypical, "prod", 15u);
    fewer.firingStrengths.resize(20);
    all.push_back({"fewer-strengths", fewer, true});

    FisSpec unknown = benchSystem(kSmall, "no_such_method", 16u);
    all.push_back({"unknown-host-method", unknown, true});
    return all;
}

class BuildIdentityTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        main_ = korvan::loadModule(KORVAN_MODULE_PATH);
        otherArch_ = korvan::loadModule(KORVAN_OTHER_ARCH_MODULE_PATH);
        unoptimised_ = korvan::loadModule(KORVAN_UNOPTIMISED_MODULE_PATH);
    }
    static void TearDownTestSuite() {
        korvan::unloadModule(unoptimised_);
        korvan::unloadModule(otherArch_);
        korvan::unloadModule(main_);
    }
    static inline std::shared_ptr<korvan::LoadedModule> main_;
    static inline std::shared_ptr<korvan::LoadedModule> otherArch_;
    static inline std::shared_ptr<korvan::LoadedModule> unoptimised_;
};

TEST_F(BuildIdentityTest, EveryBuildGivesTheSameBitsWarningsAndErrors) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome expected = callWith(*main_, c.spec);
        // Each case reaches the outcome it is there for: no comparison of two empty records.
        EXPECT_EQ(expected.error.empty(), !c.raises) << expected.error;
        EXPECT_EQ(expected.warnings.size(), c.warnings);
        for (korvan::LoadedModule* other : {otherArch_.get(), unoptimised_.get()}) {
            const Outcome actual = callWith(*other, c.spec);
            EXPECT_EQ(actual.dims, expected.dims);
            EXPECT_TRUE(actual.bits == expected.bits) << "result bits differ";
            EXPECT_EQ(actual.error, expected.error);
            EXPECT_EQ(actual.warnings, expected.warnings);
        }
    }
}

}  // namespace
