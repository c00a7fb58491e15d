// The readable table: numbers rounded with --decimals or shortest, sample points without float noise yet
// never alike, the rules of firing strength 0 hidden and counted, crisp cases as a summary line or with
// their sets, and each case written by itself.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>

#include <korvan/frontend/readableTable.h>
#include <korvan/frontend/systemRecord.h>

namespace {

using korvan::frontend::CaseResult;
using korvan::frontend::CrispCase;
using korvan::frontend::SystemSpec;
using korvan::frontend::TableOptions;
using Json = nlohmann::ordered_json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The fields in order: show the sets of a crisp case, show the rules of strength 0 too, and the
// number of decimals. Leaving the last one empty asks for the shortest text that reads back as the
// same float.
TableOptions rounded(int32_t decimals) { return TableOptions{false, false, decimals}; }

TEST(ReadableNumber, IsShortestExactOrRoundedToTheDecimalsAsked) {
    struct Case {
        float number;
        TableOptions options;
        const char* text;
    };
    // A tie goes to the even digit, which is down for 0.125 (0.12) and away from zero for -2.75
    // (-2.8). Both floats are exact, so these are true ties. Asked decimals are padded with zeros,
    // a small number may round to 0.000, and a huge one is written out in full without an
    // exponent. NaN and the infinities ignore the decimals.
    const Case cases[] = {
        {0.35f, {}, "0.35"},
        {0x1.555556p-2f, {}, "0.33333334"},
        {-0.0f, {}, "-0.0"},
        {1690.9697f, rounded(2), "1690.97"},
        {1690.9697f, rounded(0), "1691"},
        {9.332231e-06f, rounded(3), "0.000"},
        {0.125f, rounded(5), "0.12500"},
        {0.125f, rounded(2), "0.12"},  // a tie, to even
        {-2.75f, rounded(1), "-2.8"},
        {3e38f, rounded(0), "300000000549775575777803994281145270272"},
        {kNaN, rounded(2), "NaN"},
        {kInf, rounded(2), "Inf"},
        {-kInf, {}, "-Inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(korvan::frontend::readableNumber(c.number, c.options), c.text);
    }
}

TEST(SamplePointText, DropsFloatNoiseWithinAThousandthOfTheSpacing) {
    struct Case {
        float x;
        double spacing;
        TableOptions options;
        const char* text;
    };
    // The error allowed is the spacing divided by 1000. At a spacing of 1/6 that is about 0.00017,
    // so 0.1667 will do for 0.16666667 but 0.167 would not. At a spacing of 30 it is 0.03, and
    // 1690.0001 becomes 1690. With no usable spacing the shortest exact text is shown, and
    // decimals that were asked for win over the spacing.
    const Case cases[] = {
        {0x1.ccccdp-1f, 0.1, {}, "0.9"},   // the float nearest 0.9
        {0x1.cccccep-1f, 0.1, {}, "0.9"},  // 0.90000004, as a grid of step 0.1 computes it
        {0x1.555556p-3f, 1.0 / 6.0, {}, "0.1667"},
        {0.5f, 1.0 / 6.0, {}, "0.5"},
        {1690.0001f, 30.0, {}, "1690"},
        {-0.45000002f, 0.05, {}, "-0.45"},
        {0x1.cccccep-1f, 0.0, {}, "0.90000004"},    // one sample: nothing to round to
        {0x1.cccccep-1f, 1e-12, {}, "0.90000004"},  // finer than 9 decimals
        {0x1.cccccep-1f, 0.1, rounded(3), "0.900"},
        {kNaN, 0.1, {}, "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(korvan::frontend::samplePointText(c.x, c.spacing, c.options), c.text);
    }
}

SystemSpec systemOf(const std::string& text) { return korvan::frontend::parseSystem(Json::parse(text)); }

// The bounds are passed as text so that 0.1 or 1e-6 reaches the parser as written. The one
// function and the one rule are there only to make the system complete.
std::string gridSystem(const std::string& low, const std::string& high, int32_t samples) {
    return R"({"samples": )" + std::to_string(samples) + R"(, "outputs": [{"name": "y", "range": [)" + low + ", " +
           high + R"(], "mfs": [{"name": "a", "type": "trimf", "params": [0, 0, 1]}]}], "rules": [{"then": [1]}]})";
}

// On real grids every shown point is within a thousandth of the spacing of the point it stands for, so
// neighbouring points never read alike.
TEST(SamplePointText, EveryPointOfAGridIsCloseAndDistinct) {
    // The grids mix steps that floats cannot hold exactly, such as 0.1 and 1/6, with large,
    // negative and very small ranges. The last has a spacing of about 8.3e-8, so it allows an
    // error of only about 8.3e-11.
    const std::tuple<const char*, const char*, int32_t> grids[] = {
        {"0", "1", 11},     {"0", "1", 7},     {"-1", "11", 9},  {"0", "3000", 101},
        {"0.1", "0.7", 61}, {"-5", "5", 1001}, {"0", "1e-6", 13}};
    for (const auto& [low, high, samples] : grids) {
        SCOPED_TRACE(std::string(low) + " " + high + " " + std::to_string(samples));
        const SystemSpec system = systemOf(gridSystem(low, high, samples));
        const std::vector<float> points = korvan::frontend::samplePoints(system)[0];
        // The bounds are widened before the subtraction, so the difference is not rounded to
        // single. There is one gap fewer than there are samples: 11 points from 0 to 1 lie 0.1
        // apart. Every grid above has at least 7 samples, so the divisor is never zero.
        const double spacing =
            (static_cast<double>(system.outputs[0].high) - static_cast<double>(system.outputs[0].low)) / (samples - 1);
        std::string previous;
        for (const float x : points) {
            const std::string text = korvan::frontend::samplePointText(x, spacing, {});
            // The text is read back as a double and compared with the exact value of the float, so
            // the noise that was dropped counts as error too.
            EXPECT_LE(std::fabs(std::stod(text) - static_cast<double>(x)), spacing / 1000.0) << text;
            // Comparing neighbours is enough: points further apart cannot share a text when each
            // text lies within a thousandth of the spacing of its own point. The first point is
            // compared with an empty string.
            EXPECT_NE(text, previous);
            previous = text;
        }
    }
}

// Two outputs, three rules: "warm" has no set for "fan".
constexpr const char* kSystem = R"({
  "samples": 3,
  "inputs": [{"name": "t", "range": [0, 10], "mfs": [{"name": "any", "type": "trimf", "params": [0, 5, 10]}]}],
  "outputs": [
    {"name": "valve", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 1]},
                                                {"name": "high", "type": "trimf", "params": [0, 1, 1]}]},
    {"name": "fan", "range": [0, 100], "mfs": [{"name": "on", "type": "trimf", "params": [0, 100, 100]}]}],
  "rules": [{"name": "cold", "then": {"valve": "high", "fan": "on"}},
            {"name": "mild", "then": {"valve": "low", "fan": "not on"}},
            {"name": "warm", "then": {"valve": "low"}}]
})";

// Implied sets laid out as the module returns them: column o * numRules + r, 3 samples each.
CaseResult caseOf(int32_t number, std::vector<float> strengths, std::vector<float> implied) {
    return CaseResult{number, std::move(strengths), std::move(implied), {}};
}

std::string tableOf(const TableOptions& options, const SystemSpec& system, const CaseResult& result) {
    std::ostringstream out;
    korvan::frontend::writeTableCase(out, options, system, korvan::frontend::samplePoints(system), result);
    return out.str();
}

// Two outputs times three rules times three samples make 18 numbers. Sample s of output o and rule
// r is at (o * 3 + r) * 3 + s, so the set of "cold" for "fan" starts at 9 and its middle sample,
// 0.125, is at 10. The columns of "mild" are all zero, and so is that of "warm" for "fan", which
// has no set there.
const std::vector<float> kImplied = {0, 0.25f, 0.5f, 0, 0, 0, 0.125f, 0.0625f, 0, 0, 0.125f, 0.5f, 0, 0, 0, 0, 0, 0};

TEST(ReadableTable, HidesTheRulesOfStrengthZeroAndSaysHowMany) {
    const SystemSpec system = systemOf(kSystem);
    // "mild" fires at negative zero, which must count as zero and be hidden. "warm" is shown for
    // its strength even in the table of "fan", where it has no set and its heading is a dash.
    const CaseResult result = caseOf(4, {0.5f, -0.0f, 0.125f}, kImplied);
    EXPECT_EQ(tableOf({}, system, result),
              "case 4: implication min, firing strengths cold = 0.5, warm = 0.125\n"
              "1 of 3 rules has firing strength 0 and is not shown (--all-rules shows them)\n"
              "\n"
              "output valve [0, 1]\n"
              "    rule:  cold    warm\n"
              "valve is:  high     low\n"
              "        0     0   0.125\n"
              "      0.5  0.25  0.0625\n"
              "        1   0.5       0\n"
              "\n"
              "output fan [0, 100]\n"
              "  rule:   cold  warm\n"
              "fan is:     on     -\n"
              "      0      0     0\n"
              "     50  0.125     0\n"
              "    100    0.5     0\n");
    const std::string all = tableOf(TableOptions{false, true, {}}, system, result);
    // With every rule shown there is nothing to count, so the note has to go, and "mild" returns
    // to its place between the other two.
    EXPECT_EQ(all.find("not shown"), std::string::npos) << all;
    EXPECT_NE(all.find("rule:  cold  mild    warm\n"), std::string::npos) << all;
}

TEST(ReadableTable, NaNStrengthsAreShownAndEveryRuleMayBeHidden) {
    const SystemSpec system = systemOf(kSystem);
    // NaN is not equal to zero, so its rule must stay visible: it marks a case that went wrong.
    // The other two are hidden, which also tests the plural wording of the note.
    const std::string nan = tableOf({}, system, caseOf(1, {kNaN, 0, 0}, kImplied));
    EXPECT_NE(nan.find("2 of 3 rules have firing strength 0 and are not shown"), std::string::npos) << nan;
    EXPECT_NE(nan.find("    rule:  cold\n"), std::string::npos) << nan;
    const std::string none = tableOf({}, system, caseOf(1, {0, 0, 0}, kImplied));
    EXPECT_NE(none.find("3 of 3 rules have firing strength 0"), std::string::npos) << none;
    // With all rules hidden the table keeps its headings and its sample points and has no rule
    // columns, so code that sizes the columns must cope with having none.
    EXPECT_NE(none.find("output fan [0, 100]\n  rule:\nfan is:\n      0\n     50\n    100\n"), std::string::npos)
        << none;
}

TEST(ReadableTable, DecimalsRoundEveryNumberOfTheTable) {
    const SystemSpec system = systemOf(kSystem);
    // The rounding reaches the strengths, the range in the heading, the sample points and the sets
    // alike: 0.125 becomes 0.12, 0.0625 becomes 0.06 and the point 50 becomes 50.00.
    const std::string table = tableOf(rounded(2), system, caseOf(1, {0.5f, 0, 0.125f}, kImplied));
    EXPECT_NE(table.find("firing strengths cold = 0.50, warm = 0.12\n"), std::string::npos) << table;
    EXPECT_NE(table.find("output valve [0.00, 1.00]\n"), std::string::npos) << table;
    EXPECT_NE(table.find("     0.50  0.25  0.06\n"), std::string::npos) << table;
    EXPECT_NE(table.find("  50.00  0.12  0.00\n"), std::string::npos) << table;
}

// A case's columns are as wide as that case needs, so a case printed alone reads as among others.
TEST(ReadableTable, EachCaseIsWrittenByItself) {
    const SystemSpec system = systemOf(kSystem);
    const CaseResult narrow = caseOf(2, {1, 1, 1}, std::vector<float>(18, 1.0f));
    // One third as a float needs ten characters, 0.33333334, which forces wide columns; the ones
    // of the other case need a single digit.
    const CaseResult wide = caseOf(1, {0x1.555556p-2f, 1, 1}, std::vector<float>(18, 0x1.555556p-2f));
    const std::string alone = tableOf({}, system, narrow);
    const std::string afterWide = tableOf({}, system, wide) + tableOf({}, system, narrow);
    // The end of the joined text must equal the case printed alone. A width remembered from the
    // wide case would add spaces and break this.
    EXPECT_EQ(afterWide.substr(afterWide.size() - alone.size()), alone);
    EXPECT_NE(alone.find("      0.5     1     1     1\n"), std::string::npos) << alone;
}

CrispCase crispOf(std::vector<float> inputs, std::vector<float> outputs, std::vector<std::vector<float>> aggregated) {
    CrispCase crisp;
    crisp.number = 3;
    crisp.inputs = std::move(inputs);
    // The strengths and implied sets are the same for every crisp case here, with "mild" at zero
    // and thus hidden. What varies is the inputs, the outputs and the aggregated sets.
    crisp.implication = caseOf(3, {0.5f, 0, 0.125f}, kImplied);
    crisp.outputs = std::move(outputs);
    crisp.aggregated = std::move(aggregated);
    return crisp;
}

std::string crispTableOf(const TableOptions& options, const SystemSpec& system, const CrispCase& crisp) {
    std::ostringstream out;
    korvan::frontend::writeCrispTableCase(out, options, system, korvan::frontend::samplePoints(system), crisp);
    return out.str();
}

TEST(ReadableTable, ACrispCaseIsOneLineOrItsSetsWithTheAggregatedOne) {
    const SystemSpec system = systemOf(kSystem);
    // One crisp output and one aggregated set for each output variable. Each aggregated value is
    // the largest in its row of implied sets: for "valve" at 0 that is max(0, 0, 0.125) = 0.125,
    // and at 0.5 it is max(0.25, 0, 0.0625) = 0.25.
    const CrispCase crisp = crispOf({2.5f}, {0.75f, 66.66667f}, {{0.125f, 0.25f, 0.5f}, {0, 0.125f, 0.5f}});
    const std::string summary = "case 3: t = 2.5 -> valve = 0.75, fan = 66.66667\n";
    EXPECT_EQ(crispTableOf({}, system, crisp), summary);
    EXPECT_EQ(crispTableOf(rounded(1), system, crisp), "case 3: t = 2.5 -> valve = 0.8, fan = 66.7\n");
    const std::string sets = crispTableOf(TableOptions{true, false, {}}, system, crisp);
    // rfind with position 0 matches only at the start. The summary must come first, and the line
    // after it does not repeat the case number.
    EXPECT_EQ(sets.rfind(summary + "implication min, firing strengths cold = 0.5, warm = 0.125\n", 0), 0u)
        << sets;
    // The aggregated set is the last column, with its method, max, where the other columns name
    // their sets.
    EXPECT_NE(sets.find("    rule:  cold    warm  aggregated:\n"
                        "valve is:  high     low          max\n"
                        "        0     0   0.125        0.125\n"),
              std::string::npos)
        << sets;
    EXPECT_NE(sets.find("    100    0.5     0          0.5\n"), std::string::npos) << sets;

    // A case with a NaN input is not aggregated: its tables have no such column.
    const CrispCase undefined = crispOf({kNaN}, {kNaN, kNaN}, {});
    const std::string unaggregated = crispTableOf(TableOptions{true, false, {}}, system, undefined);
    EXPECT_EQ(unaggregated.rfind("case 3: t = NaN -> valve = NaN, fan = NaN\n", 0), 0u) << unaggregated;
    EXPECT_EQ(unaggregated.find("aggregated"), std::string::npos) << unaggregated;
}

}  // namespace
