// The warnings of likely mistakes: methods naming host functions unrelated to their role, shapes given
// surplus parameters, and firing strengths given outside [0, 1] or NaN, each with its place.
#include <gtest/gtest.h>
#include <korvan/host.hpp>
#include <nlohmann/json.hpp>

#include <limits>

#include <korvan/frontend/runWarnings.h>

namespace {

using korvan::WarningRecord;
using korvan::frontend::CaseResult;
using korvan::frontend::SystemSpec;
using Json = nlohmann::ordered_json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rules carry no method keys, and the cases expecting no warning rely on this base giving none
// itself. One rule is unnamed and the other named, so messages can be checked with both forms,
// "rule 1" and "rule 2 (\"second\")".
const char* const kSmall = R"({
  "inputs": [{"name": "t", "range": [0, 10], "mfs": [{"name": "any", "type": "trimf", "params": [0, 5, 10]}]}],
  "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 1]}]}],
  "rules": [{"then": [1]}, {"name": "second", "then": [1]}]
})";

// Works on a fresh parse of the base text each time, so one case's key never carries over to the
// next. Indexing a JSON object with an absent key inserts it, which is how a method key gets in.
SystemSpec systemWith(const std::string& key, const Json& value) {
    Json document = Json::parse(kSmall);
    document[key] = value;
    return korvan::frontend::parseSystem(document);
}

std::vector<std::string> identifiersOf(const std::vector<WarningRecord>& warnings) {
    std::vector<std::string> identifiers;
    for (const WarningRecord& warning : warnings) identifiers.push_back(warning.identifier);
    return identifiers;
}

TEST(RunWarnings, AMethodNamingAnUnrelatedHostFunctionIsWarnedOf) {
    // A registered function whose role nothing declares: the table below expects no warning when
    // it serves as implication or as aggregation.
    korvan::registerHostFunction("ownNorm",
                                 [](int32_t, std::span<const HostArray>) { return std::vector<korvan::Value>{}; });
    struct Case {
        const char* key;
        const char* name;
        bool warned;
    };
    // The verdict depends on the pair, not on the name alone: "max" is warned of as implication
    // and andMethod but not as aggregation, and "times" passes for those first two yet is warned
    // of as orMethod.
    const Case cases[] = {
        {"implication", "max", true},       {"implication", "plus", true},        {"implication", "times", false},
        {"implication", "min", false},      {"implication", "ownNorm", false},    {"andMethod", "max", true},
        {"andMethod", "times", false},      {"andMethod", "prod", false},         {"orMethod", "min", true},
        {"orMethod", "times", true},        {"orMethod", "plus", false},          {"orMethod", "probor", false},
        {"aggregation", "plus", true},      {"aggregation", "max", false},        {"aggregation", "ownNorm", false},
        {"defuzzification", "feval", true}, {"defuzzification", "warning", true}, {"defuzzification", "lom", false},
        {"implication", "message", true},   {"andMethod", "minus", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.name);
        const std::vector<WarningRecord> warnings = korvan::frontend::systemWarnings(systemWith(c.key, c.name));
        // Must stop the test on a mismatch, since the checks below index the first warning.
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (!c.warned) continue;
        EXPECT_EQ(warnings[0].identifier, "korvan:run:UnrelatedMethod");
        // Searching backwards from position 0 can match only at the start, so this compares a
        // prefix such as implication: "max" names the host function. The remainder varies with the
        // function and is compared in full once, after the loop.
        EXPECT_EQ(warnings[0].message.rfind(std::string(c.key) + ": \"" + c.name + "\" names the host function", 0), 0u)
            << warnings[0].message;
    }
    korvan::unregisterHostFunction("ownNorm");
    EXPECT_EQ(korvan::frontend::systemWarnings(systemWith("implication", "max"))[0].message,
              "implication: \"max\" names the host function \"max\" (the element-wise larger of two values), which "
              "is not an implication; implications are \"min\", \"prod\" and the host function \"times\"");
}

TEST(RunWarnings, SurplusParametersAreWarnedOfAtTheirPlace) {
    // Four parameters for trimf leave one over, and six for pimf leave two. The two of gaussmf fit
    // exactly, and the host function "times" gets five without a warning. So two warnings come
    // back, in document order, with places counted from 0: mfs[0] of the input and mfs[2] of the
    // output.
    Json document = Json::parse(kSmall);
    document["inputs"][0]["mfs"][0]["params"] = Json::parse("[0, 5, 10, 11]");
    document["outputs"][0]["mfs"] = Json::parse(R"([{"name": "low", "type": "gaussmf", "params": [0.2, 0]},
        {"name": "own", "type": "times", "params": [1, 2, 3, 4, 5]},
        {"name": "wide", "type": "pimf", "params": [0, 0.1, 0.2, 0.3, 0.4, 0.5]}])");
    const std::vector<WarningRecord> warnings =
        korvan::frontend::systemWarnings(korvan::frontend::parseSystem(document));
    ASSERT_EQ(identifiersOf(warnings), (std::vector<std::string>(2, "korvan:run:SurplusParameters")));
    EXPECT_EQ(warnings[0].message,
              "inputs[0].mfs[0].params (\"any\" of input \"t\"): trimf uses 3 parameters, got 4; the rest are ignored");
    EXPECT_EQ(warnings[1].message,
              "outputs[0].mfs[2].params (\"wide\" of output \"y\"): pimf uses 4 parameters, got 6; the rest are "
              "ignored");
    // The evaluation's own warning about redundant parameters counts as a repeat of the one given
    // here; a warning about a NaN input does not.
    EXPECT_TRUE(korvan::frontend::repeatsSystemWarning(
        WarningRecord{"sorvel:general:warnFismf_RedundantParamValues", {}, "Pi-shaped curve membership function"}));
    EXPECT_FALSE(korvan::frontend::repeatsSystemWarning(WarningRecord{"korvan:inference:InputNaN", {}, ""}));
}

CaseResult strengthsCase(int32_t number, std::vector<float> strengths) {
    return CaseResult{number, std::move(strengths), {}, {}};
}

TEST(RunWarnings, StrengthsOutsideTheUnitOrNaNAreWarnedOfOncePerSource) {
    const SystemSpec system = korvan::frontend::parseSystem(Json::parse(kSmall));
    struct Case {
        const char* name;
        std::vector<CaseResult> cases;
        const char* message;  // empty: no warning
    };
    // The bounds are exact, without tolerance: 0x1.000002p0f is the next float above 1 and
    // -0x1p-149f the negative one nearest 0, and both are reported, while -0.0f equals 0 and
    // passes. In "several", 2, NaN and -1 are at fault: the first is described and the other two
    // are only counted, across cases, hence "2 more".
    const Case cases[] = {
        {"inside", {strengthsCase(1, {0, 1}), strengthsCase(2, {-0.0f, 0.5f})}, ""},
        {"above",
         {strengthsCase(1, {1, 0x1.000002p0f})},
         "--cases c.csv: case 1, rule 2 (\"second\"): the firing strength 1.0000001 is outside [0, 1]"},
        {"below",
         {strengthsCase(3, {-0x1p-149f, 0})},
         "--cases c.csv: case 3, rule 1: the firing strength -1e-45 is outside [0, 1]"},
        {"nan",
         {strengthsCase(1, {0.5f, 0.5f}), strengthsCase(2, {kNaN, 0.5f})},
         "--cases c.csv: case 2, rule 1: the firing strength is NaN"},
        {"several",
         {strengthsCase(1, {2, kNaN}), strengthsCase(2, {0.5f, -1})},
         "--cases c.csv: case 1, rule 1: the firing strength 2 is outside [0, 1]; 2 more given are outside [0, 1] "
         "or NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new check for each table entry, because it gathers over all its add calls. The order
        // of adding matters, as the message describes the first fault met, and the second member
        // becomes the message's prefix.
        korvan::frontend::StrengthCheck check{&system, "--cases c.csv"};
        for (const CaseResult& result : c.cases) check.add(result.number, result.strengths);
        const std::vector<WarningRecord> warnings = check.warnings();
        if (*c.message == '\0') {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].identifier, "korvan:run:StrengthOutOfRange");
        EXPECT_EQ(warnings[0].message, c.message);
    }
}

}  // namespace
