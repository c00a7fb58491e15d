// korvan::System, the embedding interface: its evaluations against the front end's own chain, bit for bit,
// one case, a table across several batches and the details a table keeps; the implied sets against a
// direct module call with the documented inputs; each kind of error as its own exception type; the
// default module file; and the companion header's record fields against the record layout.
#include <gtest/gtest.h>

#include <korvan/moduleInputs.h>
#include <korvan/system.h>

#include <korvan/frontend/aggregation.h>

#include "codegen/fisRecordLayout.h"
#include "support/bits.h"
#include "support/programRun.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

namespace {

using korvan::System;
using korvan::Table;
using testing_support::bitsOf;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string example(const char* name) { return std::string(KORVAN_EXAMPLES_DIR) + "/" + name; }

System heating() { return System::load(example("heating.json"), KORVAN_MODULE_PATH); }

// The cases through the front end's chain as `korvan run` evaluates them.
std::vector<korvan::frontend::CrispCase> chain(const System& system, const std::vector<std::vector<float>>& values) {
    // crispCases makes the case records and evaluateCrispCases fills them in place, so the result
    // keeps the order of the rows.
    std::vector<korvan::frontend::CrispCase> cases = korvan::frontend::crispCases(values);
    korvan::frontend::evaluateCrispCases(system.module(), system.spec(), cases);
    return cases;
}

// A grid over the heating example's inputs and beyond them, with a NaN input: warnings and NaN outputs too.
std::vector<std::vector<float>> heatingGrid(size_t count) {
    // Temperatures run from 5 to 41 and trends from -3 to 2.5. The periods 37 and 23 share no
    // factor, so a pair of inputs comes back only after 37 * 23 = 851 cases.
    std::vector<std::vector<float>> values;
    for (size_t c = 0; c < count; ++c) {
        const float temperature = 5.0f + static_cast<float>(c % 37);
        const float trend = -3.0f + 0.25f * static_cast<float>(c % 23);
        // Only the first input of the case at index 7 is NaN. The test of the table's details
        // relies on that index, so both places change together.
        values.push_back({c == 7 ? kNaN : temperature, trend});
    }
    return values;
}

Table tableOf(const std::vector<std::vector<float>>& rows, size_t columns) {
    // The values are laid end to end, row after row. Rows are not checked against the column
    // count, so each one must hold that many values.
    Table table{{}, columns};
    for (const std::vector<float>& row : rows) table.values.insert(table.values.end(), row.begin(), row.end());
    return table;
}

// Keeps just the text of each warning, which is what the comparisons below need.
std::vector<std::string> messagesOf(const std::vector<korvan::WarningRecord>& warnings) {
    std::vector<std::string> messages;
    for (const korvan::WarningRecord& warning : warnings) messages.push_back(warning.message);
    return messages;
}

TEST(System, OneCaseGivesTheChainsOutputsStrengthsAndWarnings) {
    const System system = heating();
    for (const std::vector<float>& inputs : heatingGrid(40)) {
        const korvan::Evaluation result = system.evaluate(inputs);
        // Each case goes through the chain alone, as it does through evaluate, so a case number in
        // a message is the same on both sides.
        const korvan::frontend::CrispCase expected = chain(system, {inputs})[0];
        // Outputs are compared as bits because the grid includes a NaN case: NaN never equals
        // itself, and == would also take -0 for 0.
        EXPECT_EQ(bitsOf(result.outputs), bitsOf(expected.outputs));
        EXPECT_EQ(bitsOf(result.strengths), bitsOf(expected.implication.strengths));
        EXPECT_EQ(messagesOf(result.warnings), messagesOf(expected.warnings));
    }
}

// More cases than one batch of fuzzification holds: every row in its place, every case numbered as given.
TEST(System, ATableGivesEveryCasesOutputsInItsRow) {
    const System system = heating();
    const std::vector<std::vector<float>> values = heatingGrid(2600);
    const korvan::BatchEvaluation batch = system.evaluate(tableOf(values, 2));
    const std::vector<korvan::frontend::CrispCase> expected = chain(system, values);
    // The sizes are fatal checks, since the loop below indexes the outputs and warnings by case.
    ASSERT_EQ(batch.outputs.rows(), values.size());
    ASSERT_EQ(batch.outputs.columns, 2u);
    ASSERT_EQ(batch.warnings.size(), values.size());
    for (size_t c = 0; c < values.size(); ++c) {
        // A fatal check stops at the first wrong case. One shifted row would otherwise produce a
        // failure for thousands of cases.
        ASSERT_EQ(bitsOf(batch.outputs.row(c)), bitsOf(expected[c].outputs)) << "case " << c + 1;
        ASSERT_EQ(messagesOf(batch.warnings[c]), messagesOf(expected[c].warnings)) << "case " << c + 1;
    }
    // Without the second argument of evaluate the strengths and both kinds of sets are not kept,
    // so their containers stay empty.
    EXPECT_TRUE(batch.strengths.values.empty() && batch.implied.empty() && batch.aggregated.empty());
    // Case 2580 lies past the first batches; its warning names it by its own number.
    ASSERT_FALSE(batch.warnings[2579].empty());
    // rfind with position 0 tests for a prefix. Numbers in messages count from 1, hence 2580 for
    // index 2579.
    EXPECT_EQ(batch.warnings[2579][0].message.rfind("case 2580: ", 0), 0u) << batch.warnings[2579][0].message;
}

TEST(System, ATablesDetailsAreEachCasesStrengthsImpliedAndAggregatedSets) {
    const System system = heating();
    const std::vector<std::vector<float>> values = heatingGrid(12);
    // The flag asks for the details, which come back as flat arrays with the cases one after
    // another.
    const korvan::BatchEvaluation batch = system.evaluate(tableOf(values, 2), true);
    const korvan::frontend::SystemSpec& spec = system.spec();
    const size_t samples = static_cast<size_t>(spec.numSamples);
    // The number of implied values for one case. The heating system has 101 samples, 5 rules and 2
    // outputs, so a block is 1010 values and case c starts at c * 1010.
    const size_t block = samples * spec.rules.size() * spec.outputs.size();
    ASSERT_EQ(batch.strengths.columns, spec.rules.size());
    ASSERT_EQ(batch.implied.size(), values.size() * block);
    ASSERT_EQ(batch.aggregated.size(), values.size() * spec.outputs.size() * samples);
    const korvan::frontend::InferenceMethods methods = korvan::frontend::resolveMethods(spec);
    for (size_t c = 0; c < values.size(); ++c) {
        // The sets are derived again from the kept strengths, which shows that strengths and
        // implied sets of a row belong to the same case.
        const korvan::ImpliedSets implied = system.imply(batch.strengths.row(c));
        EXPECT_EQ(bitsOf(std::span(batch.implied).subspan(c * block, block)), bitsOf(implied.values));
        // A result made by hand, carrying just the implied values, lets the front end's own
        // aggregation supply the expected sets.
        const korvan::frontend::CaseResult result{1, {}, implied.values, {}};
        for (size_t o = 0; o < spec.outputs.size(); ++o) {
            // Aggregated sets are ordered by case, then output, then sample. For case index 3 and
            // output 1 the slice starts at (3 * 2 + 1) * 101 = 707.
            const std::span<const float> kept =
                std::span(batch.aggregated).subspan((c * spec.outputs.size() + o) * samples, samples);
            // Index 7 is the case with the NaN input. Its aggregated sets are expected to be NaN
            // throughout, so aggregating its implied values is no guide there.
            const std::vector<float> expected = c == 7
                                                    ? std::vector<float>(samples, kNaN)
                                                    : korvan::frontend::aggregate(spec, methods.aggregation, result, o);
            EXPECT_EQ(bitsOf(kept), bitsOf(expected)) << "case " << c + 1 << ", output " << o;
        }
    }
    EXPECT_TRUE(std::isnan(batch.outputs.at(7, 0)) && std::isnan(batch.outputs.at(7, 1)));
}

TEST(System, ImpliedSetsAreTheModulesResultForTheDocumentedInputs) {
    const System system = heating();
    // One strength per rule. Both zeros are included, because the comparison is by bits and a lost
    // sign could show.
    const std::vector<float> strengths{0.0f, 0.35f, 0.8f, 0.2f, -0.0f};
    const korvan::ImpliedSets implied = system.imply(strengths);
    const std::vector<korvan::Value> inputs = korvan::moduleCallInputs(system, strengths);
    // The handles are plain pointers into the values of `inputs`, so that vector has to stay alive
    // until the call returns.
    const std::vector<HostArray> handles{inputs[0].get(), inputs[1].get(), inputs[2].get()};
    const korvan::CallResult call = korvan::callModule(system.module(), 1, handles);
    EXPECT_EQ(bitsOf(implied.values), bitsOf(korvan::toFloats(call.outputs.at(0).get())));
    ASSERT_EQ(implied.numSamples, 101u);
    ASSERT_EQ(implied.numRules, 5u);
    ASSERT_EQ(implied.numOutputs, 2u);
    // Rule 3 ("just right") for output 2 ("fan") at sample 40, by the documented column order.
    EXPECT_EQ(bitsOf(implied.at(1, 2, 40)), bitsOf(implied.values[(1 * 5 + 2) * 101 + 40]));
}

TEST(System, JsonTextGivesTheSystemOfTheFile) {
    std::ifstream file(example("tipping.json"));
    std::stringstream text;
    text << file.rdbuf();
    const System fromText = System::fromJson(text.str(), KORVAN_MODULE_PATH);
    const System fromFile = System::load(example("tipping.json"), KORVAN_MODULE_PATH);
    // The systems are compared by what they compute, at points that include a fraction and the
    // corner 0, 0.
    for (const std::vector<float>& inputs : std::vector<std::vector<float>>{{3, 8}, {7.5f, 9}, {10, 2}, {0, 0}})
        EXPECT_EQ(bitsOf(fromText.evaluate(inputs).outputs), bitsOf(fromFile.evaluate(inputs).outputs));
}

// Declared ahead because the next test uses it before the definition further down.
template <typename Error, typename Action>
std::string messageOf(const Action& action);

TEST(System, SavedAsFllOrFclItLoadsBackAndEvaluatesAlike) {
    const System tipping = System::load(example("tipping.json"), KORVAN_MODULE_PATH);
    const std::filesystem::path folder = testing_support::scratchFolder();
    // save picks the format from the extension, and load must recognise it again. JSON is in the
    // list too, so its writer gets the same round trip.
    for (const char* name : {"tipping.fll", "tipping.fcl", "tipping.json"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        tipping.save(path);
        const System again = System::load(path, KORVAN_MODULE_PATH);
        for (const std::vector<float>& inputs : std::vector<std::vector<float>>{{3, 8}, {7.5f, 9}, {10, 2}, {0, 0}})
            EXPECT_EQ(bitsOf(again.evaluate(inputs).outputs), bitsOf(tipping.evaluate(inputs).outputs));
    }
    using korvan::frontend::SystemFileError;
    const std::string text = (folder / "tipping.txt").string();
    // The whole message is compared, including the path at its start, so a user can tell which
    // file was refused.
    EXPECT_EQ(messageOf<SystemFileError>([&] { tipping.save(text); }),
              text + ": the extension names no system format (.json, .fll or .fcl)");
    // The refusal has to come before the file is opened for writing; otherwise an empty file would
    // be left behind.
    EXPECT_FALSE(std::filesystem::exists(text));
    // A complemented conclusion has no FLL form: refused, and nothing written.
    const std::string fll = (folder / "heating.fll").string();
    EXPECT_NE(messageOf<SystemFileError>([&] { heating().save(fll); }).find("cannot express"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(fll));
}

// Runs the action and returns the text of the error it raises. Error can't be deduced and is named
// at the call, while Action follows from the lambda.
template <typename Error, typename Action>
std::string messageOf(const Action& action) {
    // Just the expected type is caught. An exception of another type passes through and fails the
    // test, which is how the kinds of error are told apart.
    try {
        action();
    } catch (const Error& error) {
        // The text is copied into the returned string while the exception still exists.
        return error.what();
    }
    // An action that raises nothing is recorded as a failure, and the empty text then fails the
    // caller's comparison as well.
    ADD_FAILURE() << "no error of the expected type";
    return {};
}

TEST(System, EachMistakeRaisesItsOwnKindOfError) {
    using korvan::frontend::SystemFileError;
    // Text that breaks off is a syntax error, so the message starts with a position. The column is
    // left open.
    EXPECT_EQ(messageOf<SystemFileError>([] {
                  System::fromJson("{\"outputs\": [", KORVAN_MODULE_PATH);
              }).rfind("line 1, column ", 0),
              0u);
    // This text is valid JSON with a number where a list belongs, so the message has to name the
    // key instead of a position.
    EXPECT_NE(messageOf<SystemFileError>([] {
                  System::fromJson(R"({"outputs": 3, "rules": []})", KORVAN_MODULE_PATH);
              }).find("outputs"),
              std::string::npos);
    EXPECT_NE(messageOf<SystemFileError>([] {
                  System::load(example("no such system.json"), KORVAN_MODULE_PATH);
              }).find("no such system.json"),
              std::string::npos);
    // The system file is good here and the module is absent, which must surface as a LoadError and
    // not as a fault in the system file.
    EXPECT_NE(messageOf<korvan::LoadError>([] {
                  System::load(example("heating.json"), "no-such-module.zef");
              }).find("no-such-module.zef"),
              std::string::npos);

    const System system = heating();
    EXPECT_EQ(messageOf<korvan::UsageError>([&] { system.evaluate(std::vector<float>{20}); }),
              "the system has 2 inputs, got 1");
    // One complete row of three values: the shape is sound, but the column count does not match
    // the two inputs.
    EXPECT_EQ(messageOf<korvan::UsageError>([&] {
                  system.evaluate(Table{{1, 2, 3}, 3});
              }),
              "the system has 2 inputs per case (columns), got 3");
    // Here the column count is right, but 3 values make one row of 2 and leave one over.
    EXPECT_EQ(messageOf<korvan::UsageError>([&] {
                  system.evaluate(Table{{1, 2, 3}, 2});
              }),
              "a table of 2 columns holds 3 values, not whole rows");
    EXPECT_EQ(messageOf<korvan::UsageError>([&] { system.imply(std::vector<float>{0.5f}); }),
              "the system has 5 rules, got 1");
}

TEST(System, AModuleRaiseNamesTheCase) {
    // The first corner of the triangle, 5, lies above the second, 0. Loading accepts this, and the
    // error appears once the module evaluates the function.
    const System system = System::fromJson(R"({
      "inputs": [{"name": "a", "range": [0, 10], "mfs": [{"name": "bad", "type": "trimf", "params": [5, 0, 10]}]}],
      "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "one", "type": "trimf", "params": [0, 1, 1]}]}],
      "rules": [{"if": [1], "then": [1]}]})",
                                           KORVAN_MODULE_PATH);
    try {
        // The three cases share the bad function, so each could fail. The error must name the
        // first, counted from 1.
        system.evaluate(Table{{1, 2, 3}, 1});
        ADD_FAILURE() << "no error";
    } catch (const korvan::frontend::CrispCaseError& raised) {
        // The identifier is the module's own, so this also shows that its error record arrives
        // intact inside the exception.
        EXPECT_EQ(raised.caseNumber(), 1);
        EXPECT_EQ(raised.record().identifier, "sorvel:general:errTrimf_InvalidParamA");
    }
    // With no inputs and the bad function on the output side, imply alone reaches the error. It
    // takes strengths and no cases, so the check asks for a HostError without a case number.
    const System output = System::fromJson(R"({
      "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "bad", "type": "trimf", "params": [1, 0, 1]}]}],
      "rules": [{"then": [1]}]})",
                                           KORVAN_MODULE_PATH);
    EXPECT_THROW(output.imply(std::vector<float>{1.0f}), korvan::HostError);
}

TEST(System, TheDefaultModuleFileIsTheOneBuiltBesideTheHostLibrary) {
    // equivalent asks whether both paths lead to the same file, so a different spelling or a
    // symbolic link does not matter.
    EXPECT_TRUE(std::filesystem::equivalent(korvan::defaultModuleFile(), KORVAN_MODULE_PATH))
        << korvan::defaultModuleFile();
    const std::vector<float> inputs{3, 8};
    // Leaving out the module argument must select that default file and give the same bits.
    EXPECT_EQ(bitsOf(System::load(example("tipping.json")).evaluate(inputs).outputs),
              bitsOf(System::load(example("tipping.json"), KORVAN_MODULE_PATH).evaluate(inputs).outputs));
}

// The companion header lists the 29 fields in the record's own order, numbered, with their classes.
TEST(System, TheHeaderDocumentsEveryRecordFieldInOrder) {
    std::ifstream header(KORVAN_MODULE_INPUTS_HEADER);
    // A header that can't be opened ends the test here, with its path in the message.
    ASSERT_TRUE(header) << KORVAN_MODULE_INPUTS_HEADER;
    // Matches a comment line made of a number, a field name and one of four class names, each
    // followed by space. Lines of any other form are passed over, so a change to that layout must
    // be made here too.
    const std::regex field(R"(^//\s+(\d+) (\w+)\s+(uint8|single|int32|struct) )");
    std::vector<std::string> documented;
    for (std::string line; std::getline(header, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, field)) continue;
        // Each number must be one more than the count of fields found so far, which exposes gaps,
        // repeats and swaps on the line concerned.
        EXPECT_EQ(std::stoul(match[1].str()), documented.size() + 1) << line;
        documented.push_back(match[2].str());
        // The new name is already stored, so its index is size - 1. at() throws if the header
        // lists more fields than the table has.
        const RecordFieldInfo& info = kFisRecordFields.at(documented.size() - 1);
        EXPECT_EQ(match[3].str(), info.className) << line;
    }
    // The loop judges only the lines it finds, so this comparison is what catches fields missing
    // from the end.
    EXPECT_EQ(documented, std::vector<std::string>(kFisRecordFieldNames.begin(), kFisRecordFieldNames.end()));
}

}  // namespace
