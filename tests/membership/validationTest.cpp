// The validators of the thirteen shapes: length first, then the values in order, then the warning about
// surplus parameters, which leaves the result unchanged.
#include <algorithm>
#include <array>
#include <cctype>

#include "membership/membershipSupport.h"
#include "membership/shapeCatalogue.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

constexpr const char* kRedundant = "sorvel:general:warnFismf_RedundantParamValues";

// The validator of each catalogue entry, in its order, with parameters it accepts.
struct Validator {
    // Compared with the function name in the innermost stack frame of an error.
    const char* name;
    // Exactly as many values as the shape requires: tests drop the last one to get too few and
    // append to get a surplus.
    std::vector<float> valid;
};

// Paired with kShapeCatalogue by index alone, so a change of order there must be repeated here.
// The array type rejects extra entries, but a missing one would compile and leave a null name and
// no parameters at the end.
const std::array<Validator, kShapeCatalogue.size()> kValidators = {{
    {"validateTriMFParameterValues", {1, 2, 3}},
    {"validateTrapMFParameterValues", {0, 1, 2, 3}},
    {"validateGaussMFParameterValues", {1, 0.5f}},
    {"validateGBellMFParameterValues", {2, 4, 1.5f}},
    {"validateSigMFParameterValues", {1, 0}},
    {"validateSMFParameterValues", {0, 2}},
    {"validateZMFParameterValues", {0, 2}},
    {"validateLinSMFParameterValues", {0, 2}},
    {"validateLinZMFParameterValues", {0, 2}},
    {"validateGauss2MFParameterValues", {1, 0, 0.5f, 1}},
    {"validateDSigMFParameterValues", {2, 0, 1, 1}},
    {"validatePSigMFParameterValues", {2, 0, -1, 1}},
    {"validatePiMFParameterValues", {0, 1, 1.5f, 2}},
}};

const std::vector<float> kPoints = {-1, 0, 0.25f, 0.5f, 1, 1.5f, 2, 3};

// The error a call raised, with the warnings issued before it.
korvan::HostError raised(const std::string& type, const std::vector<float>& params) {
    try {
        evaluate(type, params, kPoints);
    } catch (const korvan::HostError& error) {
        return error;
    }
    ADD_FAILURE() << type << " raised nothing";
    // ADD_FAILURE does not stop the test, so the caller still needs an object to inspect. Callers
    // that read stack frames first assert that there are enough of them.
    return korvan::HostError({}, {});
}

// check(type, shape, validator) for every catalogue entry, traced by the type name.
template <typename Check>
void forEachShape(Check check) {
    for (size_t k = 0; k < kShapeCatalogue.size(); ++k) {
        const std::string type(kShapeCatalogue[k].name);
        SCOPED_TRACE(type);
        // A return or a failed ASSERT inside check leaves only that call, so the remaining shapes
        // are still tested.
        check(type, kShapeCatalogue[k], kValidators[k]);
    }
}

class Validation : public testing_support::HeapBalanced {};

TEST_F(Validation, TooFewParametersRaiseTheLengthErrorBeforeAnyValueCheck) {
    // Leading values that would fail every value check: the length is tested first.
    const std::vector<float> contradictory = {0, -1, -2, -3};
    forEachShape([&](const std::string& type, const ShapeInfo& shape, const Validator& v) {
        // Takes each prefix shorter than the required count, the empty one included. The four
        // contradictory values bound m, so a shape with more than five parameters would need a
        // longer list.
        for (int32_t m = 0; m < shape.parameterCount; ++m) {
            SCOPED_TRACE(std::to_string(m) + " parameters");
            const korvan::HostError error =
                raised(type, std::vector<float>(contradictory.begin(), contradictory.begin() + m));
            EXPECT_EQ(error.record().identifier, shape.lengthErrorId);
            EXPECT_TRUE(error.record().arguments.empty());
            ASSERT_FALSE(error.record().stack.empty());
            EXPECT_EQ(error.record().stack.front().function, v.name);
            EXPECT_TRUE(error.warnings().empty());
        }
    });
}

TEST_F(Validation, ExactCountEvaluatesWithoutWarning) {
    forEachShape([](const std::string& type, const ShapeInfo&, const Validator& v) {
        const Outcome outcome = evaluate(type, v.valid, kPoints);
        EXPECT_TRUE(outcome.warnings.empty());
        EXPECT_EQ(outcome.value.size, (std::vector<int32_t>{1, static_cast<int32_t>(kPoints.size())}));
    });
}

TEST_F(Validation, SurplusParametersWarnOnceAndChangeNothing) {
    forEachShape([](const std::string& type, const ShapeInfo& shape, const Validator& v) {
        std::vector<float> surplus = v.valid;
        // Two extra values, one of them NaN, would show up in y if the shape read them; they must
        // also give one warning together, not one each.
        surplus.push_back(99);
        surplus.push_back(kNaN);
        if (shape.exactCount) {
            const korvan::HostError error = raised(type, surplus);
            EXPECT_EQ(error.record().identifier, shape.lengthErrorId);
            EXPECT_TRUE(error.warnings().empty());
            // Shapes that demand an exact count raise the length error for a surplus too, so there
            // is no result or warning to compare; this ends the check of the current shape only.
            return;
        }
        const Outcome exact = evaluate(type, v.valid, kPoints);
        const Outcome more = evaluate(type, surplus, kPoints);
        EXPECT_TRUE(sameBits(exact.value.y, more.value.y));
        ASSERT_EQ(more.warnings.size(), 1u);
        EXPECT_EQ(more.warnings[0].identifier, kRedundant);
        // The count reported is the one required, not the one supplied: a shape of three
        // parameters called with five reports 3.
        const std::vector<korvan::Argument> arguments = {std::string(shape.description),
                                                         static_cast<double>(shape.parameterCount)};
        EXPECT_EQ(more.warnings[0].arguments, arguments);
    });
}

struct ValueCase {
    const char* type;
    std::vector<float> params;
    const char* error;  // null: accepted
};

// Where several rules are broken, the expected error shows which is tested first: trimf with 3, 2,
// 1 breaks both a <= b and b <= c and reports A. The same values with a surplus 99 still raise A,
// without the surplus warning, so value checks precede it. NaN parameters are accepted because
// comparisons with NaN are false, while -0.0f equals 0 and is rejected as a zero width.
TEST_F(Validation, ValueChecksInOrder) {
    const ValueCase cases[] = {
        {"trimf", {3, 2, 1}, "sorvel:general:errTrimf_InvalidParamA"},
        {"trimf", {1, 3, 2}, "sorvel:general:errTrimf_InvalidParamB"},
        {"trimf", {3, 2, 1, 99}, "sorvel:general:errTrimf_InvalidParamA"},
        {"trimf", {kNaN, kNaN, kNaN}, nullptr},
        {"trapmf", {1, 0, 3, 2}, "sorvel:general:errTrapmf_InvalidParamA"},
        {"trapmf", {0, 1, 3, 2}, "sorvel:general:errTrapmf_InvalidParamC"},
        {"trapmf", {0, 3, 1, 4}, nullptr},
        {"gaussmf", {0, 1}, "sorvel:general:errGaussmf_InvalidParamValue"},
        {"gaussmf", {-0.0f, 1}, "sorvel:general:errGaussmf_InvalidParamValue"},
        {"gaussmf", {-1, 1}, "sorvel:general:errGaussmf_InvalidParamValue"},
        {"gaussmf", {kNaN, 1}, nullptr},
        {"gbellmf", {0, 2, 1}, "sorvel:general:errGbellmf_InvalidParamValue"},
        {"gbellmf", {-0.0f, 2, 1}, "sorvel:general:errGbellmf_InvalidParamValue"},
        {"gbellmf", {kNaN, 2, 1}, nullptr},
        {"gbellmf", {-1, 2, 1}, nullptr},
        {"linsmf", {2, 1}, "sorvel:general:errLinsmf_InvalidParamA"},
        {"linsmf", {kNaN, 1}, nullptr},
        {"linzmf", {2, 1}, "sorvel:general:errLinzmf_InvalidParamA"},
        {"gauss2mf", {0, 1, 1, 2}, "sorvel:general:errGauss2mf_InvalidParamValue"},
        {"gauss2mf", {1, 1, -1, 2}, "sorvel:general:errGauss2mf_InvalidParamValue"},
        {"gauss2mf", {1, 1, -0.0f, 2}, "sorvel:general:errGauss2mf_InvalidParamValue"},
        {"gauss2mf", {kNaN, 1, kNaN, 2}, nullptr},
        // No value checks at all.
        {"sigmf", {kNaN, kNaN}, nullptr},
        {"dsigmf", {0, kNaN, -kInf, kInf}, nullptr},
        {"psigmf", {kNaN, 0, 0, kNaN}, nullptr},
        {"smf", {5, 1}, nullptr},
        {"zmf", {5, 1}, nullptr},
        {"pimf", {4, 1, 10, 5}, nullptr},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + testing::PrintToString(c.params));
        if (c.error == nullptr) {
            EXPECT_NO_THROW(evaluate(c.type, c.params, kPoints));
            continue;
        }
        const korvan::HostError error = raised(c.type, c.params);
        EXPECT_EQ(error.record().identifier, c.error);
        EXPECT_TRUE(error.record().arguments.empty());
        EXPECT_TRUE(error.warnings().empty());
        ASSERT_FALSE(error.record().stack.empty());
        // Turns the entry that findShape points to into an index by subtracting the start of the
        // catalogue, and the same index selects the validator: gaussmf is at index 2 and gives
        // validateGaussMFParameterValues.
        EXPECT_EQ(error.record().stack.front().function,
                  kValidators[static_cast<size_t>(findShape(c.type) - kShapeCatalogue.data())].name);
    }
}

// What the shape catalogue tells users (`korvan shapes`, docs/shapes.md) holds for the validators: the example
// parameters pass without a warning, and each value rule names only the shape's own parameters.
TEST_F(Validation, TheCatalogueDescribesWhatTheValidatorsAccept) {
    forEachShape([](const std::string& type, const ShapeInfo& shape, const Validator&) {
        // Only the first parameterCount values of the example belong to the shape; passing more
        // would bring the surplus warning and fail the next check.
        const std::vector<float> example(shape.example.begin(), shape.example.begin() + shape.parameterCount);
        const Outcome outcome = evaluate(type, example, kPoints);
        EXPECT_TRUE(outcome.warnings.empty());
        for (size_t k = 0; k < valueRuleCount(shape); ++k) {
            const std::string condition(shape.valueRules[k].condition);
            SCOPED_TRACE(condition);
            size_t symbols = 0;
            // Splits the condition at every character that is not a lowercase letter or a digit.
            // In "a <= b" the words are "a" and "b", with empty words between adjacent separators;
            // empty words, numbers and "and" are skipped, and any other word must be a parameter
            // symbol.
            for (size_t at = 0; at < condition.size();) {
                const size_t end = condition.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", at);
                const std::string word = condition.substr(at, end - at);
                if (!word.empty() && word != "and" && std::isalpha(static_cast<unsigned char>(word[0]))) {
                    const auto* const used =
                        std::find_if(shape.parameters.begin(), shape.parameters.begin() + shape.parameterCount,
                                     [&](const ParameterInfo& parameter) { return parameter.symbol == word; });
                    EXPECT_NE(used, shape.parameters.begin() + shape.parameterCount) << word;
                    ++symbols;
                }
                // The last word ends at npos, where end + 1 would wrap to 0 and restart the scan
                // for ever.
                at = end == std::string::npos ? condition.size() : end + 1;
            }
            // Without this, a condition that names no parameter would pass unnoticed.
            EXPECT_GE(symbols, 1u);
        }
    });
}

// The stack of a validator's error: the check in the validator, the shape's call of the validator and the
// dispatcher's call of the shape, each frame at the line of that check or call.
void expectFramesAtTheirCalls(const korvan::ErrorRecord& error, const ShapeInfo& shape, const Validator& v) {
    // The innermost frame comes first. Further outer frames are allowed, and a shorter stack stops
    // here before the indexing below.
    ASSERT_GE(error.stack.size(), 3u);
    const korvan::FrameEntry& check = error.stack[0];
    const korvan::FrameEntry& call = error.stack[1];
    const korvan::FrameEntry& dispatch = error.stack[2];
    EXPECT_EQ(check.function, v.name);
    EXPECT_EQ(check.file, "membership/validation");
    EXPECT_EQ(call.function, shape.name);
    EXPECT_EQ(dispatch.function, "evaluateCommonMembershipFcn");
    EXPECT_EQ(dispatch.file, "membership/evaluateCommonMembershipFcn");
    // The line is checked against the source text rather than a fixed number, so edits that move
    // the call do not break the test. callAround also returns the following statement, which
    // covers a frame made just before its call.
    EXPECT_NE(callAround(sourceLines(check.file), check.line).find("raiseParamError"), std::string::npos)
        << check.file << ":" << check.line;
    EXPECT_NE(callAround(sourceLines(call.file), call.line).find(v.name), std::string::npos)
        << call.file << ":" << call.line;
    EXPECT_NE(callAround(sourceLines(dispatch.file), dispatch.line).find("routine("), std::string::npos)
        << dispatch.file << ":" << dispatch.line;
    // Covers the frames beyond the first three as well, as long as they lie in a membership unit.
    expectSitesInTheirLines(error);
}

TEST_F(Validation, EachFrameNamesTheLineOfItsCheckOrCall) {
    forEachShape([](const std::string& type, const ShapeInfo& shape, const Validator& v) {
        std::vector<float> tooFew = v.valid;
        tooFew.pop_back();
        expectFramesAtTheirCalls(raised(type, tooFew).record(), shape, v);
    });
    // A value error of a triangle with its peak left of its left foot.
    const korvan::HostError error = raised("trimf", {5, 0, 10});
    EXPECT_EQ(error.record().identifier, "sorvel:general:errTrimf_InvalidParamA");
    // Index 0 must stay trimf in both tables.
    expectFramesAtTheirCalls(error.record(), kShapeCatalogue[0], kValidators[0]);
}

}  // namespace
