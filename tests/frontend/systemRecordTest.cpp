// The record, sample points and strengths that `korvan run` derives from a system file.
#include <gtest/gtest.h>

#include <cstring>

#include <korvan/frontend/systemRecord.h>

#include "codegen/fisRecordLayout.h"
#include "support/testSupport.h"

namespace {

using korvan::Dims;
using korvan::frontend::SystemSpec;
using Json = nlohmann::ordered_json;
using testing_support::sameBits;

// Two outputs with 2 and 3 functions, one input, three rules.
SystemSpec threeRuleSystem() {
    // The first two rules name their functions and the third gives them by number, so both
    // spellings reach one record. The tests below read the result back as signed numbers counted
    // from 1: "not soft" becomes -1, the output that "slow down" leaves out becomes 0, and a rule
    // without a weight or connection gets 1 for each.
    return korvan::frontend::parseSystem(Json::parse(R"({
      "implication": "prod", "samples": 4, "andMethod": "prod",
      "inputs": [{"name": "speed", "range": [0, 100], "mfs": [
        {"name": "slow", "type": "zmf", "params": [10, 40]}, {"name": "fast", "type": "smf", "params": [60, 90]}]}],
      "outputs": [
        {"name": "brake", "range": [0, 1], "mfs": [
          {"name": "soft", "type": "linzmf", "params": [0, 0.5]},
          {"name": "hard", "type": "linsmf", "params": [0.5, 1]}]},
        {"name": "alert", "range": [-3, 3], "mfs": [
          {"name": "calm", "type": "gaussmf", "params": [1, -3]},
          {"name": "tense", "type": "gaussmf", "params": [1, 0]},
          {"name": "alarm", "type": "trapmf", "params": [1, 2, 3, 3, 9]}]}
      ],
      "rules": [
        {"name": "coast", "if": {"speed": "slow"}, "then": {"brake": "soft", "alert": "calm"}},
        {"name": "slow down", "if": {"speed": "fast"}, "then": {"brake": "not soft"}, "weight": 0.5},
        {"if": [-2], "connection": "or", "then": [2, 3]}
      ]
    })"));
}

// The handle comes from record.get() and nothing here releases it, so callers keep the record in a
// local while they use the field.
HostArray field(const korvan::Value& record, const char* name) {
    HostArray value = korvan::fieldOf(record.get(), 0, name);
    // A fatal assertion needs a void function, so a missing field is reported by name and the test
    // goes on.
    EXPECT_NE(value, nullptr) << name;
    return value;
}

// Flattens the array to its values in storage order. The shape is lost, so tests that care about
// it compare dimsOf separately.
std::vector<int32_t> int32s(HostArray value) {
    // The cast below fixes the element type without looking at the array, which is why the class
    // is compared first.
    EXPECT_EQ(korvan::classOf(value), KORVAN_CLASS_INT32);
    const auto* data = static_cast<const int32_t*>(korvan::dataOf(value));
    return std::vector<int32_t>(data, data + korvan::numel(value));
}

// Text is one row of uint8. Its length is taken from numel, so no terminating zero is expected or
// needed.
std::string bytes(HostArray value) {
    EXPECT_EQ(korvan::classOf(value), KORVAN_CLASS_UINT8);
    EXPECT_EQ(korvan::dimsOf(value)[0], 1);
    const auto* data = static_cast<const char*>(korvan::dataOf(value));
    return std::string(data, data + korvan::numel(value));
}

// Takes the expected dims as well as the class, because the flat values alone can't tell a 3 by 2
// matrix from a 2 by 3 one.
std::vector<float> singles(HostArray value, const Dims& dims) {
    EXPECT_EQ(korvan::classOf(value), KORVAN_CLASS_SINGLE);
    EXPECT_EQ(korvan::dimsOf(value), dims);
    return korvan::toFloats(value);
}

// The points in their documented order: step = (high - low) / (n - 1), low + s * step, high last.
std::vector<float> expectedPoints(float low, float high, int32_t n) {
    // Needs n of at least 2, since the step divides by n - 1. The case of a single sample is
    // checked with a literal instead.
    std::vector<float> points;
    // The volatile locals make each intermediate result a stored float. Without them a compiler
    // may fuse the multiplication and addition or keep extra precision, and the last bit could
    // differ from the points under test.
    volatile float width = high - low;
    volatile float step = width / static_cast<float>(n - 1);
    for (int32_t s = 0; s < n - 1; ++s) {
        volatile float offset = static_cast<float>(s) * step;
        points.push_back(low + offset);
    }
    points.push_back(high);
    return points;
}

TEST(SystemRecord, SamplePointsSpreadInTheirDocumentedOrder) {
    SystemSpec system = threeRuleSystem();
    // The bounds are replaced by 0.2 and 0.9, which have no exact float form, so that rounding
    // shows. The range [0, 1] from the fixture would make a weaker check.
    system.outputs[0].low = 0.2f;
    system.outputs[0].high = 0.9f;
    system.numSamples = 10;
    const korvan::frontend::SamplePoints points = korvan::frontend::samplePoints(system);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(sameBits(expectedPoints(0.2f, 0.9f, 10), points[0]));
    EXPECT_TRUE(sameBits(expectedPoints(-3.0f, 3.0f, 10), points[1]));
    // 0.2 + 9 * step rounds to 0x1.cccccap-1, below 0.9: the last point is the range's end itself.
    EXPECT_TRUE(sameBits(0x1.ccccccp-1f, points[0].back()));
    // Repeats the arithmetic for the last index, 9 = 10 - 1, to prove that these bounds do
    // separate the two ways: low + 9 * step falls one unit in the last place short of high. If
    // this stopped holding, the check of back() above would no longer tell them apart.
    volatile float step = (0.9f - 0.2f) / 9.0f;
    volatile float reach = 9.0f * step;
    EXPECT_TRUE(sameBits(0x1.cccccap-1f, 0.2f + reach));

    // With 7 samples the step is 6 / 6 = 1, so the expected points are exact and can be written
    // out.
    system.numSamples = 7;
    EXPECT_TRUE(sameBits({-3.0f, -2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f}, korvan::frontend::samplePoints(system)[1]));
    // One sample leaves no interval to divide (n - 1 is 0). The expected point is then the low
    // end, not the high one.
    system.numSamples = 1;
    EXPECT_TRUE(sameBits({-3.0f}, korvan::frontend::samplePoints(system)[1]));
}

TEST(SystemRecord, TheRecordHasTheTwentyNineFieldsInOrder) {
    const SystemSpec system = threeRuleSystem();
    const korvan::Value fis = korvan::frontend::buildFisRecord(system, korvan::frontend::samplePoints(system));
    EXPECT_EQ(korvan::classOf(fis.get()), KORVAN_CLASS_STRUCT);
    EXPECT_EQ(korvan::dimsOf(fis.get()), (Dims{1, 1}));
    // Comparing whole vectors catches a missing, extra or swapped name alike; the expected names
    // come from the layout table shared with the code generator.
    EXPECT_EQ(korvan::fieldNames(fis.get()),
              std::vector<std::string>(kFisRecordFieldNames.begin(), kFisRecordFieldNames.end()));
}

TEST(SystemRecord, NamesCountsTotalsAndSizes) {
    const SystemSpec system = threeRuleSystem();
    const korvan::Value fis = korvan::frontend::buildFisRecord(system, korvan::frontend::samplePoints(system));
    // The system text sets andMethod and implication but neither type, orMethod nor defuzzMethod,
    // so "mamdani", "max" and "centroid" here are defaults.
    EXPECT_EQ(bytes(field(fis, "type")), "mamdani");
    EXPECT_EQ(bytes(field(fis, "andMethod")), "prod");
    EXPECT_EQ(bytes(field(fis, "orMethod")), "max");
    EXPECT_EQ(bytes(field(fis, "impMethod")), "prod");
    EXPECT_EQ(bytes(field(fis, "defuzzMethod")), "centroid");
    // int32s drops the shape, so the scalars are checked for being 1 by 1 before their values are
    // compared.
    for (const char* count : {"numSamples", "numInputs", "numOutputs", "numRules", "inputSorvelSetType"})
        EXPECT_EQ(korvan::dimsOf(field(fis, count)), (Dims{1, 1})) << count;
    EXPECT_EQ(int32s(field(fis, "numSamples")), std::vector<int32_t>{4});
    EXPECT_EQ(int32s(field(fis, "numInputs")), std::vector<int32_t>{1});
    EXPECT_EQ(int32s(field(fis, "numOutputs")), std::vector<int32_t>{2});
    EXPECT_EQ(int32s(field(fis, "numRules")), std::vector<int32_t>{3});
    EXPECT_EQ(int32s(field(fis, "numInputMFs")), std::vector<int32_t>{2});
    // The cumulative counts are offsets: how many functions come before each variable's first.
    // Outputs with 2 and 3 functions give 0 and 2, and the total of 5 does not appear.
    EXPECT_EQ(int32s(field(fis, "numCumInputMFs")), std::vector<int32_t>{0});
    EXPECT_EQ(int32s(field(fis, "numOutputMFs")), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(int32s(field(fis, "numCumOutputMFs")), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(korvan::dimsOf(field(fis, "numOutputMFs")), (Dims{1, 2}));
    // The sizes follow from 4 samples, 3 rules, 2 outputs and 1 input: orrSize is samples by rules
    // times outputs (4, 3 * 2 = 6), aggSize samples by outputs, irrSize rules by inputs, and
    // sumSize one row with a column per output.
    EXPECT_EQ(int32s(field(fis, "orrSize")), (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(int32s(field(fis, "aggSize")), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(int32s(field(fis, "irrSize")), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(int32s(field(fis, "rfsSize")), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(int32s(field(fis, "sumSize")), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(int32s(field(fis, "inputSorvelSetType")), std::vector<int32_t>{1});
}

TEST(SystemRecord, MatricesAreColumnMajorWithRulesAsRows) {
    const SystemSpec system = threeRuleSystem();
    const korvan::frontend::SamplePoints points = korvan::frontend::samplePoints(system);
    const korvan::Value fis = korvan::frontend::buildFisRecord(system, points);
    // Column-major order puts both lows before both highs: 0 and -3, then 1 and 3.
    EXPECT_TRUE(sameBits({0.0f, -3.0f, 1.0f, 3.0f}, singles(field(fis, "outputRange"), {2, 2})));
    EXPECT_TRUE(sameBits({0.0f, 100.0f}, singles(field(fis, "inputRange"), {1, 2})));
    // The first three values are the brake column, rule by rule, and the next three the alert
    // column. A row-major matrix would start 1, 1, -1.
    EXPECT_TRUE(sameBits({1.0f, -1.0f, 2.0f, 1.0f, 0.0f, 3.0f}, singles(field(fis, "consequent"), {3, 2})));
    // The -2 given by number in the third rule arrives unchanged, next to the 1 and 2 looked up
    // from "slow" and "fast".
    EXPECT_TRUE(sameBits({1.0f, 2.0f, -2.0f}, singles(field(fis, "antecedent"), {3, 1})));
    EXPECT_TRUE(sameBits({1.0f, 1.0f, 2.0f}, singles(field(fis, "connection"), {3, 1})));
    EXPECT_TRUE(sameBits({1.0f, 0.5f, 1.0f}, singles(field(fis, "weight"), {3, 1})));

    // Outputs are rows and samples are columns, so in storage the two outputs' points for one
    // sample lie side by side.
    std::vector<float> interleaved;
    for (size_t s = 0; s < 4; ++s) {
        interleaved.push_back(points[0][s]);
        interleaved.push_back(points[1][s]);
    }
    EXPECT_TRUE(sameBits(interleaved, singles(field(fis, "outputSamplePoints"), {2, 4})));
    // The sample point matrix built on its own must match the record's field bit for bit, as both
    // are made from the same points.
    const korvan::Value third = korvan::frontend::buildSamplePointMatrix(system, points);
    EXPECT_TRUE(sameBits(interleaved, singles(third.get(), {2, 4})));
    const korvan::Value strengths = korvan::frontend::buildStrengths({0.5f, 0.25f, 1.0f});
    EXPECT_TRUE(sameBits({0.5f, 0.25f, 1.0f}, singles(strengths.get(), {3, 1})));
}

TEST(SystemRecord, VariablesCarryEveryFunctionWithItsLengths) {
    const SystemSpec system = threeRuleSystem();
    const korvan::Value fis = korvan::frontend::buildFisRecord(system, korvan::frontend::samplePoints(system));
    // Variables and functions are nested struct arrays: one element per output, whose mf field
    // holds one element per function. The element index of fieldOf counts from 0, so 1 is "alert".
    HostArray outputs = field(fis, "outputMF");
    EXPECT_EQ(korvan::dimsOf(outputs), (Dims{1, 2}));
    EXPECT_EQ(korvan::fieldNames(outputs), (std::vector<std::string>{"mf", "origNumMF"}));
    EXPECT_EQ(int32s(korvan::fieldOf(outputs, 1, "origNumMF")), std::vector<int32_t>{3});
    HostArray mfs = korvan::fieldOf(outputs, 1, "mf");
    EXPECT_EQ(korvan::dimsOf(mfs), (Dims{1, 3}));
    EXPECT_EQ(korvan::fieldNames(mfs),
              (std::vector<std::string>{"type", "origTypeLength", "params", "origParamLength"}));
    // "alarm" is given five parameters although a trapezoid uses four. The record keeps the
    // surplus 9 and counts it in origParamLength.
    EXPECT_EQ(bytes(korvan::fieldOf(mfs, 2, "type")), "trapmf");
    EXPECT_EQ(int32s(korvan::fieldOf(mfs, 2, "origTypeLength")), std::vector<int32_t>{6});
    EXPECT_TRUE(sameBits({1.0f, 2.0f, 3.0f, 3.0f, 9.0f}, singles(korvan::fieldOf(mfs, 2, "params"), {1, 5})));
    EXPECT_EQ(int32s(korvan::fieldOf(mfs, 2, "origParamLength")), std::vector<int32_t>{5});
    HostArray inputs = field(fis, "inputMF");
    EXPECT_EQ(bytes(korvan::fieldOf(korvan::fieldOf(inputs, 0, "mf"), 1, "type")), "smf");
}

TEST(SystemRecord, ASystemWithoutInputsHasEmptyInputFields) {
    SystemSpec system = threeRuleSystem();
    // Each antecedent has one entry per input, so the rules are emptied together with the inputs
    // to keep the system consistent.
    system.inputs.clear();
    for (korvan::frontend::RuleSpec& rule : system.rules) rule.antecedent.clear();
    const korvan::Value fis = korvan::frontend::buildFisRecord(system, korvan::frontend::samplePoints(system));
    // Empty fields keep their other dimension: no inputs by 2 bounds, 3 rules by no inputs. A
    // plain 0 by 0 array would fail here.
    EXPECT_EQ(korvan::dimsOf(field(fis, "inputRange")), (Dims{0, 2}));
    EXPECT_EQ(korvan::dimsOf(field(fis, "inputMF")), (Dims{1, 0}));
    EXPECT_EQ(korvan::dimsOf(field(fis, "antecedent")), (Dims{3, 0}));
    EXPECT_EQ(korvan::dimsOf(field(fis, "numInputMFs")), (Dims{1, 0}));
    EXPECT_EQ(int32s(field(fis, "irrSize")), (std::vector<int32_t>{3, 0}));
}

TEST(SystemRecord, TheProbeNamesEachFunctionOnceUnderProductWithStrengthOne) {
    // The probe has as many rules as the largest output has functions, here max(2, 3) = 3. Rule r
    // picks function r of each output, so one run covers them all.
    const SystemSpec probe = korvan::frontend::membershipProbe(threeRuleSystem());
    EXPECT_EQ(probe.implication, "prod");
    ASSERT_EQ(probe.rules.size(), 3u);
    EXPECT_EQ(probe.rules[0].consequent, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(probe.rules[1].consequent, (std::vector<float>{2.0f, 2.0f}));
    // "brake" has no third function, so its entry is 0, the same mark as for an output that a rule
    // leaves out.
    EXPECT_EQ(probe.rules[2].consequent, (std::vector<float>{0.0f, 3.0f}));
    EXPECT_EQ(probe.rules[2].antecedent, std::vector<float>{0.0f});
    // The one case gives each of the three rules strength 1. Under the product, 1 * m = m, so the
    // implied sets are the membership values themselves.
    EXPECT_EQ(probe.cases, (std::vector<std::vector<float>>{{1.0f, 1.0f, 1.0f}}));
}

}  // namespace
