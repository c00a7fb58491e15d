// The plot as a document: well-formed XML (checked by libxml2) whatever the names hold, and bounded in
// size and tick count whatever the values, NaN and infinities included; a legend of the rules that fired,
// inside the canvas however many; the aggregated set and the crisp value of a case of crisp inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include <korvan/frontend/svgPlot.h>
#include <korvan/frontend/systemFile.h>
#include "support/testSupport.h"
#include "support/xmlCheck.h"

namespace {

using korvan::frontend::CaseResult;
using korvan::frontend::MembershipCurves;
using korvan::frontend::SystemSpec;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One output with one function and two rules, the first named.
SystemSpec twoRules(int32_t samples) {
    // The count is spliced into JSON text so that the system goes through the real parser. The
    // consequents are function numbers: 1 is "low" and -1 its complement, so the unnamed second
    // rule reads "rule 2 (1): not low" in a legend.
    return korvan::frontend::parseSystem(nlohmann::ordered_json::parse(
        R"({"samples": )" + std::to_string(samples) +
        R"(, "outputs": [{"name": "heat", "range": [0, 10], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 10]}]}],
            "rules": [{"name": "cold", "then": [1]}, {"then": [-1]}]})"));
}

// Owns what renderPlot takes, so a test can still change the system, its names for instance,
// between filling in the values and rendering.
struct Drawn {
    SystemSpec system;
    CaseResult result;
    // Indexed by output, then membership function, then sample.
    MembershipCurves curves;
};

// Every implied value and every point of the membership function is `value(s)`.
template <typename Values>
Drawn drawn(SystemSpec system, std::vector<float> strengths, const Values& value) {
    const size_t samples = static_cast<size_t>(system.numSamples);
    CaseResult result{1, std::move(strengths), {}, {}};
    // The implied sets lie in one flat array, one rule's samples after the other's: with two rules
    // and five samples, rule 2 starts at index 5. `value` is not told the rule, so all rules of a
    // plot share one curve.
    for (size_t column = 0; column < system.rules.size(); ++column) {
        for (size_t s = 0; s < samples; ++s) result.implied.push_back(value(s));
    }
    // Room for one output with one function, which is what twoRules and manyRules declare. A
    // system with more of either would need more curves here.
    MembershipCurves curves(1);
    curves[0].emplace_back();
    for (size_t s = 0; s < samples; ++s) curves[0][0].push_back(value(s));
    // The moves come last because the loops above still read the system's rules.
    return Drawn{std::move(system), std::move(result), std::move(curves)};
}

// Renders without crisp parts, as for a case of bare firing strengths. The sample points are
// worked out from the system again, so its sample count must not change after drawn() has filled
// the values.
std::string render(const Drawn& plot) {
    return korvan::frontend::renderPlot(plot.system, korvan::frontend::samplePoints(plot.system), plot.result,
                                        plot.curves);
}

// One name goes to the output, its function and the first rule, so it passes through the heading
// and the legend. The XML check covers the whole document, while the text check covers the
// heading, which must show the name uncut.
TEST(SvgPlot, EveryNameGivesAWellFormedDocument) {
    std::string accents;
    // Forty characters of two bytes make 80 bytes. A cut between the two bytes of a character
    // would leave invalid UTF-8, which the XML check reports.
    for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";  // é
    // The two letters shift the four-byte characters to offsets 2, 6, 10 and so on, so a cut at a
    // multiple of four bytes falls inside a character.
    std::string fourByte = "ab";
    for (int i = 0; i < 20; ++i) fourByte += "\xF0\x9F\x94\xA5";  // U+1F525
    const struct {
        const char* label;
        // A std::string because one case holds a NUL byte. That byte is appended as a character,
        // since a string built from a literal alone would end at it.
        std::string name;
        // EF BF BD is U+FFFD, the replacement character. A control character that XML 1.0 forbids,
        // or U+FFFE, becomes one of them, while the three bytes of a lone surrogate are no valid
        // UTF-8 and become one each.
        std::string shown;  // how the output's heading shows it
    } cases[] = {
        {"markup", "<a href=\"x\">&amp;</a>", "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;"},
        {"control characters",
         std::string("bell\x07"
                     "esc\x1b"
                     "nul") +
             '\0' + "end",
         "bell\xEF\xBF\xBD"
         "esc\xEF\xBF\xBD"
         "nul\xEF\xBF\xBD"
         "end"},
        {"tab and newline stay", "a\tb\nc", "a\tb\nc"},
        {"U+FFFE and U+FFFF", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "x\xEF\xBF\xBDy\xEF\xBF\xBDz"},
        {"a lone surrogate", "x\xED\xA0\x80y", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},
        {"bytes that are not UTF-8", "x\xFFy\xC3", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
        {"two-byte characters cut in the legend", accents, accents},
        {"four-byte characters cut in the legend", fourByte, fourByte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both strengths are above zero, so both rules get a legend entry and the changed name is
        // drawn there too.
        Drawn plot = drawn(twoRules(5), {0.5f, 1.0f}, [](size_t s) { return 0.25f * static_cast<float>(s); });
        // The names are set after parsing because parseSystem refuses a name that is not valid
        // UTF-8, and the plot has to cope with such names by itself.
        plot.system.outputs[0].name = c.name;
        plot.system.outputs[0].mfs[0].name = c.name;
        plot.system.rules[0].name = c.name;
        const std::string svg = render(plot);
        EXPECT_EQ(testing_support::xmlFaults(svg), "");
        EXPECT_NE(svg.find(">output " + c.shown + "</text>"), std::string::npos) << svg;
    }
}

// "-12.34": a number with two decimals, as coordinates are written.
bool plainNumber(const std::string& token) {
    // Index of the first digit, 1 after a minus sign. rfind with position 0 looks at the start
    // alone and also works on an empty token.
    const size_t digits = token.rfind('-', 0) == 0 ? 1 : 0;
    const size_t point = token.find('.');
    // For "-12.34" digits is 1, point is 3 and the size 6 is point + 3. "nan" fails for want of a
    // point, "1.5" for its single decimal, and ".50" because no digit stands before the point.
    return point != std::string::npos && point > digits && token.size() == point + 3 &&
           token.find_first_not_of("0123456789", digits) == point &&
           token.find_first_not_of("0123456789", point + 1) == std::string::npos;
}

// Every coordinate the document holds: numbers with two decimals, never NaN or an infinity.
void expectPlainCoordinates(const std::string& svg) {
    // Counts the numbers seen, so that a change of attribute spelling cannot make the test pass by
    // finding nothing.
    size_t checked = 0;
    // The leading space keeps " x=" from matching the end of a longer attribute name such as "rx".
    // A points attribute holds many numbers, the others one.
    for (const char* name : {" x=\"", " y=\"", " x1=\"", " y1=\"", " x2=\"", " y2=\"", " points=\""}) {
        const std::string opening(name);
        for (size_t at = svg.find(opening); at != std::string::npos; at = svg.find(opening, at + 1)) {
            const size_t begin = at + opening.size();
            const std::string value = svg.substr(begin, svg.find('"', begin) - begin);
            std::string token;
            // The added space ends the last number, which would otherwise stay unchecked. Two
            // separators in a row give an empty token, and plainNumber refuses that.
            for (const char ch : value + ' ') {
                if (ch != ' ' && ch != ',') {
                    token += ch;
                    continue;
                }
                EXPECT_TRUE(plainNumber(token)) << opening << value;
                token.clear();
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 10u);
}

// The y axis's tick marks: a short line left of the plot area.
size_t yTickCount(const std::string& svg) {
    // The crisp value test puts 5 at x = 320 and 10 at x = 570, which places 0, the left edge, at
    // 70. A tick starting at 65.00 therefore begins five units outside the plot area. Moving the
    // plot area means changing this text too.
    size_t count = 0;
    for (size_t at = svg.find("<line x1=\"65.00\""); at != std::string::npos;
         at = svg.find("<line x1=\"65.00\"", at + 1))
        ++count;
    return count;
}

TEST(SvgPlot, AnyValuesGiveABoundedWellFormedDocument) {
    // The width from -huge to huge overflows a float to infinity, so an axis computed in single
    // precision would have no usable scale.
    constexpr float huge = std::numeric_limits<float>::max();
    const struct {
        const char* label;
        int32_t samples;
        std::vector<float> strengths;
        // A plain function pointer, so the lambdas may capture nothing. `huge` can be used in one
        // because it is a constant.
        float (*value)(size_t);
    } cases[] = {
        {"a strength of -1e30", 11, {-1e30f, 1.0f}, [](size_t s) { return -1e30f * static_cast<float>(s); }},
        {"the whole single range", 11, {huge, -huge}, [](size_t s) { return s % 2 == 0 ? huge : -huge; }},
        {"NaN and infinities",
         11,
         {kNaN, kInf},
         [](size_t s) { return s % 3 == 0 ? kNaN : (s % 3 == 1 ? kInf : -kInf); }},
        {"NaN between finite values", 11, {0.5f, 1.0f}, [](size_t s) { return s % 2 == 0 ? kNaN : 0.5f; }},
        {"tiny differences", 11, {0.5f, 1.0f}, [](size_t s) { return 1.0f + 1e-7f * static_cast<float>(s); }},
        {"a million samples",
         korvan::frontend::kMaxSamples,
         {3e38f, 1.0f},
         [](size_t s) { return static_cast<float>(s % 1000) * 3e35f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases strain the axis in different ways. "NaN and infinities" offers no finite value
        // to scale by, "tiny differences" spans about eight float steps above 1, and the million
        // samples reach 999 * 3e35, just under the largest float, yet must come out in less than
        // 56,000 characters.
        const std::string svg = render(drawn(twoRules(c.samples), c.strengths, c.value));
        EXPECT_EQ(testing_support::xmlFaults(svg), "");
        expectPlainCoordinates(svg);
        // At least two ticks give the axis a readable scale even with no finite value, and the
        // upper limit catches a tick step far too small for the range.
        EXPECT_GE(yTickCount(svg), 2u);
        EXPECT_LE(yTickCount(svg), 11u);
        // Three curves of at most two points per unit of plot width, each point under 16 characters.
        EXPECT_LT(svg.size(), 3u * 1000u * 16u + 8000u);
    }
}

// Few samples are drawn one point each, so the curve is the values themselves.
TEST(SvgPlot, ACurveOfFewSamplesHasAPointPerFiniteSample) {
    // Both strengths are 1, so two rule curves are drawn beside the membership function. Three
    // curves in two pieces each make the six polylines expected below.
    const std::string svg = render(drawn(twoRules(7), {1.0f, 1.0f}, [](size_t s) { return s == 3 ? kNaN : 0.5f; }));
    // The raw string needs the ~ delimiter because the pattern itself contains a closing bracket
    // followed by a quote. The regex is a named object since the iterators keep a pointer to it.
    const std::regex polyline(R"~(<polyline [^>]*points="([^"]*)")~");
    std::vector<size_t> pointCounts;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), polyline); it != std::sregex_iterator(); ++it) {
        const std::string points = (*it)[1].str();
        // A point is written as "x,y", so the commas count the points.
        pointCounts.push_back(static_cast<size_t>(std::count(points.begin(), points.end(), ',')));
    }
    // Each of the three curves breaks at the NaN: samples 0-2 and 4-6.
    EXPECT_EQ(pointCounts, (std::vector<size_t>(6, 3)));
}

// The search resumes one character after the last match, so overlapping matches count as well.
size_t occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// n rules with a set each, every one of strength 1 unless said otherwise.
SystemSpec manyRules(size_t n) {
    // The rules are named r1 to rn and all point at "low". The comma goes before each rule but the
    // first, since JSON allows none at the end.
    std::string rules;
    for (size_t r = 0; r < n; ++r)
        rules += std::string(r == 0 ? "" : ", ") + R"({"name": "r)" + std::to_string(r + 1) + R"(", "then": [1]})";
    // Unlike twoRules this system has an input, "t", which the crisp plot needs for its line of
    // input values.
    return korvan::frontend::parseSystem(nlohmann::ordered_json::parse(
        R"({"samples": 5, "inputs": [{"name": "t", "range": [0, 3], "mfs": [{"name": "m", "type": "trimf", "params": [0, 1, 2]}]}],
            "outputs": [{"name": "heat", "range": [0, 10], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 10]}]}],
            "rules": [)" +
        rules + "]}"));
}

// Reads the number after ` name="`; the 3 covers the space, the equals sign and the opening quote,
// and stod stops at the closing one. A missing attribute gives NaN, which fails the order
// comparisons of the callers.
double attribute(const std::string& element, const std::string& name) {
    const size_t at = element.find(" " + name + "=\"");
    return at == std::string::npos ? std::nan("") : std::stod(element.substr(at + name.size() + 3));
}

// The texts of legend `id` with their positions.
struct Placed {
    double x;
    double y;
    // As it stands in the document, with any escapes left in.
    std::string text;
};
std::vector<Placed> legendTexts(const std::string& svg, const std::string& id) {
    // The legend is taken to end at the first closing group tag, so a group nested inside it would
    // cut the list short. The texts come back in document order, which callers compare against.
    const size_t begin = svg.find("<g id=\"" + id + "\">");
    const std::string legend = svg.substr(begin, svg.find("</g>", begin) - begin);
    const std::regex text(R"~((<text [^>]*>)([^<]*)</text>)~");
    std::vector<Placed> found;
    for (auto it = std::sregex_iterator(legend.begin(), legend.end(), text); it != std::sregex_iterator(); ++it)
        found.push_back({attribute((*it)[1].str(), "x"), attribute((*it)[1].str(), "y"), (*it)[2].str()});
    return found;
}

std::vector<std::string> ruleCurveStrokes(const std::string& svg) {
    // A stroke width of 2 tells rule curves from the other polylines. The capture takes colour,
    // width and any dash pattern, so two rules may share a colour and still differ. A curve broken
    // by a NaN would be listed once per piece, which is why callers draw a constant 0.5.
    const std::regex polyline(
        R"~(<polyline fill="none" (stroke="#[0-9a-f]{6}" stroke-width="2"[^ ]*(?: stroke-dasharray="[^"]*")?))~");
    std::vector<std::string> strokes;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), polyline); it != std::sregex_iterator(); ++it)
        strokes.push_back((*it)[1].str());
    return strokes;
}

TEST(SvgPlot, TheLegendNamesOnlyTheRulesThatFiredAndCountsTheOthers) {
    const struct {
        const char* label;
        // A strength is hidden when it equals zero, and -0.0 does. NaN does not, so its rule must
        // stay visible; a test for "greater than zero" would lose it.
        std::vector<float> strengths;
        std::vector<std::string> named;
        const char* hidden;  // the legend's last line, "" when every rule fired
    } cases[] = {
        {"one of two fired", {0.5f, 0.0f}, {"cold (0.5): low"}, "1 rule with zero strength not shown"},
        {"none fired", {0.0f, 0.0f}, {}, "2 rules with zero strength not shown"},
        {"negative zero is zero", {-0.0f, 1.0f}, {"rule 2 (1): not low"}, "1 rule with zero strength not shown"},
        {"NaN is not zero", {kNaN, 1.0f}, {"cold (NaN): low", "rule 2 (1): not low"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string svg = render(drawn(twoRules(5), c.strengths, [](size_t) { return 0.5f; }));
        std::vector<std::string> texts;
        for (const Placed& placed : legendTexts(svg, "legend-1")) texts.push_back(placed.text);
        // The order matters: heading, fired rules in rule order, the entry for the membership
        // functions, then the count of hidden rules if there are any.
        std::vector<std::string> expected{"rules (firing strength)"};
        expected.insert(expected.end(), c.named.begin(), c.named.end());
        expected.push_back("membership functions");
        if (*c.hidden) expected.push_back(c.hidden);
        EXPECT_EQ(texts, expected);
        // The curves drawn must match the entries listed, so a hidden rule leaves no line without
        // a name.
        EXPECT_EQ(ruleCurveStrokes(svg).size(), c.named.size());
    }
}

// The legend estimates its text at 7.5 units a character (the font's widest are narrower); the browser
// test measures the real text.
TEST(SvgPlot, ManyFiringRulesWrapIntoColumnsInsideAGrownCanvas) {
    // The legend holds n rules and one entry for the membership functions. 12 rules make 13
    // entries, exactly one full column; 49 and 150 rules would need 4 and 12 columns of 13 but are
    // held to 3.
    for (const size_t n : {5u, 12u, 49u, 150u}) {
        SCOPED_TRACE(n);
        const SystemSpec system = manyRules(n);
        const std::string svg = render(drawn(system, std::vector<float>(n, 1.0f), [](size_t) { return 0.5f; }));
        EXPECT_EQ(testing_support::xmlFaults(svg), "");
        const std::string opening = svg.substr(svg.find("<svg "), svg.find('>', svg.find("<svg ")));
        const double width = attribute(opening, "width");
        const double height = attribute(opening, "height");
        const std::vector<Placed> texts = legendTexts(svg, "legend-1");
        // The heading and the membership functions add two texts to the n rules. All strengths are
        // 1, so there is no line about hidden rules.
        ASSERT_EQ(texts.size(), n + 2);
        // Exact comparison of doubles works here because equal positions are parsed from the same
        // decimal text.
        std::set<double> columns;
        for (const Placed& placed : texts) {
            // "r150 (1): low" has 13 characters, so it is given 97.5 units.
            EXPECT_LE(placed.x + 7.5 * static_cast<double>(placed.text.size()), width) << placed.text;
            // In SVG, y is the baseline of the text, so the margin of 4 leaves room for the parts
            // of letters below it.
            EXPECT_LT(placed.y, height - 4.0) << placed.text;
            columns.insert(placed.x);
        }
        // The heading shares its x with no entry; then one x per column.
        EXPECT_EQ(columns.size() - 1, n + 1 <= 13 ? 1u : std::min<size_t>(3, (n + 1 + 12) / 13));
        const std::vector<std::string> strokes = ruleCurveStrokes(svg);
        EXPECT_EQ(strokes.size(), n);
        // The set drops duplicates, so two rules drawn alike would make it smaller than n.
        EXPECT_EQ(std::set<std::string>(strokes.begin(), strokes.end()).size(), n);
    }
}

// Goes well past the 150 rules rendered above, calling the stroke function directly.
TEST(SvgPlot, RuleStrokesNeverRepeat) {
    std::set<std::string> strokes;
    for (size_t k = 0; k < 1000; ++k) strokes.insert(korvan::frontend::ruleStroke(k));
    EXPECT_EQ(strokes.size(), 1000u);
}

TEST(SvgPlot, ACrispCaseShadesTheAggregatedSetAndMarksTheCrispValue) {
    const struct {
        const char* label;
        // The range [0, 10] spans x = 70 to 570, 50 units per 1, so 5 is drawn at 320 and 10 at
        // 570. 12.5 would fall at 695, outside the plot, and NaN has no place at all; both are
        // told in the text alone.
        float crisp;
        const char* line;  // the crisp value's line, "" for none
        const char* text;
    } cases[] = {
        {"inside the range", 5.0f, "<line x1=\"320.00\" y1=\"86.00\" x2=\"320.00\" y2=\"306.00\"", ">heat = 5</text>"},
        {"at its high end", 10.0f, "<line x1=\"570.00\" y1=\"86.00\" x2=\"570.00\" y2=\"306.00\"", ">heat = 10</text>"},
        {"beyond it", 12.5f, "", ">heat = 12.5 (not in the range)</text>"},
        {"NaN", kNaN, "", ">heat = NaN (not in the range)</text>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // manyRules has five samples, and the aggregated set given below has to hold as many
        // values.
        const Drawn plot = drawn(manyRules(2), {0.5f, 0.0f}, [](size_t) { return 0.5f; });
        // A NaN in the middle of the aggregated set splits its area in two.
        const korvan::frontend::CrispPlotParts crisp{{1.5f}, {{0.0f, 0.5f, kNaN, 0.5f, 0.0f}}, {c.crisp}};
        const std::string svg = korvan::frontend::renderPlot(plot.system, korvan::frontend::samplePoints(plot.system),
                                                             plot.result, plot.curves, crisp);
        EXPECT_EQ(testing_support::xmlFaults(svg), "");
        EXPECT_EQ(occurrences(svg, "<polygon fill=\"#9ecae1\""), 2u);
        EXPECT_NE(svg.find(">inputs: t = 1.5</text>"), std::string::npos);
        EXPECT_NE(svg.find(c.text), std::string::npos);
        // Black at width 1.5 marks the crisp value's line, so counting it also proves that none is
        // drawn for a value outside the range.
        EXPECT_EQ(occurrences(svg, "stroke=\"#000\" stroke-width=\"1.5\""), *c.line ? 1u : 0u);
        // Searching for an empty text always succeeds, so without this condition the check would
        // say nothing.
        if (*c.line) {
            EXPECT_NE(svg.find(c.line), std::string::npos);
        }
        EXPECT_NE(svg.find(">aggregated set (max)</text>"), std::string::npos);
    }
    // The same system without crisp parts must show neither the shaded area, nor the input values,
    // nor the legend entry for the set.
    const std::string strengthsOnly = render(drawn(manyRules(2), {0.5f, 0.0f}, [](size_t) { return 0.5f; }));
    EXPECT_EQ(occurrences(strengthsOnly, "<polygon"), 0u);
    EXPECT_EQ(strengthsOnly.find("inputs:"), std::string::npos);
    EXPECT_EQ(strengthsOnly.find("aggregated set"), std::string::npos);
}

// The parts show the case's own aggregated sets, which need not be what its implied sets aggregate to (a
// host-named aggregation may give anything); a case the chain did not aggregate gets the implied sets'
// maximum, sample by sample.
TEST(SvgPlot, CrispPartsUseTheCasesOwnAggregatedSets) {
    korvan::frontend::CrispCase crisp;
    // NaN shows that the values are handed on as they are; twoRules does not even declare an
    // input.
    crisp.inputs = {kNaN};
    crisp.outputs = {kNaN};
    // Rule 1 rises, rule 2 falls, over five samples.
    crisp.implication =
        CaseResult{1, {1.0f, 1.0f}, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f}, {}};
    const SystemSpec system = twoRules(5);
    const struct {
        const char* label;
        // Empty when the case brings no aggregated set, which selects the fallback.
        std::vector<std::vector<float>> own;
        // In the second case sample 0 is max(0, 1) = 1, sample 1 is max(0.25, 0.75) = 0.75 and
        // sample 2 is max(0.5, 0.5) = 0.5.
        std::vector<float> shown;
    } cases[] = {
        {"the case's sets", {{0.125f, -0.0f, kNaN, 0.0f, 2.0f}}, {0.125f, -0.0f, kNaN, 0.0f, 2.0f}},
        {"none, so aggregated from the implied sets", {}, {1.0f, 0.75f, 0.5f, 0.75f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        crisp.aggregated = c.own;
        const korvan::frontend::CrispPlotParts parts = korvan::frontend::crispPlotParts(system, crisp);
        ASSERT_EQ(parts.aggregated.size(), 1u);
        // Compared by bits, since == would refuse the equal NaNs and let -0.0 pass for 0.0.
        EXPECT_TRUE(testing_support::sameBits(c.shown, parts.aggregated[0]));
        EXPECT_TRUE(testing_support::sameBits(crisp.inputs, parts.inputs));
        EXPECT_TRUE(testing_support::sameBits(crisp.outputs, parts.outputs));
    }
}

}  // namespace
