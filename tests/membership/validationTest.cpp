// The validators of the thirteen shapes: length first, then the values in order, then the warning about
// surplus parameters, which leaves the result unchanged.
#include "membership/membershipSupport.h"

namespace {

using namespace membership_test;
using testing_support::sameBits;

constexpr const char* kRedundant = "sorvel:general:warnFismf_RedundantParamValues";

struct Validator {
    const char* type;
    const char* name;
    int32_t used;  // also the minimum
    const char* lengthError;
    const char* description;  // null: surplus parameters are a length error
    std::vector<float> valid;
};

const Validator kValidators[] = {
    {"trimf", "validateTriMFParameterValues", 3, "sorvel:general:errTrimf_InvalidParamLength", "Triangular",
     {1, 2, 3}},
    {"trapmf", "validateTrapMFParameterValues", 4, "sorvel:general:errTrapmf_InvalidParamLength", "Trapezoidal",
     {0, 1, 2, 3}},
    {"gaussmf", "validateGaussMFParameterValues", 2, "sorvel:general:errGaussmf_InvalidParamLength", "Gaussian",
     {1, 0.5f}},
    {"gbellmf", "validateGBellMFParameterValues", 3, "sorvel:general:errGbellmf_InvalidParamLength",
     "Generalized bell curve", {2, 4, 1.5f}},
    {"sigmf", "validateSigMFParameterValues", 2, "sorvel:general:errSigmf_InvalidParamLength", "Sigmoid", {1, 0}},
    {"smf", "validateSMFParameterValues", 2, "sorvel:general:errSmf_InvalidParamLength", "S-shaped curve", {0, 2}},
    {"zmf", "validateZMFParameterValues", 2, "sorvel:general:errZmf_InvalidParamLength", "Z-shaped curve", {0, 2}},
    {"linsmf", "validateLinSMFParameterValues", 2, "sorvel:general:errLinsmf_InvalidParamLength", nullptr, {0, 2}},
    {"linzmf", "validateLinZMFParameterValues", 2, "sorvel:general:errLinzmf_InvalidParamLength", nullptr, {0, 2}},
    {"gauss2mf", "validateGauss2MFParameterValues", 4, "sorvel:general:errGauss2mf_InvalidParamLength",
     "Two sided Gaussian", {1, 0, 0.5f, 1}},
    {"dsigmf", "validateDSigMFParameterValues", 4, "sorvel:general:errDsigmf_InvalidParamLength",
     "Sigmoid difference", {2, 0, 1, 1}},
    {"psigmf", "validatePSigMFParameterValues", 4, "sorvel:general:errPsigmf_InvalidParamLength",
     "Sigmoid product", {2, 0, -1, 1}},
    {"pimf", "validatePiMFParameterValues", 4, "sorvel:general:errPimf_InvalidParamLength", "Pi-shaped curve",
     {0, 1, 1.5f, 2}},
};

const std::vector<float> kPoints = {-1, 0, 0.25f, 0.5f, 1, 1.5f, 2, 3};

// The error a call raised, with the warnings issued before it.
korvan::HostError raised(const std::string& type, const std::vector<float>& params) {
    try {
        evaluate(type, params, kPoints);
    } catch (const korvan::HostError& error) {
        return error;
    }
    ADD_FAILURE() << type << " raised nothing";
    return korvan::HostError({}, {});
}

class Validation : public testing_support::HeapBalanced {};

TEST_F(Validation, TooFewParametersRaiseTheLengthErrorBeforeAnyValueCheck) {
    // Leading values that would fail every value check: the length is tested first.
    const std::vector<float> contradictory = {0, -1, -2, -3};
    for (const Validator& v : kValidators) {
        for (int32_t m = 0; m < v.used; ++m) {
            SCOPED_TRACE(std::string(v.type) + " with " + std::to_string(m) + " parameters");
            const korvan::HostError error =
                raised(v.type, std::vector<float>(contradictory.begin(), contradictory.begin() + m));
            EXPECT_EQ(error.record().identifier, v.lengthError);
            EXPECT_TRUE(error.record().arguments.empty());
            ASSERT_FALSE(error.record().stack.empty());
            EXPECT_EQ(error.record().stack.front().function, v.name);
            EXPECT_TRUE(error.warnings().empty());
        }
    }
}

TEST_F(Validation, ExactCountEvaluatesWithoutWarning) {
    for (const Validator& v : kValidators) {
        SCOPED_TRACE(v.type);
        const Outcome outcome = evaluate(v.type, v.valid, kPoints);
        EXPECT_TRUE(outcome.warnings.empty());
        EXPECT_EQ(outcome.value.size, (std::vector<int32_t>{1, static_cast<int32_t>(kPoints.size())}));
    }
}

TEST_F(Validation, SurplusParametersWarnOnceAndChangeNothing) {
    for (const Validator& v : kValidators) {
        SCOPED_TRACE(v.type);
        std::vector<float> surplus = v.valid;
        surplus.push_back(99);
        surplus.push_back(kNaN);
        if (v.description == nullptr) {
            EXPECT_EQ(raised(v.type, surplus).record().identifier, v.lengthError);
            continue;
        }
        const Outcome exact = evaluate(v.type, v.valid, kPoints);
        const Outcome more = evaluate(v.type, surplus, kPoints);
        EXPECT_TRUE(sameBits(exact.value.y, more.value.y));
        ASSERT_EQ(more.warnings.size(), 1u);
        EXPECT_EQ(more.warnings[0].identifier, kRedundant);
        EXPECT_EQ(more.warnings[0].arguments,
                  (std::vector<korvan::Argument>{std::string(v.description), static_cast<double>(v.used)}));
    }
}

struct ValueCase {
    const char* type;
    std::vector<float> params;
    const char* error;  // null: accepted
};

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
    }
}

}  // namespace
