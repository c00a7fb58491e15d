// The system in JSON, FLL and FCL: round trips keep every value bit for bit, each shape maps to its
// fuzzylite term with the parameters reordered, the output range and resolution map to our range and
// samples, what a format cannot express is refused, and a malformed file names the line and column at fault.
#include <gtest/gtest.h>

#include <korvan/frontend/systemFormats.h>

#include <functional>
#include <string>
#include <vector>

#include "support/programRun.h"
#include "support/testSupport.h"

namespace {

using korvan::frontend::MembershipFunctionSpec;
using korvan::frontend::RuleSpec;
using korvan::frontend::SystemFileError;
using korvan::frontend::SystemFormat;
using korvan::frontend::SystemSpec;
using korvan::frontend::VariableSpec;
using testing_support::sameBits;

// Compares position by position, so the order of variables and terms counts as well as their
// content. The size checks are ASSERTs because the loops index `actual` by the length of
// `expected`. A failed ASSERT leaves this helper only, and the caller goes on with its next
// comparison.
void expectSameVariables(const std::vector<VariableSpec>& expected, const std::vector<VariableSpec>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t v = 0; v < expected.size(); ++v) {
        SCOPED_TRACE("variable " + expected[v].name);
        EXPECT_EQ(expected[v].name, actual[v].name);
        EXPECT_TRUE(sameBits(expected[v].low, actual[v].low));
        EXPECT_TRUE(sameBits(expected[v].high, actual[v].high));
        // Must stay fatal and come first: when one side has a default and the other has none, the
        // dereference of `actual` below would read an empty optional.
        ASSERT_EQ(expected[v].fallback.has_value(), actual[v].fallback.has_value());
        if (expected[v].fallback) {
            EXPECT_TRUE(sameBits(*expected[v].fallback, *actual[v].fallback));
        }
        ASSERT_EQ(expected[v].mfs.size(), actual[v].mfs.size());
        for (size_t k = 0; k < expected[v].mfs.size(); ++k) {
            EXPECT_EQ(expected[v].mfs[k].name, actual[v].mfs[k].name);
            EXPECT_EQ(expected[v].mfs[k].type, actual[v].mfs[k].type);
            // The trace names only the variable, so the term is added to the message here.
            EXPECT_TRUE(sameBits(expected[v].mfs[k].params, actual[v].mfs[k].params)) << expected[v].mfs[k].name;
        }
    }
}

// Every field of the two systems, numbers by their bits; the cases only where `withCases`.
void expectSameSystem(const SystemSpec& expected, const SystemSpec& actual, bool withCases) {
    EXPECT_EQ(expected.andMethod, actual.andMethod);
    EXPECT_EQ(expected.orMethod, actual.orMethod);
    EXPECT_EQ(expected.implication, actual.implication);
    EXPECT_EQ(expected.aggregation, actual.aggregation);
    EXPECT_EQ(expected.defuzzification, actual.defuzzification);
    EXPECT_EQ(expected.numSamples, actual.numSamples);
    // A fatal mismatch in the inputs ends that call alone, so one run can still report differences
    // in the outputs and the rules.
    expectSameVariables(expected.inputs, actual.inputs);
    expectSameVariables(expected.outputs, actual.outputs);
    ASSERT_EQ(expected.rules.size(), actual.rules.size());
    for (size_t r = 0; r < expected.rules.size(); ++r) {
        // Rules are numbered from 1 here, as they are in the refusal messages ("rule 2
        // \"chilly\"").
        SCOPED_TRACE("rule " + std::to_string(r + 1));
        EXPECT_EQ(expected.rules[r].name, actual.rules[r].name);
        // The sign of an entry is part of its meaning: 2 is the second term of that variable, -2
        // its complement and 0 leaves the variable out.
        EXPECT_TRUE(sameBits(expected.rules[r].antecedent, actual.rules[r].antecedent));
        EXPECT_TRUE(sameBits(expected.rules[r].consequent, actual.rules[r].consequent));
        EXPECT_TRUE(sameBits(expected.rules[r].weight, actual.rules[r].weight));
        EXPECT_TRUE(sameBits(expected.rules[r].connection, actual.rules[r].connection));
    }
    // The JSON test passes true and compares cases and values too. The tests of FLL and FCL pass
    // false, so only the system itself has to survive there.
    if (!withCases) return;
    ASSERT_EQ(expected.cases.size(), actual.cases.size());
    for (size_t c = 0; c < expected.cases.size(); ++c) EXPECT_TRUE(sameBits(expected.cases[c], actual.cases[c]));
    ASSERT_EQ(expected.values.size(), actual.values.size());
    for (size_t c = 0; c < expected.values.size(); ++c) EXPECT_TRUE(sameBits(expected.values[c], actual.values[c]));
}

SystemSpec systemIn(const std::string& path) { return korvan::frontend::readSystemFile(path); }

// Turns a refusal into plain text that a test can compare. Only SystemFileError counts: another
// exception leaves this function and fails the test. When `act` succeeds, the marker returned at
// the end matches no expected message, so an accepted file or system shows up as a readable
// mismatch.
std::string refusalOf(const std::function<void()>& act) {
    try {
        act();
    } catch (const SystemFileError& refusal) {
        return refusal.what();
    }
    return "(no refusal)";
}

// Numbers a single cannot write as a short decimal, signed zeros, a weight, "or", complemented conditions,
// a default and a term named "complement", which is no keyword there: what a careless writer loses.
SystemSpec awkwardSystem() {
    SystemSpec system;
    system.andMethod = "prod";
    system.orMethod = "probor";
    system.implication = "prod";
    system.aggregation = "sum";
    system.defuzzification = "lom";
    system.numSamples = 7;
    // 0x1.fffffep-3f is the largest single below 0.25, so six digits would round it to 0.25. The
    // -0.0f values equal 0 under ==, so only the comparison by bits notices a lost sign. 3.4e38f
    // lies just below the largest finite single, where a careless intermediate result would
    // overflow.
    system.inputs = {
        {"x", -0.0f, 0.1f, {{"a", "gaussmf", {0x1.fffffep-3f, -0.0f}}, {"b", "pimf", {0, 0.01f, 0.02f, 0.1f}}}, {}},
        {"y", 1e-7f, 3.4e38f, {{"c", "gbellmf", {1e37f, 2.5f, 1e38f}}}, {}}};
    // One output has the default 0 and the other has none, so a reader that takes a missing
    // default for 0 fails. With 7 samples the range 0.3 to 0.7 has a step of about 0.0667. FLL and
    // FCL hold it widened by half of that at each end, and it must still come back to the exact
    // singles.
    system.outputs = {{"z", 0.3f, 0.7f, {{"complement", "linzmf", {0.3f, 0.5f}}, {"hi", "linsmf", {0.5f, 0.7f}}}, 0.0f},
                      {"w", -1e6f, 1.0f / 3.0f, {{"all", "trapmf", {-1e6f, -1e6f, 0.25f, 1.0f / 3.0f}}}, {}}};
    // Rule one reads "x is a or y is not c", concluding "z is hi" and "w is all", with weight 0.1;
    // connection 2 is the "or". The second rule has no name, tests only the complement of b and
    // concludes the term named "complement". The third tests no input at all, a rule the formats
    // write as "INPUT is any", and its weight is 2^-20, about 9.5e-7.
    system.rules = {{"one", {1, -1}, {2, 1}, 0.1f, 2.0f},
                    {"", {-2, 0}, {1, 0}, 1.0f, 1.0f},
                    {"number three", {0, 0}, {0, 1}, 0x1p-20f, 1.0f}};
    return system;
}

// One list serves three tests. The JSON test takes every entry, the round trip through FLL and FCL
// takes those with an empty refusal, and the refusal test takes the rest. A new example therefore
// needs its refusal text, or "" when both formats can hold it.
struct Example {
    const char* path;
    // Why FLL and FCL cannot hold it, FORMAT standing for the format's name; "" where they can.
    const char* refusal;
};

// The directory macros have to expand to string literals, as they are joined to the file names by
// literal concatenation. A refusal has to hold the word FORMAT, and only its first occurrence is
// replaced.
const Example kExamples[] = {
    {KORVAN_EXAMPLES_DIR "/tipping.json", ""},
    {KORVAN_EXAMPLES_DIR "/controller.json", ""},
    {KORVAN_EXAMPLES_DIR "/heating.json",
     "rule 2 \"chilly\": the conclusion \"fan is not off\" limits the complement of a term, which FORMAT cannot "
     "express"},
    {KORVAN_EXAMPLES_DIR "/braking.json",
     "rule 2 \"closing in\": the conclusion \"alert is not quiet\" limits the complement of a term, which FORMAT "
     "cannot express"},
    {KORVAN_EXAMPLES_DIR "/service.json", "the implication \"times\" has no counterpart in FORMAT"},
    {KORVAN_CROSSCHECK_SYSTEMS_DIR "/tipper.json",
     "rule 5: the conclusion \"tip is not generous\" limits the complement of a term, which FORMAT cannot express"},
    {KORVAN_CROSSCHECK_SYSTEMS_DIR "/controller49.json", ""},
    {KORVAN_CROSSCHECK_SYSTEMS_DIR "/shapes.json",
     "rule 5: the conclusion \"valve is not shut\" limits the complement of a term, which FORMAT cannot express"},
};

// Anything but Fll is called FCL, so this is meant for the two formats the tests loop over, not
// for Json.
const char* formatName(SystemFormat format) { return format == SystemFormat::Fll ? "FLL" : "FCL"; }

TEST(SystemFormats, TheJsonWriterReadsBackAsTheSameSystem) {
    for (const Example& example : kExamples) {
        SCOPED_TRACE(example.path);
        const SystemSpec system = systemIn(example.path);
        const korvan::frontend::JsonDocument document =
            korvan::frontend::parseJson(korvan::frontend::writeSystemJson(system));
        // Cases and values are compared as well, since JSON carries the whole file and not just
        // the system.
        expectSameSystem(system, korvan::frontend::parseSystem(document), true);
    }
    // The examples are files with ordinary numbers; this system adds the values that a writer with
    // too few digits would change.
    const SystemSpec awkward = awkwardSystem();
    const korvan::frontend::JsonDocument document =
        korvan::frontend::parseJson(korvan::frontend::writeSystemJson(awkward));
    expectSameSystem(awkward, korvan::frontend::parseSystem(document), true);
}

TEST(SystemFormats, JsonToFllOrFclAndBackGivesTheSameSystem) {
    std::vector<SystemSpec> systems{awkwardSystem()};
    // Examples with a refusal text are left to the test after this one, because writing them
    // throws.
    for (const Example& example : kExamples)
        if (*example.refusal == '\0') systems.push_back(systemIn(example.path));
    for (const SystemSpec& system : systems) {
        for (const SystemFormat format : {SystemFormat::Fll, SystemFormat::Fcl}) {
            SCOPED_TRACE(std::string(formatName(format)) + " of a system with " + std::to_string(system.rules.size()) +
                         " rules");
            // The writer is chosen through the format argument, while the reader is called by
            // name, so a writer that picked the wrong format would give text the other parser has
            // to read.
            const std::string text = korvan::frontend::writeSystemAs(system, format);
            const SystemSpec back =
                format == SystemFormat::Fll ? korvan::frontend::parseFll(text) : korvan::frontend::parseFcl(text);
            expectSameSystem(system, back, false);
            // And on through the JSON writer, as `korvan convert` takes it back.
            const korvan::frontend::JsonDocument json =
                korvan::frontend::parseJson(korvan::frontend::writeSystemJson(back));
            // Compared with the system at the start, not with `back`, so a loss in either half of
            // the way shows.
            expectSameSystem(system, korvan::frontend::parseSystem(json), false);
        }
    }
}

TEST(SystemFormats, AnExampleEitherFormatCannotHoldIsRefusedNamingWhy) {
    for (const Example& example : kExamples) {
        if (*example.refusal == '\0') continue;
        const SystemSpec system = systemIn(example.path);
        for (const SystemFormat format : {SystemFormat::Fll, SystemFormat::Fcl}) {
            SCOPED_TRACE(std::string(formatName(format)) + " of " + example.path);
            std::string expected = example.refusal;
            // Replaces the six letters of FORMAT, giving for example "..., which FLL cannot
            // express". If the word were missing, find would give npos and replace would throw
            // std::out_of_range, so an entry without it fails loudly.
            expected.replace(expected.find("FORMAT"), 6, formatName(format));
            // The whole message is compared here, to its last word, unlike the later tests that
            // check only how a message starts.
            EXPECT_EQ(refusalOf([&] { korvan::frontend::writeSystemAs(system, format); }), expected);
        }
    }
}

// The smallest complete system: one rule, "if x is t then y is on", with the given shape as the
// only term of x. Fields not set here keep the defaults of SystemSpec. Several tests start from
// this and change one thing, and their expected messages rely on the names x, y and on.
SystemSpec oneTermSystem(const MembershipFunctionSpec& mf) {
    SystemSpec system;
    system.inputs = {{"x", 0.0f, 10.0f, {mf}, {}}};
    system.outputs = {{"y", 0.0f, 1.0f, {{"on", "trimf", {0.0f, 0.5f, 1.0f}}}, {}}};
    system.rules = {{"", {1.0f}, {1.0f}, 1.0f, 1.0f}};
    return system;
}

// The line of `text` that starts with `start`, without it.
std::string lineAfter(const std::string& text, const std::string& start) {
    // Finds the first match anywhere in the text, so `start` has to be specific enough, leading
    // spaces included. Where a line such as "  range: " occurs for inputs and outputs, the caller
    // first cuts the text down to the part it wants.
    const size_t at = text.find(start);
    if (at == std::string::npos) return "(no line " + start + ")";
    const size_t from = at + start.size();
    // On a last line without a newline, find gives npos and the length stays far beyond the end,
    // so substr simply stops at the end of the text.
    return text.substr(from, text.find('\n', from) - from);
}

TEST(SystemFormats, EachShapeIsItsFuzzyliteTermWithTheParametersReordered) {
    struct ShapeCase {
        MembershipFunctionSpec mf;
        const char* term;
    };
    // The numbers within a shape all differ, so two swapped parameters cannot go unnoticed.
    // gaussmf {0.5, 3} has its width first and becomes "Gaussian 3 0.5" with the centre first.
    // gbellmf {2, 4, 6} moves its last parameter to the front. In dsigmf {5, 2, 3, 7} only the
    // first pair changes places, giving 2 5 3 7. Both linear shapes become Ramp, and the order
    // tells them apart: 1 4 rises, 4 1 falls.
    const ShapeCase cases[] = {
        {{"t", "trimf", {1, 2, 3}}, "Triangle 1 2 3"},
        {{"t", "trapmf", {1, 2, 3, 4}}, "Trapezoid 1 2 3 4"},
        {{"t", "gaussmf", {0.5f, 3}}, "Gaussian 3 0.5"},
        {{"t", "gbellmf", {2, 4, 6}}, "Bell 6 2 4"},
        {{"t", "sigmf", {-2, 5}}, "Sigmoid 5 -2"},
        {{"t", "smf", {1, 4}}, "SShape 1 4"},
        {{"t", "zmf", {1, 4}}, "ZShape 1 4"},
        {{"t", "linsmf", {1, 4}}, "Ramp 1 4"},
        {{"t", "linzmf", {1, 4}}, "Ramp 4 1"},
        {{"t", "gauss2mf", {0.5f, 2, 1.5f, 6}}, "GaussianProduct 2 0.5 6 1.5"},
        {{"t", "dsigmf", {5, 2, 3, 7}}, "SigmoidDifference 2 5 3 7"},
        {{"t", "psigmf", {5, 2, -3, 7}}, "SigmoidProduct 2 5 -3 7"},
        {{"t", "pimf", {1, 2, 3, 4}}, "PiShape 1 2 3 4"},
    };
    for (const ShapeCase& shape : cases) {
        SCOPED_TRACE(shape.mf.type);
        const SystemSpec system = oneTermSystem(shape.mf);
        const std::string fll = korvan::frontend::writeFll(system);
        // The only other term in this system is named "on", so the search for "t" can find just
        // the shape under test.
        EXPECT_EQ(lineAfter(fll, "  term: t "), shape.term);
        EXPECT_EQ(lineAfter(korvan::frontend::writeFcl(system), "  TERM t := "), std::string(shape.term) + ";");
        const MembershipFunctionSpec back = korvan::frontend::parseFll(fll).inputs[0].mfs[0];
        // Checking the type matters most for the ramps: "Ramp 4 1" has to come back as linzmf {1,
        // 4}, not as linsmf {4, 1}.
        EXPECT_EQ(back.type, shape.mf.type);
        EXPECT_TRUE(sameBits(shape.mf.params, back.params));
    }
}

constexpr const char* kFll = R"(Engine: t
InputVariable: x
  enabled: true
  range: 0 10
  term: low Triangle 0 2 5
  term: high Triangle 5 8 10
OutputVariable: y
  enabled: true
  range: 0 1
  aggregation: Maximum
  defuzzifier: Centroid 100
  default: nan
  term: off Ramp 1 0
  term: on Ramp 0 1
RuleBlock: r
  conjunction: Minimum
  disjunction: Maximum
  implication: Minimum
  activation: General
  rule: if x is low then y is off
  rule: if x is high then y is on
)";

constexpr const char* kFcl = R"(FUNCTION_BLOCK t
VAR_INPUT
  x : REAL;
END_VAR
VAR_OUTPUT
  y : REAL;
END_VAR
FUZZIFY x
  RANGE := (0 .. 10);
  TERM low := Triangle 0 2 5;
  TERM high := Triangle 5 8 10;
END_FUZZIFY
DEFUZZIFY y
  RANGE := (0 .. 1);
  TERM off := Ramp 1 0;
  TERM on := Ramp 0 1;
  METHOD : COG;
  ACCU : MAX;
  DEFAULT := nan;
END_DEFUZZIFY
RULEBLOCK r
  AND : MIN;
  ACT : MIN;
  RULE 1 : IF x IS low THEN y IS off;
  RULE 2 : if x is high then y is on;
END_RULEBLOCK
END_FUNCTION_BLOCK
)";

TEST(SystemFormats, TheFixturesReadAsTheSameSystem) {
    const SystemSpec fll = korvan::frontend::parseFll(kFll);
    expectSameSystem(fll, korvan::frontend::parseFcl(kFcl), false);
    ASSERT_EQ(fll.rules.size(), 2u);
    // Two parsers that agree could still share a mistake, so a few values are pinned directly. Low
    // is the first term of x and off the first of y, so both entries are 1.
    EXPECT_TRUE(sameBits(std::vector<float>{1}, fll.rules[0].antecedent));
    EXPECT_TRUE(sameBits(std::vector<float>{1}, fll.rules[0].consequent));
    // "Ramp 1 0" falls and "Ramp 0 1" rises, which gives the two different types.
    EXPECT_EQ(fll.outputs[0].mfs[0].type, "linzmf");
    EXPECT_EQ(fll.outputs[0].mfs[1].type, "linsmf");
}

// The text with line `line` (counting from 1) replaced by `replacement`; with `cut`, the text ends there.
std::string changedLine(const char* text, size_t line, const std::string& replacement, bool cut) {
    std::string result;
    size_t start = 0;
    const std::string whole = text;
    // A line number past the end replaces nothing, and the text comes back as it was.
    for (size_t number = 1; start < whole.size(); ++number) {
        const size_t stop = whole.find('\n', start);
        const std::string current = whole.substr(start, stop - start);
        if (number == line) {
            // The replacement takes the place of the whole line, indentation included, so the
            // columns in expected messages count from its first character. It may hold line breaks
            // of its own, and then the lines after it move down.
            result += replacement;
            // Returns before the newline is added, so the text ends in the middle of its last
            // line, as a truncated file does.
            if (cut) return result;
        } else {
            result += current;
        }
        result += '\n';
        // Counts on every line ending in a newline, as the lines of both fixtures do. A result
        // made without `cut` keeps this, so it can be passed in again for a second change.
        start = stop + 1;
    }
    return result;
}

TEST(SystemFormats, TheOutputRangeReachesHalfASampleStepBeyondOursAndTheResolutionIsTheSamples) {
    struct RangeCase {
        float low;
        float high;
        int32_t samples;
    };
    // A low end of 0 is where a range computed in double misses ours by a rounding.
    const RangeCase cases[] = {{0, 10, 101}, {0, 1, 2}, {-3.7f, 1e6f, 1000}, {0.1f, 0.3f, 7}, {-1e-30f, 0, 33}};
    for (const RangeCase& range : cases) {
        SCOPED_TRACE(std::to_string(range.low) + " " + std::to_string(range.high) + " " +
                     std::to_string(range.samples));
        // The shape has no bearing on the output range; it only completes the system.
        SystemSpec system = oneTermSystem({"t", "trimf", {1, 2, 3}});
        system.outputs[0].low = range.low;
        system.outputs[0].high = range.high;
        system.numSamples = range.samples;
        const std::string fll = korvan::frontend::writeFll(system);
        // The input's range comes earlier in the text, so the search starts at the output
        // variable.
        const std::string written = lineAfter(fll.substr(fll.find("OutputVariable")), "  range: ");
        const double low = std::stod(written.substr(0, written.find(' ')));
        const double high = std::stod(written.substr(written.find(' ') + 1));
        // Widened before the subtraction, so the expected step is computed in double and not
        // rounded to a single first.
        const auto ourLow = static_cast<double>(range.low);
        const auto ourHigh = static_cast<double>(range.high);
        // Our samples include both ends of the range, while fuzzylite takes the middle of each
        // slice. For 0 to 10 with 101 samples the step is 0.1, and 101 slices of -0.05 to 10.05
        // have their middles at exactly our samples. For 0 to 1 with 2 samples the step is 1 and
        // the range -0.5 to 1.5.
        const double step = (ourHigh - ourLow) / (range.samples - 1);
        // The tolerance scales with the step. A fixed one would accept nearly anything for the
        // range from -1e-30, and this one is too tight for ends written in single precision.
        EXPECT_NEAR(low, ourLow - step / 2, step * 1e-9);
        EXPECT_NEAR(high, ourHigh + step / 2, step * 1e-9);
        EXPECT_EQ(lineAfter(fll, "  defuzzifier: Centroid "), std::to_string(range.samples));
        // Reading has to undo the widening to the very bit in both formats, although the text
        // itself is only checked to be close.
        for (const SystemSpec& back :
             {korvan::frontend::parseFll(fll), korvan::frontend::parseFcl(korvan::frontend::writeFcl(system))}) {
            EXPECT_TRUE(sameBits(range.low, back.outputs[0].low));
            EXPECT_TRUE(sameBits(range.high, back.outputs[0].high));
            EXPECT_EQ(back.numSamples, range.samples);
        }
    }
    // fuzzylite's slices of [0, 10] in 10 have their middles at 0.5 ... 9.5.
    const std::string tenSlices =
        changedLine(changedLine(kFll, 9, "  range: 0 10", false).c_str(), 11, "  defuzzifier: Centroid 10", false);
    const SystemSpec ten = korvan::frontend::parseFll(tenSlices);
    EXPECT_TRUE(sameBits(0.5f, ten.outputs[0].low));
    EXPECT_TRUE(sameBits(9.5f, ten.outputs[0].high));
    // Ten slices are ten samples, not eleven. From 0.5 to 9.5 they lie 9 / 9 = 1 apart, which is
    // the width of a slice.
    EXPECT_EQ(ten.numSamples, 10);
}

TEST(SystemFormats, WhatAFormatCannotExpressIsRefusedOnWriting) {
    struct Refusal {
        const char* what;
        // Spoils one thing in a fresh one-term system, so each message has a single cause.
        std::function<void(SystemSpec&)> change;
        // Only the start of the message, since some go on with the name of the format, which
        // differs between the two writers.
        const char* message;
    };
    // Each entry is something the JSON side can hold. A range from -0 is refused only for an
    // output, whose range is widened and recomputed on reading; the input x of `awkwardSystem`
    // starts at -0 and keeps it. The line break in the rule name has to appear as \x0a, so the
    // message stays on one line.
    const Refusal refusals[] = {
        {"a host function shape",
         [](SystemSpec& s) {
             s.inputs[0].mfs[0] = {"t", "shapemf", {1}};
         },
         "input \"x\" term \"t\": the host function \"shapemf\" has no fuzzylite term"},
        {"a surplus parameter", [](SystemSpec& s) { s.inputs[0].mfs[0].params.push_back(0.5f); },
         "input \"x\" term \"t\": surplus parameters have no fuzzylite counterpart (a trailing one is a height there)"},
        {"a rising ramp that falls",
         [](SystemSpec& s) {
             // Written as it stands this would be "Ramp 4 1", which reads back as linzmf {1, 4}, a
             // different shape, so the writer has to refuse it.
             s.inputs[0].mfs[0] = {"t", "linsmf", {4, 1}};
         },
         "input \"x\" term \"t\": a ramp needs its first parameter below its second to keep its direction"},
        {"one sample", [](SystemSpec& s) { s.numSamples = 1; },
         "samples 1: a resolution needs at least 2 samples to keep the range of output \"y\""},
        {"an output range from -0", [](SystemSpec& s) { s.outputs[0].low = -0.0f; },
         "the range of output \"y\" has no resolution range that reads back exactly"},
        {"a name with a space", [](SystemSpec& s) { s.inputs[0].name = "room temperature"; },
         "input \"room temperature\": a name there is a word of letters, digits, _ and . that starts with no digit"},
        {"a keyword as a name", [](SystemSpec& s) { s.outputs[0].mfs[0].name = "any"; },
         "output \"y\" term \"any\": a keyword of the rules cannot be a name there"},
        {"a complemented conclusion", [](SystemSpec& s) { s.rules[0].consequent = {-1.0f}; },
         "rule 1: the conclusion \"y is not on\" limits the complement of a term, which "},
        {"a complemented conclusion of a named rule",
         [](SystemSpec& s) {
             // A named rule is called by its number and its name, an unnamed one by its number
             // alone; the entry before this one covers the other form.
             s.rules[0].name = "first";
             s.rules[0].consequent = {-1.0f};
         },
         "rule 1 \"first\": the conclusion \"y is not on\" limits the complement of a term, which "},
        {"a rule without a conclusion", [](SystemSpec& s) { s.rules[0].consequent = {0.0f}; },
         "rule 1: a rule without a conclusion cannot be written"},
        {"a condition-free rule without inputs",
         [](SystemSpec& s) {
             s.inputs.clear();
             // Cleared along with the inputs, because an antecedent has one entry for each input.
             // A rule without conditions is otherwise allowed, as the third rule of
             // `awkwardSystem` shows, but it needs some input to name.
             s.rules[0].antecedent.clear();
         },
         "rule 1: a rule without a condition is written \"INPUT is any\", and there is no input"},
        {"a rule name of two lines", [](SystemSpec& s) { s.rules[0].name = "a\nb"; },
         "rule 1 \"a\\x0ab\": a rule name there holds no control character, no \"(*\" or \"*)\", and no space at "
         "either end"},
        {"a host function method", [](SystemSpec& s) { s.andMethod = "times"; }, "the conjunction (and) \"times\""},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        SystemSpec system = oneTermSystem({"t", "trimf", {1, 2, 3}});
        refusal.change(system);
        const std::string fll = refusalOf([&] { korvan::frontend::writeFll(system); });
        // The full text is streamed out because a failed comparison would show only the part that
        // was cut off for it. If nothing was refused, the marker from `refusalOf` fails the
        // comparison.
        EXPECT_EQ(fll.substr(0, std::string(refusal.message).size()), refusal.message) << fll;
        const std::string fcl = refusalOf([&] { korvan::frontend::writeFcl(system); });
        EXPECT_EQ(fcl.substr(0, std::string(refusal.message).size()), refusal.message) << fcl;
    }
}

// One fault put into a fixture. `line` is the line that is replaced, which is not always the line
// in the message: a replacement of two lines can fail in its second, and a missing statement is
// reported elsewhere.
struct Malformed {
    const char* what;
    size_t line;
    const char* replacement;
    // Ends the file right after the replacement, for faults of truncation.
    bool cut;
    const char* message;  // the start of the message
};

// The base text is copied for each fault, so faults do not add up. `text` has to stay a named
// variable while `parse` runs, because the parser gets only a view of it.
void expectMalformed(const char* base, const Malformed& fault, SystemSpec (*parse)(std::string_view)) {
    SCOPED_TRACE(fault.what);
    const std::string text = changedLine(base, fault.line, fault.replacement, fault.cut);
    const std::string message = refusalOf([&] { parse(text); });
    EXPECT_EQ(message.substr(0, std::string(fault.message).size()), fault.message) << message;
}

TEST(SystemFormats, NamesThatFclWouldReadOtherwiseAreRefusedThere) {
    // ".." separates the two ends of a range in FCL, and END_VAR is a keyword there in any case.
    // FLL has neither, so both names are fine in it.
    for (const char* name : {"a..b", "End_Var"}) {
        SCOPED_TRACE(name);
        SystemSpec system = oneTermSystem({"t", "trimf", {1, 2, 3}});
        system.inputs[0].name = name;
        // Shows that the name itself is acceptable and that the refusal below belongs to FCL
        // alone.
        EXPECT_EQ(korvan::frontend::parseFll(korvan::frontend::writeFll(system)).inputs[0].name, name);
        EXPECT_EQ(refusalOf([&] { korvan::frontend::writeFcl(system); }),
                  "input \"" + std::string(name) + "\": FCL cannot hold that name");
    }
}

TEST(SystemFormats, AMalformedFllFileNamesTheLineAndColumn) {
    const Malformed faults[] = {
        {"truncated in a rule", 20, "  rule: if x is", true, "line 20, column 16: expected a term after \"is\""},
        {"truncated in a term", 6, "  term: high Triangle 5 8", true,
         "line 6, column 23: Triangle takes 3 parameters (and an optional height), got 2"},
        {"truncated before the outputs", 6, "  term: high Triangle 5 8 10", true,
         "line 6, column 1: the file ends without an output variable"},
        {"unknown key", 3, "  colour: red", false, "line 3, column 3: unknown key \"colour\" in this section"},
        {"unknown section", 1, "Motor: t", false, "line 1, column 1: unknown key \"Motor\" before Engine:"},
        {"no key", 3, "  enabled true", false, "line 3, column 3: expected \"key: value\", got \"enabled true\""},
        {"duplicate term", 6, "  term: low Triangle 5 8 10", false, "line 6, column 9: a second term named \"low\""},
        {"duplicate variable", 7, "InputVariable: x", false, "line 7, column 16: a second input variable named \"x\""},
        {"duplicate rule name", 20,
         "  rule: if x is low then y is off # name: a\n  rule: if x is high then y is on # name: a", false,
         "line 21, column 9: a second rule named \"a\""},
        {"too few parameters", 5, "  term: low Triangle 0 2", false, "line 5, column 22: Triangle takes 3 parameters"},
        {"a height", 5, "  term: low Gaussian 1 2 0.5", false,
         "line 5, column 26: a term height other than 1 has no korvan counterpart"},
        {"unknown input in a rule", 20, "  rule: if z is low then y is off", false,
         "line 20, column 12: no input variable named \"z\""},
        {"unknown term in a rule", 20, "  rule: if x is medium then y is off", false,
         "line 20, column 17: no term named \"medium\" in input \"x\""},
        {"unknown output term in a rule", 20, "  rule: if x is low then y is half", false,
         "line 20, column 31: no term named \"half\" in output \"y\""},
        {"a hedge", 20, "  rule: if x is very low then y is off", false,
         "line 20, column 17: the hedge \"very\" has no korvan counterpart"},
        {"not in a conclusion", 20, "  rule: if x is low then y is not off", false,
         "line 20, column 31: a \"not\" in a conclusion complements the rule's strength"},
        {"complement in a conclusion", 20, "  rule: if x is low then y is complement off", false,
         "line 20, column 31: expected one term after \"is\", got \"complement off\""},
        {"an unknown word before a term", 20, "  rule: if x is quite low then y is off", false,
         "line 20, column 17: expected one term after \"is\", got \"quite low\""},
        {"an input tested twice", 20, "  rule: if x is low or x is high then y is on", false,
         "line 20, column 24: input \"x\" is tested twice"},
        {"parentheses", 20, "  rule: if (x is low) then y is off", false,
         "line 20, column 12: grouping with parentheses has no korvan counterpart"},
        {"words after the weight", 20, "  rule: if x is low then y is off with 0.5 extra", false,
         "line 20, column 44: expected the end of the rule, got \"extra\""},
        {"an activation", 19, "  activation: Highest 1", false, "line 19, column 15: the activation \"Highest\""},
        {"a defuzzifier", 11, "  defuzzifier: WeightedAverage TakagiSugeno", false,
         "line 11, column 16: the defuzzifier \"WeightedAverage\" has no korvan counterpart (korvan has Centroid"},
        {"an aggregation", 10, "  aggregation: EinsteinSum", false,
         "line 10, column 16: the aggregation \"EinsteinSum\" has no korvan counterpart"},
        {"an implication", 18, "  implication: DrasticProduct", false, "line 18, column 16: the implication"},
        {"a term class", 13, "  term: off Cosine 0.5 1", false,
         "line 13, column 13: the term class \"Cosine\" has no korvan counterpart"},
        {"a locked range", 4, "  lock-range: true", false, "line 4, column 15: lock-range: true"},
        {"a disabled variable", 3, "  enabled: false", false, "line 3, column 12: enabled: false"},
        {"not a number", 4, "  range: 0 ten", false, "line 4, column 12: expected a number, got \"ten\""},
        {"an empty range", 4, "  range: 10 0", false, "line 4, column 10: an input needs a finite range"},
        {"a resolution of 1", 11, "  defuzzifier: Centroid 1", false,
         "line 11, column 25: expected a whole resolution from 2"},
    };
    for (const Malformed& fault : faults) expectMalformed(kFll, fault, korvan::frontend::parseFll);
}

TEST(SystemFormats, AMalformedFclFileNamesTheLineAndColumn) {
    const Malformed faults[] = {
        {"truncated in the rule block", 24, "  RULE 1 : IF x IS low THEN y IS off;", true,
         "line 24, column 38: the file ends where END_RULEBLOCK was expected"},
        {"a rule cut short", 24, "  RULE 1 : IF x IS", false, "line 24, column 19: expected a term after \"is\""},
        {"unknown keyword", 18, "  WIBBLE : MAX;", false, "line 18, column 3: unknown keyword \"WIBBLE\" in DEFUZZIFY"},
        {"unknown block", 8, "FUZZ x", false, "line 8, column 1: unknown keyword \"FUZZ\""},
        {"duplicate term", 11, "  TERM low := Triangle 5 8 10;", false,
         "line 11, column 8: a second term named \"low\""},
        {"duplicate variable", 3, "  x : REAL; x : REAL;", false,
         "line 3, column 13: a second input variable named \"x\""},
        {"too few parameters", 10, "  TERM low := Trapezoid 0 2 5;", false,
         "line 10, column 25: Trapezoid takes 4 parameters"},
        {"unknown input in a rule", 24, "  RULE 1 : IF z IS low THEN y IS off;", false,
         "line 24, column 15: no input variable named \"z\""},
        {"unknown term in a rule", 24, "  RULE 1 : IF x IS mid THEN y IS off;", false,
         "line 24, column 20: no term named \"mid\" in input \"x\""},
        {"not in a conclusion", 25, "  RULE 2 : if x is high then y is NOT on;", false,
         "line 25, column 35: a \"not\" in a conclusion complements the rule's strength"},
        {"complement in a conclusion", 25, "  RULE 2 : if x is high then y is complement on;", false,
         "line 25, column 35: expected one term after \"is\", got \"complement on\""},
        {"an accumulation", 23, "  ACCU : NSUM;", false, "line 23, column 10: the aggregation \"NSUM\""},
        {"an activation", 23, "  ACT : BDIF;", false, "line 23, column 9: the implication \"BDIF\""},
        {"a defuzzifier", 17, "  METHOD : COGS;", false, "line 17, column 12: the defuzzifier \"COGS\""},
        {"points of no shape", 15, "  TERM off := (0, 1) (0.5, 0) (1, 1);", false,
         "line 15, column 15: points that draw no ramp, triangle or trapezoid have no korvan counterpart"},
        {"points between levels", 15, "  TERM off := (0, 1) (1, 0.5);", false,
         "line 15, column 26: points between 0 and 1 have no korvan counterpart"},
        {"points that fall back", 15, "  TERM off := (0, 0) (1, 1) (0.5, 0);", false,
         "line 15, column 30: the points' x must be finite and rise"},
        {"a point cut short", 15, "  TERM off := (0, 1) (1 0);", false,
         "line 15, column 25: expected \",\", got \"0\""},
        {"a singleton", 15, "  TERM off := 0.5;", false,
         "line 15, column 15: a singleton term has no korvan counterpart"},
        {"a kept default", 19, "  DEFAULT := 0 | NC;", false, "line 19, column 16: keeping the previous value"},
        {"an undeclared variable", 8, "FUZZIFY w", false, "line 8, column 9: no VAR_INPUT variable named \"w\""},
        {"a type other than REAL", 3, "  x : INT;", false, "line 3, column 7: expected \"real\", got \"INT\""},
        {"a missing range", 9, "", false, "line 3, column 3: input \"x\" has no range"},
        {"text after the end", 27, "END_FUNCTION_BLOCK\nEXTRA", false,
         "line 28, column 1: text after END_FUNCTION_BLOCK"},
        {"a conflicting accumulation", 22, "  AND : MIN; ACCU : ASUM;", false,
         "line 22, column 21: korvan has one aggregation for the whole system, and \"max\" was given before"},
    };
    for (const Malformed& fault : faults) expectMalformed(kFcl, fault, korvan::frontend::parseFcl);
}

TEST(SystemFormats, FclCommentsAndKeywordsInAnyCaseReadAsFuzzyliteWritesThem) {
    const std::string text =
        changedLine(kFcl, 24, "  rule 1 : If x Is low Then y Is off; // name: first (* not a name *)", false);
    // The comment comes before FUNCTION_BLOCK and spans a line break, so the reader has to skip it
    // before it has seen any keyword.
    const std::string commented = "(* a comment\n   over two lines *)\n" + text;
    SystemSpec system = korvan::frontend::parseFcl(commented);
    // A block comment is no part of the line comment that names the rule.
    EXPECT_EQ(system.rules[0].name, "first");
    // The fixture's rules have no names, so the name goes once it has been checked, and all the
    // rest can be compared.
    system.rules[0].name.clear();
    expectSameSystem(korvan::frontend::parseFcl(kFcl), system, false);
}

TEST(SystemFormats, PointsThatDrawARampATriangleOrATrapezoidAreThatShape) {
    struct PointsCase {
        const char* fcl;
        const char* fll;
        MembershipFunctionSpec mf;
    };
    // The same points in both notations: FCL puts each in parentheses, and Discrete lists x and y
    // in turn. The levels decide the shape and only the x values become parameters, so (1, 0)
    // (2.5, 1) (4, 0) is trimf {1, 2.5, 4}. The term stays named low, because the first rule of
    // the fixtures refers to it.
    const PointsCase cases[] = {
        {"(1, 0) (4, 1)", "1 0 4 1", {"low", "linsmf", {1, 4}}},
        {"(1, 1) (4, 0)", "1 1 4 0", {"low", "linzmf", {1, 4}}},
        {"(1, 0) (2.5, 1) (4, 0)", "1 0 2.5 1 4 0", {"low", "trimf", {1, 2.5f, 4}}},
        {"(1, 0) (2, 1) (3, 1) (4, 0)", "1 0 2 1 3 1 4 0", {"low", "trapmf", {1, 2, 3, 4}}},
    };
    for (const PointsCase& points : cases) {
        SCOPED_TRACE(points.fcl);
        const SystemSpec fcl =
            korvan::frontend::parseFcl(changedLine(kFcl, 10, std::string("  TERM low := ") + points.fcl + ";", false));
        const SystemSpec fll =
            korvan::frontend::parseFll(changedLine(kFll, 5, std::string("  term: low Discrete ") + points.fll, false));
        for (const SystemSpec& system : {fcl, fll}) {
            EXPECT_EQ(system.inputs[0].mfs[0].type, points.mf.type);
            EXPECT_TRUE(sameBits(points.mf.params, system.inputs[0].mfs[0].params));
        }
    }
}

TEST(SystemFormats, AnFclRuleEndsWithASemicolonOrWithItsLine) {
    const SystemSpec expected = korvan::frontend::parseFcl(kFcl);
    // The first line ends after a condition and the next starts with THEN, so the rule runs on to
    // the semicolon. The name stands behind that semicolon and still belongs to this rule.
    const std::string spread =
        changedLine(kFcl, 24, "  RULE 1 : IF x IS low\n    THEN y IS off\n    WITH 0.5; // name: spread", false);
    const SystemSpec system = korvan::frontend::parseFcl(spread);
    // Also shows that the rule below was not swallowed by the one spread over three lines.
    ASSERT_EQ(system.rules.size(), 2u);
    EXPECT_EQ(system.rules[0].name, "spread");
    EXPECT_TRUE(sameBits(0.5f, system.rules[0].weight));
    EXPECT_TRUE(sameBits(expected.rules[0].consequent, system.rules[0].consequent));
    // fuzzylite's rules end with their lines; a condition going on with AND is no method statement.
    const std::string andOn = changedLine(kFcl, 24, "  RULE 1 : IF x IS low\n    AND x IS high THEN y IS off", false);
    EXPECT_EQ(refusalOf([&] { korvan::frontend::parseFcl(andOn); }),
              "line 25, column 9: input \"x\" is tested twice; a korvan rule tests each input once");
    // The next line starts with RULE, which cannot continue a condition, so the fault is placed
    // just behind "low", at column 23.
    const std::string cut = changedLine(kFcl, 24, "  RULE 1 : IF x IS low", false);
    EXPECT_EQ(refusalOf([&] { korvan::frontend::parseFcl(cut); }),
              "line 24, column 23: the rule ends where \"and\", \"or\" or \"then\" was expected");
}

TEST(SystemFormats, FilesAreReadByTheirExtensionOrTheFormatGiven) {
    const SystemSpec expected = korvan::frontend::parseFll(kFll);
    // Upper case on purpose: the extension is matched in any case. The .txt file holds FLL text,
    // which only a format given by the caller can tell.
    const std::string fll = testing_support::temporaryFile("formats.FLL", kFll);
    const std::string fcl = testing_support::temporaryFile("formats.fcl", kFcl);
    const std::string untold = testing_support::temporaryFile("formats.txt", kFll);
    expectSameSystem(expected, korvan::frontend::readSystemAnyFormat(fll), false);
    expectSameSystem(expected, korvan::frontend::readSystemAnyFormat(fcl), false);
    expectSameSystem(expected, korvan::frontend::readSystemAs(untold, SystemFormat::Fll), false);
    EXPECT_EQ(korvan::frontend::extensionFormat("a/b.Json"), SystemFormat::Json);
    // Only the last extension counts, and an unknown one gives no format instead of a guess.
    EXPECT_EQ(korvan::frontend::extensionFormat("a.fll.txt"), std::nullopt);
    EXPECT_EQ(korvan::frontend::systemFormatNamed("FCL"), SystemFormat::Fcl);
    const std::string broken = testing_support::temporaryFile("broken.fll", "Engine: t\nwhat\n");
    // Reading from a file puts its path before the message; the parsers, called on text alone,
    // start with the line.
    EXPECT_EQ(refusalOf([&] { korvan::frontend::readSystemAnyFormat(broken); }),
              broken + ": line 2, column 1: expected \"key: value\", got \"what\"");
}

}  // namespace
