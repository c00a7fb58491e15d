// The chain from crisp inputs to crisp outputs through the module file: fuzzification with the module's
// bits (one call per batch), a worked system evaluated by hand with its aggregated sets, the warnings of NaN and
// out-of-range inputs and of outputs no rule fired for, and the place of an input shape the module refuses.
#include <gtest/gtest.h>
#include <korvan/host.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>

#include <korvan/frontend/crispEvaluation.h>
#include "gateway/moduleFixture.h"

namespace {

using korvan::frontend::CrispCase;
using korvan::frontend::SystemSpec;
using testing_support::bitsOf;
using testing_support::sameBits;
using Json = nlohmann::ordered_json;

// NaN goes in as an input here; outputs expected to be NaN are checked with std::isnan, so their
// sign and payload bits are left open.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

SystemSpec systemOf(const char* text) { return korvan::frontend::parseSystem(Json::parse(text)); }

class CrispEvaluation : public gateway_tests::ModuleTest {
protected:
    // Takes one row of values per case, in input order, and runs both steps. If the evaluation
    // raises, the CrispCaseError passes through and the partly filled cases are lost with this
    // frame, so a test that inspects them has to call the two steps itself.
    std::vector<CrispCase> evaluate(const SystemSpec& system, const std::vector<std::vector<float>>& values) {
        std::vector<CrispCase> cases = korvan::frontend::crispCases(values);
        korvan::frontend::evaluateCrispCases(*module_, system, cases);
        return cases;
    }
};

// Every built-in shape on one input, and the same functions as the outputs of a second system.
constexpr const char* kShapes = R"({
  "samples": 9,
  "inputs": [
    {"name": "a", "range": [-1, 11], "mfs": [
      {"name": "tri", "type": "trimf", "params": [0, 5, 10]}, {"name": "trap", "type": "trapmf", "params": [1, 2, 6, 9]},
      {"name": "gauss", "type": "gaussmf", "params": [1.7, 4]}, {"name": "bell", "type": "gbellmf", "params": [2, 3, 5]},
      {"name": "sig", "type": "sigmf", "params": [1.3, 5]}, {"name": "s", "type": "smf", "params": [1, 8]},
      {"name": "z", "type": "zmf", "params": [2, 7]}]},
    {"name": "b", "range": [-1, 11], "mfs": [
      {"name": "ls", "type": "linsmf", "params": [2, 6]}, {"name": "lz", "type": "linzmf", "params": [3, 9]},
      {"name": "g2", "type": "gauss2mf", "params": [1, 3, 2, 6]}, {"name": "ds", "type": "dsigmf", "params": [2, 3, 1, 7]},
      {"name": "ps", "type": "psigmf", "params": [2, 3, -1, 7]}, {"name": "pi", "type": "pimf", "params": [1, 4, 5, 9]}]}
  ],
  "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "one", "type": "trimf", "params": [0, 1, 1]}]}],
  "rules": [{"if": {"a": "tri"}, "then": [1]}]
})";

// Two routes to the same numbers are compared bit for bit: the curves the module samples for
// output functions, and the grades fuzzify gives when those sample points come in as crisp inputs.
TEST_F(CrispEvaluation, FuzzificationGivesTheModulesOwnBitsForEveryShape) {
    const SystemSpec system = systemOf(kShapes);
    // The module's curves of the same functions as outputs sampled at 9 points of [-1, 11].
    SystemSpec asOutputs = system;
    // Only the outputs are swapped. The rules still carry a consequent for a single output while
    // there are now two, so this system serves for sampling curves and not for evaluation.
    asOutputs.outputs = system.inputs;
    const korvan::frontend::MembershipCurves curves = korvan::frontend::membershipCurves(*module_, asOutputs);
    const korvan::frontend::SamplePoints points = korvan::frontend::samplePoints(asOutputs);
    std::vector<std::vector<float>> values;
    // Case s pairs the s-th point of both variables. One sample count holds for the whole system,
    // so the length of points[0] bounds points[1] as well.
    for (size_t s = 0; s < points[0].size(); ++s) values.push_back({points[0][s], points[1][s]});
    const korvan::frontend::Fuzzified grades = korvan::frontend::fuzzify(*module_, system, values);
    // The loops below read a grade for each row of values, so a wrong case count has to stop the
    // test here.
    ASSERT_EQ(grades.numCases, values.size());
    for (size_t i = 0; i < system.inputs.size(); ++i) {
        for (size_t k = 0; k < system.inputs[i].mfs.size(); ++k) {
            SCOPED_TRACE(system.inputs[i].mfs[k].name);
            std::vector<float> fuzzified;
            // grade takes the case, the input and the function, each counted from 0. Running over
            // the cases for a fixed input and function rebuilds one curve in sample order.
            for (size_t c = 0; c < values.size(); ++c) fuzzified.push_back(grades.grade(c, i, k));
            EXPECT_TRUE(sameBits(curves[i][k], fuzzified));
        }
    }
    // A value known by hand, in case both routes were wrong in the same way. Nine points over [-1,
    // 11] are 1.5 apart, so point 4 is -1 + 4 * 1.5 = 5, the peak of the triangle.
    EXPECT_TRUE(sameBits(1.0f, grades.grade(4, 0, 0)));  // trimf [0, 5, 10] at point 4, which is 5
}

// A host shape that returns -0 and a NaN with a payload: mu * 1 keeps both bits.
TEST_F(CrispEvaluation, FuzzificationKeepsMinusZeroAndNaNBits) {
    // The quiet bit is set and the low bits hold 0x1234. A signalling pattern would not do:
    // arithmetic turns it into a quiet one, and the bits would change even in a correct chain.
    const float payload = std::bit_cast<float>(0x7fc01234u);
    // The shape is found by the name "signs", which the system below uses as its type. It must
    // give one grade per input value, so the result takes the dimensions of the first argument.
    korvan::registerHostFunction("signs", [payload](int32_t, std::span<const HostArray> inputs) {
        std::vector<float> out;
        for (const float x : korvan::toFloats(inputs[0])) out.push_back(x < 0.5f ? -0.0f : payload);
        std::vector<korvan::Value> values;
        values.push_back(korvan::makeSingle(korvan::dimsOf(inputs[0]), out));
        return values;
    });
    // The names have to match the registration above: "signs" is no built-in shape. Its single
    // parameter is there for the form and is not read by the function.
    const SystemSpec system = systemOf(R"({
      "inputs": [{"name": "a", "range": [0, 1], "mfs": [{"name": "odd", "type": "signs", "params": [1]}]}],
      "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "one", "type": "trimf", "params": [0, 1, 1]}]}],
      "rules": [{"if": [1], "then": [1]}]})");
    // One value on each side of the function's threshold of 0.5: 0.25 gives -0 and 0.75 gives the
    // payload NaN.
    const korvan::frontend::Fuzzified grades = korvan::frontend::fuzzify(*module_, system, {{0.25f}, {0.75f}});
    // The registration belongs to the host and not to this test, so it is taken back as soon as
    // the grades are held as plain floats.
    korvan::unregisterHostFunction("signs");
    // Compared as bits because == would accept +0 for -0 and would reject a NaN even against
    // itself.
    EXPECT_EQ(bitsOf(grades.grade(0, 0, 0)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(grades.grade(1, 0, 0)), 0x7fc01234u);
}

// One input, one output of three samples (0, 0.5, 1), two rules: worked by hand below.
constexpr const char* kWorked = R"({
  "samples": 3,
  "inputs": [{"name": "x", "range": [0, 1], "mfs": [
    {"name": "lo", "type": "trimf", "params": [0, 0, 1]}, {"name": "hi", "type": "trimf", "params": [0, 1, 1]}]}],
  "outputs": [{"name": "y", "range": [0, 1], "mfs": [
    {"name": "low", "type": "trimf", "params": [0, 0, 1]}, {"name": "high", "type": "trimf", "params": [0, 1, 1]}]}],
  "rules": [{"if": {"x": "lo"}, "then": {"y": "low"}}, {"if": {"x": "hi"}, "then": {"y": "high"}}]
})";

// Each row checks the whole chain, strengths, aggregated set and output, so a failure shows the
// first stage that went wrong. The input 0.25 keeps the grades and sets exact in single precision.
TEST_F(CrispEvaluation, AWorkedSystemThroughEveryDefuzzifier) {
    // x = 0.25: lo 0.75, hi 0.25. Under min: rule 1 (0.75, 0.5, 0), rule 2 (0, 0.25, 0.25); max gives
    // (0.75, 0.5, 0.25), total 1.5. Under sum: (0.75, 0.75, 0.25), total 1.75.
    const struct {
        const char* aggregation;
        const char* defuzzification;
        // The single nearest to the exact fraction, written in hex so that the comparison can be
        // by bits; 0x1.555556p-2 is 1/3 rounded.
        float expected;
    } cases[] = {
        {"max", "centroid", 0x1.555556p-2f},  // (0.25 + 0.25) / 1.5 = 1/3
        {"max", "bisector", 0.0f},            // the running sum 0.75 reaches half of 1.5 at once
        {"max", "mom", 0.0f},
        {"max", "som", 0.0f},
        {"max", "lom", 0.0f},
        {"sum", "mom", 0.25f},  // maximal at 0 and 0.5
        {"sum", "lom", 0.5f},
        {"sum", "centroid", 0x1.6db6dcp-2f},     // (0.375 + 0.25) / 1.75 = 5/14
        {"probor", "centroid", 0x1.627628p-2f},  // (0.75, 0.625, 0.25): (0.3125 + 0.25) / 1.625 = 9/26
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.aggregation) + " " + c.defuzzification);
        // Parsed afresh for each row, so the methods set for one row cannot carry over into the
        // next.
        SystemSpec system = systemOf(kWorked);
        system.aggregation = c.aggregation;
        system.defuzzification = c.defuzzification;
        const std::vector<CrispCase> evaluated = evaluate(system, {{0.25f}});
        // The strengths come before aggregation and defuzzification, so they are the same in all
        // rows: 1 - 0.25 for lo and 0.25 for hi.
        EXPECT_TRUE(sameBits({0.75f, 0.25f}, evaluated[0].implication.strengths));
        EXPECT_TRUE(sameBits({c.expected}, evaluated[0].outputs));
        EXPECT_TRUE(evaluated[0].warnings.empty());
        // Keyed by aggregation alone, because the defuzzifier reads the set without changing it.
        // The middle value of probor is 0.5 + 0.25 - 0.125 = 0.625.
        const std::map<std::string, std::vector<float>> aggregated = {
            {"max", {0.75f, 0.5f, 0.25f}}, {"sum", {0.75f, 0.75f, 0.25f}}, {"probor", {0.75f, 0.625f, 0.25f}}};
        ASSERT_EQ(evaluated[0].aggregated.size(), 1u);
        EXPECT_TRUE(sameBits(aggregated.at(c.aggregation), evaluated[0].aggregated[0]));
    }
}

// The three kinds of input share one call, which also shows that a warning stays with its own case
// and that a NaN in case 2 does not spoil its neighbours.
TEST_F(CrispEvaluation, NaNAndOutOfRangeInputsAndUnfiredOutputsWarnByCase) {
    SystemSpec system = systemOf(kWorked);
    const std::vector<CrispCase> cases = evaluate(system, {{0.25f}, {kNaN}, {1.5f}});
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_TRUE(cases[0].warnings.empty());
    ASSERT_EQ(cases[1].warnings.size(), 1u);
    EXPECT_EQ(cases[1].warnings[0].identifier, "korvan:inference:InputNaN");
    // Messages count cases from 1, so cases[1] is called case 2.
    EXPECT_EQ(cases[1].warnings[0].message, "case 2: input \"x\" is NaN, so the case's outputs are NaN");
    EXPECT_TRUE(std::isnan(cases[1].outputs[0]));
    EXPECT_TRUE(cases[1].aggregated.empty());  // a NaN input is not aggregated
    // 1.5 is outside [0, 1]: both functions give 0 there, so no rule fires either.
    ASSERT_EQ(cases[2].warnings.size(), 2u);
    // The order is part of the expectation: the input's warning comes first, then the one about
    // the output.
    EXPECT_EQ(cases[2].warnings[0].message,
              "case 3: input \"x\" = 1.5 is outside its range [0, 1]; evaluated as given");
    EXPECT_EQ(cases[2].warnings[1].identifier, "korvan:inference:NoRuleFired");
    EXPECT_EQ(cases[2].warnings[1].message,
              "case 3: no rule fired for output \"y\" (its aggregated set is 0 everywhere), so it is NaN");
    // Unlike the NaN case, this one runs through all stages: its strengths and its aggregated set
    // are there, all zero, and only the output has no value.
    EXPECT_TRUE(sameBits({0.0f, 0.0f}, cases[2].implication.strengths));
    EXPECT_TRUE(std::isnan(cases[2].outputs[0]));
    ASSERT_EQ(cases[2].aggregated.size(), 1u);
    EXPECT_TRUE(sameBits({0.0f, 0.0f, 0.0f}, cases[2].aggregated[0]));

    // With a fallback the unfired output takes that value in place of NaN, and the NoRuleFired
    // warning goes away too.
    system.outputs[0].fallback = 0.5f;
    const std::vector<CrispCase> withDefault = evaluate(system, {{1.5f}});
    EXPECT_TRUE(sameBits({0.5f}, withDefault[0].outputs));
    EXPECT_EQ(withDefault[0].warnings.size(), 1u);  // the range only
}

// The grades are still 0.75 and 0.25, but the weight scales both strengths to 0. The implied sets
// are then 0 throughout, and without a fallback the output is NaN, as if no function had matched.
TEST_F(CrispEvaluation, ZeroWeightsFireNothing) {
    SystemSpec system = systemOf(kWorked);
    for (korvan::frontend::RuleSpec& rule : system.rules) rule.weight = 0.0f;
    const std::vector<CrispCase> cases = evaluate(system, {{0.25f}});
    EXPECT_TRUE(sameBits({0.0f, 0.0f}, cases[0].implication.strengths));
    EXPECT_TRUE(std::isnan(cases[0].outputs[0]));
}

TEST_F(CrispEvaluation, ManyCasesInSeveralBatchesGiveEachCasesOwnResult) {
    const SystemSpec system = systemOf(kWorked);
    std::vector<std::vector<float>> values;
    // The inputs repeat with period 101, so neighbouring cases differ. Case index 1023 gets 0.13
    // and 1024 gets 0.14; a result stored one place off would show.
    for (int c = 0; c < 2500; ++c) values.push_back({static_cast<float>(c % 101) / 100.0f});
    const std::vector<CrispCase> all = evaluate(system, values);
    // The first and last cases, and the two on either side of a multiple of 1024.
    for (const size_t c : {size_t{0}, size_t{1023}, size_t{1024}, size_t{2499}}) {
        SCOPED_TRACE(c);
        const std::vector<CrispCase> alone = evaluate(system, {values[c]});
        // The number is the position in the full list, counted from 1. It does not restart inside
        // the list, and it is the one thing that differs from the case evaluated alone.
        EXPECT_EQ(all[c].number, static_cast<int32_t>(c + 1));
        EXPECT_TRUE(sameBits(alone[0].implication.strengths, all[c].implication.strengths));
        EXPECT_TRUE(sameBits(alone[0].outputs, all[c].outputs));
    }
}

// The bad shape is the second function of the second input, so an index stuck at 0 or a mix-up of
// input and function would give the wrong place. Its parameters [5, 0, 10] put the left foot to
// the right of the peak.
TEST_F(CrispEvaluation, AnInputShapeTheModuleRefusesIsNamedByItsPlace) {
    const SystemSpec system = systemOf(R"({
      "inputs": [
        {"name": "a", "range": [0, 10], "mfs": [{"name": "fine", "type": "trimf", "params": [0, 5, 10]}]},
        {"name": "b", "range": [0, 10], "mfs": [
          {"name": "fine", "type": "trimf", "params": [0, 5, 10]}, {"name": "bad", "type": "trimf", "params": [5, 0, 10]}]}],
      "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "one", "type": "trimf", "params": [0, 1, 1]}]}],
      "rules": [{"if": [1, 1], "then": [1]}]})");
    try {
        evaluate(system, {{1, 2}, {3, 4}});
        ADD_FAILURE() << "no error";
    } catch (const korvan::frontend::CrispCaseError& raised) {
        // The shape is wrong for both cases alike; the error is reported at the first of them.
        EXPECT_EQ(raised.caseNumber(), 1);
        EXPECT_EQ(raised.record().identifier, "sorvel:general:errTrimf_InvalidParamA");
        // rfind with position 0 tests for a prefix. The place is pinned, with indices counted from
        // 0, while the module's own text after it is left open.
        EXPECT_EQ(raised.record().message.rfind("inputs[1].mfs[1] (\"bad\" of input \"b\"): ", 0), 0u)
            << raised.record().message;
    }
}

// A raise in case 3 of 4 (its defuzzification, every case fires): the cases before it are complete, case 3
// keeps what it had (its input's warning), case 4 is untouched.
TEST_F(CrispEvaluation, ARaiseLeavesTheCasesBeforeItCompleteAndTheFailedOneAsFarAsItCame) {
    // With one output, the defuzzifier is called once per case and in case order, so the third
    // call belongs to case 3. The function holds this counter by reference and is unregistered
    // before the counter goes out of scope.
    int calls = 0;
    korvan::registerHostFunction("thirdCallFails", [&calls](int32_t, std::span<const HostArray> inputs) {
        if (++calls == 3) throw korvan::FunctionError{"test:crisp:Third", {}};
        std::vector<korvan::Value> result;
        // Returns the first sample point of the output. That is 0 for the range [0, 1], hence the
        // output 0 expected of case 1.
        result.push_back(korvan::makeDoubleScalar(static_cast<double>(korvan::toFloats(inputs[0]).at(0))));
        return result;
    });
    // The trapezoid is 1 from -50 to 50, so all four inputs fire the rule, while 12 and 30 still
    // lie outside the range [0, 10] and draw a warning.
    const SystemSpec system = systemOf(R"({
      "defuzzification": "thirdCallFails",
      "inputs": [{"name": "a", "range": [0, 10], "mfs": [{"name": "all", "type": "trapmf", "params": [-99, -50, 50, 99]}]}],
      "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "one", "type": "trimf", "params": [0, 1, 1]}]}],
      "rules": [{"if": [1], "then": [1]}]})");
    // Held by the test and filled in place, so that what was reached before the raise can still be
    // read after the catch.
    std::vector<CrispCase> cases = korvan::frontend::crispCases({{5}, {12}, {30}, {7}});
    try {
        korvan::frontend::evaluateCrispCases(*module_, system, cases);
        ADD_FAILURE() << "no error";
    } catch (const korvan::frontend::CrispCaseError& raised) {
        EXPECT_EQ(raised.caseNumber(), 3);
        EXPECT_EQ(raised.record().identifier, "test:crisp:Third");
    }
    korvan::unregisterHostFunction("thirdCallFails");
    EXPECT_EQ(bitsOf(cases[0].outputs), bitsOf(std::vector<float>{0.0f}));
    ASSERT_EQ(cases[1].outputs.size(), 1u);
    // Case 2 is complete in both respects: it has its output and also the warning for 12.
    EXPECT_EQ(cases[1].warnings.at(0).identifier, "korvan:inference:InputOutOfRange");
    // The warning for 30 was recorded before the defuzzifier was called, so the raise does not
    // take it away.
    ASSERT_EQ(cases[2].warnings.size(), 1u);
    EXPECT_EQ(cases[2].warnings[0].message.rfind("case 3: input \"a\" = 30 is outside", 0), 0u);
    EXPECT_TRUE(cases[3].outputs.empty() && cases[3].warnings.empty());
}

}  // namespace
