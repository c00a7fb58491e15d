// `korvan run` as a user runs it: the examples against `korvan call` on the same record, bit for bit; the
// table, CSV and plot; crisp inputs in the three formats; faulty system files and command lines that never
// reach the module; errors the module and host-named methods raise.
#include <gtest/gtest.h>
#include <korvan/host.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>

#include <korvan/frontend/systemFile.h>
#include <korvan/frontend/valueFile.h>
#include "membership/shapeCatalogue.h"
#include "support/programRun.h"
#include "support/testSupport.h"
#include "support/xmlCheck.h"

namespace {

using Json = nlohmann::json;
using testing_support::ProgramRun;
using testing_support::sameBits;
using testing_support::shellQuoted;
using testing_support::temporaryFile;

// Adds nothing to the arguments: a test that needs a certain module, or one that does not exist,
// passes --module itself.
ProgramRun korvan(const std::string& arguments) { return testing_support::runProgram(KORVAN_EXECUTABLE, arguments); }

std::string examplePath(const std::string& name) { return std::string(KORVAN_EXAMPLES_DIR) + "/" + name; }

// An example as a system of firing strengths: a copy without its crisp "values" (other files as they are).
std::string example(const std::string& name) {
    // The length is tested first because size() - 5 would wrap around for a shorter name, and
    // substr throws when its start lies beyond the end. Names such as service-cases.csv and
    // README.md leave here as plain paths.
    if (name.size() < 5 || name.substr(name.size() - 5) != ".json") return examplePath(name);
    nlohmann::ordered_json system = nlohmann::ordered_json::parse(testing_support::contentsOf(examplePath(name)));
    // A run takes its cases from "strengths" once "values" is gone. Erasing a key that is absent
    // does nothing, so an example without crisp values would pass through unchanged.
    system.erase("values");
    return temporaryFile("strengths-" + name, system.dump());
}

// The tests use each of these in two ways: as it stands, where its "inputs", "outputs", "rules"
// and "values" are read with at(), and through example(), where it must still give at least one
// case of firing strengths. A new example has to support both.
const char* const kExamples[] = {"heating.json", "braking.json", "service.json", "controller.json"};

// A JSON array of numbers as the value file writes them, read back as singles.
std::vector<float> singlesOf(const Json& numbers) {
    // Wraps the numbers as one single row vector: [0.5, 1] becomes a value of size [1, 2] with
    // those data. The program's own reader then turns them into singles, which the comparisons bit
    // for bit rely on.
    const std::string text = R"([{"class": "single", "size": [1, )" + std::to_string(numbers.size()) +
                             R"(], "data": )" + numbers.dump() + "}]";
    // The parsed values are a temporary that lives until the end of this statement; the floats are
    // taken out into a vector of their own before it goes.
    return korvan::toFloats(korvan::frontend::parseValues(text)[0].get());
}

// Element (r, c) is data[c * rows + r]. In a 3 x 2 matrix, column 1 is the run of elements 3 to 5,
// while row 1 is gathered from elements 1 and 4. Neither accessor checks its index, so callers
// compare the dimensions first or take their indices from them.
struct Matrix {
    korvan::Dims dims;
    std::vector<float> data;  // column-major

    std::vector<float> column(size_t c) const {
        const size_t rows = static_cast<size_t>(dims[0]);
        return std::vector<float>(data.begin() + static_cast<std::ptrdiff_t>(c * rows),
                                  data.begin() + static_cast<std::ptrdiff_t>((c + 1) * rows));
    }
    std::vector<float> row(size_t r) const {
        std::vector<float> values;
        for (size_t c = 0; c < static_cast<size_t>(dims[1]); ++c)
            values.push_back(data[c * static_cast<size_t>(dims[0]) + r]);
        return values;
    }
};

// The class is checked apart from the numbers, so that a result of another class is reported as
// such. EXPECT is used because the fatal ASSERT macros return without a value and cannot stand in
// a function that returns one.
Matrix matrixOf(HostArray value) {
    EXPECT_EQ(korvan::classOf(value), KORVAN_CLASS_SINGLE);
    return Matrix{korvan::dimsOf(value), korvan::toFloats(value)};
}

// What `korvan call` returns for a value file: the result matrix and the warnings.
Json callJson(const std::string& record) {
    // `korvan call` hands a record straight to the module, which makes it the reference for what
    // `korvan run` prints. If it fails, its error text is reported here before the parsing below
    // can throw on output that is not JSON.
    const ProgramRun call = korvan("call " + shellQuoted(KORVAN_MODULE_PATH) + " " + shellQuoted(record) + " --json");
    EXPECT_EQ(call.status, 0) << call.err;
    return Json::parse(call.out);
}

// The value parser expects a list, so the call's first output is put between brackets. The parsed
// values stay alive in a local variable while matrixOf copies the numbers out of the handle.
Matrix resultOf(const Json& callDocument) {
    std::string text = "[";
    text += callDocument.at("outputs").at(0).dump();
    text += "]";
    const auto values = korvan::frontend::parseValues(text);
    return matrixOf(values[0].get());
}

// Counts the cases that a run reports rather than reading the file, so the count agrees with the
// numbers that --case accepts, from 1 up to this value.
size_t caseCount(const std::string& system) {
    const ProgramRun run = korvan("run " + shellQuoted(system) + " --format json");
    EXPECT_EQ(run.status, 0) << run.err;
    return Json::parse(run.out).at("cases").size();
}

// Every value that `korvan run` printed for one case equals `korvan call` on the record it derived.
void expectRunMatchesCall(const std::string& system, size_t caseNumber) {
    const std::string record = testing_support::scratchFolder() + "record.json";
    // The same run prints the case and writes the record of the call made for it. Picking one case
    // is required here, since --emit-record is refused for a system with several cases when no
    // --case is given.
    const ProgramRun run = korvan("run " + shellQuoted(system) + " --format json --case " + std::to_string(caseNumber) +
                                  " --emit-record " + shellQuoted(record));
    ASSERT_EQ(run.status, 0) << run.err;
    const Json document = Json::parse(run.out);
    // Only the picked case is printed, yet it keeps its number from the whole list: with --case 2
    // the list has one entry and its "case" is 2.
    ASSERT_EQ(document.at("cases").size(), 1u);
    const Json& result = document["cases"][0];
    EXPECT_EQ(result.at("case"), caseNumber);

    const Json call = callJson(record);
    const Matrix implied = resultOf(call);
    const std::vector<korvan::Value> inputs = korvan::frontend::readValueFile(record);
    // The record holds the three inputs of the call: the firing strengths come first and the
    // sample points last. This check is fatal because the lines below index into the list.
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_TRUE(sameBits(korvan::toFloats(inputs[0].get()), singlesOf(result.at("strengths"))));
    const Matrix points = matrixOf(inputs[2].get());

    const Json& outputs = result.at("outputs");
    const size_t numRules = outputs.at(0).at("rules").size();
    // The points have a row per output and a column per sample, whereas the result has a row per
    // sample and a column per pair of output and rule. With 101 samples, 2 outputs and 5 rules,
    // the points are 2 x 101 and the result 101 x 10. A mismatch must end the check, as column()
    // and row() would otherwise read out of bounds.
    ASSERT_EQ(implied.dims, (korvan::Dims{points.dims[1], static_cast<int32_t>(numRules * outputs.size())}));
    for (size_t o = 0; o < outputs.size(); ++o) {
        SCOPED_TRACE(outputs[o].at("name").get<std::string>());
        EXPECT_TRUE(sameBits(points.row(o), singlesOf(outputs[o].at("points"))));
        for (size_t r = 0; r < numRules; ++r) {
            SCOPED_TRACE(outputs[o]["rules"][r].at("rule").get<std::string>());
            // The columns of one output stand together: with 5 rules, rule 2 of output 1 (both
            // counted from 0) is column 1 * 5 + 2 = 7.
            EXPECT_TRUE(sameBits(implied.column(o * numRules + r), singlesOf(outputs[o]["rules"][r].at("values"))));
        }
    }
    EXPECT_EQ(result.at("warnings"), call.at("warnings"));
}

// Collects the implication methods and the shapes of the outputs' functions over the examples,
// then compares both as sets. A shape added to the catalogue therefore fails this test until some
// example uses it in an output; a shape used in an input alone does not count.
TEST(KorvanRun, TheExamplesUseEveryShapeBothBuiltInMethodsAndAHostNamedOne) {
    std::set<std::string> shapes;
    std::set<std::string> methods;
    for (const char* name : kExamples) {
        const korvan::frontend::SystemSpec system = korvan::frontend::readSystemFile(example(name));
        methods.insert(system.implication);
        for (const korvan::frontend::VariableSpec& output : system.outputs) {
            for (const korvan::frontend::MembershipFunctionSpec& mf : output.mfs) shapes.insert(mf.type);
        }
    }
    std::set<std::string> catalogue;
    for (const ShapeInfo& shape : kShapeCatalogue) catalogue.emplace(shape.name);
    EXPECT_EQ(shapes, catalogue);
    EXPECT_EQ(methods, (std::set<std::string>{"min", "prod", "times"}));
}

// Walks through the examples and their cases one at a time. A failure is labelled with example and
// case, and the lower bound on the case count keeps an example without cases from passing
// unnoticed.
TEST(KorvanRun, EveryExampleCaseMatchesKorvanCallOnTheDerivedRecord) {
    for (const char* name : kExamples) {
        const std::string system = example(name);
        const size_t cases = caseCount(system);
        ASSERT_GE(cases, 1u);
        for (size_t c = 1; c <= cases; ++c) {
            SCOPED_TRACE(std::string(name) + " case " + std::to_string(c));
            expectRunMatchesCall(system, c);
        }
    }
}

TEST(KorvanRun, ACasesFileRunsEveryRowInOneGo) {
    const std::string system = example("service.json");
    // The cases file is no .json file, so example() hands back its path in the examples folder,
    // while the system is the copy without crisp values.
    const ProgramRun run =
        korvan("run " + shellQuoted(system) + " --format json --cases " + shellQuoted(example("service-cases.csv")));
    ASSERT_EQ(run.status, 0) << run.err;
    const Json cases = Json::parse(run.out).at("cases");
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_TRUE(sameBits({0.4f, 0.4f, 0.4f, 0.4f}, singlesOf(cases[3].at("strengths"))));

    // The fourth row of the cases file is given again on the command line, where it is the one
    // case of its run.
    const ProgramRun single = korvan("run " + shellQuoted(system) + " --format json --strengths 0.4,0.4,0.4,0.4");
    ASSERT_EQ(single.status, 0) << single.err;
    Json alone = Json::parse(single.out).at("cases").at(0);
    // The run on its own numbers its case 1 and the file's run numbers it 4. With that levelled,
    // the comparison covers the whole object: strengths, outputs and warnings.
    alone["case"] = 4;
    EXPECT_EQ(alone, cases[3]);
}

// The host-named "times" multiplies in single precision, so it must agree with the built-in product.
TEST(KorvanRun, TheHostNamedTimesAgreesWithTheBuiltInProduct) {
    nlohmann::ordered_json system = nlohmann::ordered_json::parse(testing_support::contentsOf(example("service.json")));
    // These guards keep the comparison meaningful: the example must name "times" to start with,
    // and it must run on firing strengths.
    ASSERT_EQ(system.at("implication"), "times");
    ASSERT_FALSE(system.contains("values"));
    system["implication"] = "prod";
    const std::string prodFile = temporaryFile("service-prod.json", system.dump());
    const ProgramRun times = korvan("run " + shellQuoted(example("service.json")) + " --format json");
    const ProgramRun prod = korvan("run " + shellQuoted(prodFile) + " --format json");
    ASSERT_EQ(times.status, 0) << times.err;
    ASSERT_EQ(prod.status, 0) << prod.err;
    Json timesCases = Json::parse(times.out);
    Json prodCases = Json::parse(prod.out);
    // The document names the implication it used, so the two documents differ there; the cases
    // alone are compared for equality.
    EXPECT_EQ(timesCases.at("implication"), "times");
    EXPECT_EQ(timesCases.at("cases"), prodCases.at("cases"));
}

// Splitting at white space makes the table checks independent of column widths. A name of two
// words, such as "just right", comes back as two entries, which the expected lists must allow for.
std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

float singleOf(const std::string& text) { return korvan::frontend::parseSingleText(text, "table cell"); }

// The readable table: per output a heading, the names of the rules shown, their consequents, then one row
// per sample point holding the point (within a thousandth of the spacing) and each shown rule's value,
// exact. Rules of firing strength 0 are shown only with --all-rules.
TEST(KorvanRun, TheTableShowsEverySampleOfTheRulesThatFired) {
    const std::string system = example("heating.json");
    const std::string record = testing_support::scratchFolder() + "table-record.json";
    // No --case is needed for the record, because this system has one case of firing strengths.
    // The record then gives the implied sets through `korvan call`, independently of the table
    // being tested.
    const ProgramRun emitted =
        korvan("run " + shellQuoted(system) + " --format json --emit-record " + shellQuoted(record));
    ASSERT_EQ(emitted.status, 0) << emitted.err;
    const Matrix implied = resultOf(callJson(record));
    const Matrix points = matrixOf(korvan::frontend::readValueFile(record)[2].get());
    const std::vector<std::vector<std::string>> ruleWords = {
        {"freezing"}, {"chilly"}, {"just", "right"}, {"warming", "up"}, {"too", "hot"}};
    // One list per output with an entry per rule, in rule order. The "-" is what the table shows
    // for a rule that has no set for that output, here "too hot" for the fan.
    const std::vector<std::vector<std::string>> consequents = {{"full", "high", "medium", "low", "shut"},
                                                               {"boost", "not off", "off", "off", "-"}};
    // The distance between neighbouring samples of each output: 101 samples over [0, 100] lie 1
    // apart, and over [0, 3000] they lie 30 apart.
    const double spacings[] = {1.0, 30.0};
    // One way of calling the table and what it must then show. The rule numbers select from
    // ruleWords and consequents, and also pick the columns of the module's result.
    struct Case {
        const char* options;
        std::vector<size_t> rules;  // shown, counting from 0
        const char* hiddenLine;     // empty: none
        const char* strengthsLine;
    };
    // Rules 0 and 4 have firing strength 0. Without options they drop out of the columns and the
    // summary line and are counted in a line of their own; with --all-rules they come back and
    // that line disappears.
    const Case cases[] = {
        {"",
         {1, 2, 3},
         "2 of 5 rules have firing strength 0 and are not shown (--all-rules shows them)",
         "case 1: implication min, firing strengths chilly = 0.35, just right = 0.8, warming up = 0.2"},
        {" --all-rules",
         {0, 1, 2, 3, 4},
         "",
         "case 1: implication min, firing strengths freezing = 0, chilly = 0.35, just right = 0.8, warming up = 0.2, "
         "too hot = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const ProgramRun run = korvan("run " + shellQuoted(system) + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream table(run.out);
        std::string line;
        std::getline(table, line);
        EXPECT_EQ(line, c.strengthsLine);
        // When no rule is hidden nothing is read here, so a stray line about hidden rules would
        // fail the check for the blank line before the first output.
        if (*c.hiddenLine != '\0') {
            std::getline(table, line);
            EXPECT_EQ(line, c.hiddenLine);
        }
        const char* const headings[] = {"output valve [0, 100]", "output fan [0, 3000]"};
        const char* const outputs[] = {"valve", "fan"};
        for (size_t o = 0; o < 2; ++o) {
            std::getline(table, line);
            EXPECT_EQ(line, "");
            std::getline(table, line);
            EXPECT_EQ(line, headings[o]);
            std::vector<std::string> names = {"rule:"};
            std::vector<std::string> terms = {outputs[o], "is:"};
            for (const size_t r : c.rules) {
                // The names are flattened into words in the same way as the line read from the
                // table, so that the two lists can be compared directly.
                names.insert(names.end(), ruleWords[r].begin(), ruleWords[r].end());
                const std::vector<std::string> words = wordsOf(consequents[o][r]);
                terms.insert(terms.end(), words.begin(), words.end());
            }
            std::getline(table, line);
            EXPECT_EQ(wordsOf(line), names);
            std::getline(table, line);
            EXPECT_EQ(wordsOf(line), terms);
            for (int32_t s = 0; s < points.dims[1]; ++s) {
                ASSERT_TRUE(std::getline(table, line));
                const std::vector<std::string> words = wordsOf(line);
                ASSERT_EQ(words.size(), 1 + c.rules.size()) << line;
                const float point = points.row(o)[static_cast<size_t>(s)];
                // The point may be rounded, but by no more than a thousandth of the spacing: 0.001
                // for the valve and 0.03 for the fan. The rule values below get no such tolerance.
                EXPECT_LE(std::fabs(std::stod(words[0]) - static_cast<double>(point)), spacings[o] / 1000.0) << line;
                std::vector<float> shown;
                std::vector<float> expected;
                for (size_t i = 0; i < c.rules.size(); ++i) {
                    shown.push_back(singleOf(words[1 + i]));
                    // Columns are grouped by output with 5 rules in each, whether shown or not:
                    // "chilly" for the fan is column 1 * 5 + 1 = 6. The shown position i has to go
                    // through c.rules, since hidden rules leave gaps.
                    expected.push_back(implied.column(o * 5 + c.rules[i])[static_cast<size_t>(s)]);
                }
                EXPECT_TRUE(sameBits(expected, shown)) << line;
            }
        }
        // Reading past the last sample must fail, which shows that the table prints nothing beyond
        // the two outputs.
        EXPECT_FALSE(std::getline(table, line)) << line;
    }
}

// Reads the CSV row by row and compares it with the JSON of the same system. Both formats must
// give the same singles, so a number shortened for the CSV would fail.
TEST(KorvanRun, CsvHasOneRowPerCaseOutputAndSample) {
    const ProgramRun csv = korvan("run " + shellQuoted(example("service.json")) + " --format csv");
    const ProgramRun json = korvan("run " + shellQuoted(example("service.json")) + " --format json");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const Json cases = Json::parse(json.out).at("cases");
    std::istringstream rows(csv.out);
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "case,output,x,rule 1,rule 2,rule 3,rule 4");
    size_t count = 0;
    while (std::getline(rows, line)) {
        // The system has 61 samples and one output, so the row number alone gives case and sample:
        // row 130, counted from 0, is sample 8 of case index 2, printed as case 3.
        const size_t c = count / 61;
        const size_t s = count % 61;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        // Seven fields: the case, the output, the sample point and the four rules' values.
        ASSERT_EQ(fields.size(), 7u) << line;
        EXPECT_EQ(fields[0], std::to_string(c + 1));
        EXPECT_EQ(fields[1], "tip");
        const Json& output = cases[c]["outputs"][0];
        EXPECT_TRUE(sameBits(singlesOf(output["points"])[s], singleOf(fields[2])));
        for (size_t r = 0; r < 4; ++r)
            EXPECT_TRUE(sameBits(singlesOf(output["rules"][r]["values"])[s], singleOf(fields[3 + r]))) << line;
        ++count;
    }
    // The loop checks the rows that are there; this count of 183 catches output that stops early.
    EXPECT_EQ(count, 3u * 61u);
}

// The complete example of examples/README.md runs as the text there describes it.
TEST(KorvanRun, TheReadmeExampleRuns) {
    // The README is read from the examples folder itself, since example() changes nothing but
    // .json files. Its first block marked as JSON is the system that runs here, so an edit of that
    // block must keep the results checked below.
    const std::string readme = testing_support::contentsOf(example("README.md"));
    const size_t start = readme.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    // The opening fence with its line end is 8 characters long, so start + 8 is the first
    // character of the system, and the search for the closing fence begins there rather than at
    // the opening one.
    const size_t end = readme.find("```", start + 8);
    const std::string system = temporaryFile("readme.json", readme.substr(start + 8, end - start - 8));
    const ProgramRun run = korvan("run " + shellQuoted(system) + " --format json");
    ASSERT_EQ(run.status, 0) << run.err;
    const Json rules = Json::parse(run.out).at("cases").at(0).at("outputs").at(0).at("rules");
    EXPECT_EQ(rules.at(1).at("consequent"), "not high");
    // The hexadecimal literals are the singles nearest to 1/3 and 2/3. Written this way they name
    // exact bit patterns, which sameBits needs; the set then stays flat at 0.75 to its end.
    EXPECT_TRUE(sameBits({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0x1.555556p-2f, 0x1.555556p-1f, 0.75f, 0.75f, 0.75f, 0.75f},
                         singlesOf(rules.at(0).at("values"))));
}

// ---- Faults ----

std::string smallSystem(const std::string& outputs, const std::string& rules, const std::string& rest) {
    // Builds a system of 3 samples from ready JSON fragments. The last one goes in as it stands
    // right after the rules, so it must be empty or begin with a comma.
    return R"({"samples": 3, "outputs": )" + outputs + R"(, "rules": )" + rules + rest + "}";
}

// One output with a single function, which lets the short rules below refer to it by number, as in
// {"then": [1]}.
const char* const kGoodOutputs =
    R"([{"name": "heat", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 1]}]}])";

// A system file and options that korvan refuses with its message before loading the module.
struct Fault {
    // The name doubles as the name of the file written for the case. The expected message is kept
    // without the program name and file path, which expectRefusedBeforeTheModule adds.
    const char* name;
    std::string text;
    std::string options;
    const char* message;
};

// A module file that does not exist: a run that got as far as loading it would say so.
std::string absentModule() { return testing_support::scratchFolder() + "absent-module.zef"; }

// Runs each fault against a module path that does not exist. An attempt to load it would end with
// status 2 as well, so it is the exact message, and not the status, that shows the run stopped
// earlier.
void expectRefusedBeforeTheModule(const std::vector<Fault>& faults) {
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string path = temporaryFile(fault.name, fault.text);
        const ProgramRun run =
            korvan("run " + shellQuoted(path) + " --module " + shellQuoted(absentModule()) + " " + fault.options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // A message that starts with "--" blames the command line and carries no file path, as in
        // "--case 3: there are 2 cases". The others are put behind the path of the system file,
        // including "no cases: give ...".
        const std::string prefix = std::string(fault.message).rfind("--", 0) == 0 ? "" : path + ": ";
        EXPECT_EQ(run.err, "korvan: " + prefix + fault.message + "\n");
    }
}

TEST(KorvanRun, FaultySystemFilesExitWithTwoAndNeverReachTheModule) {
    // Most entries have one fault in an otherwise sound system, so the message can name the exact
    // place, counting from 0 as in outputs[0].mfs[0].params[1]. In the range entry both ends fit
    // in a single, but the width of 6e38 lies beyond the largest single, about 3.4e38.
    const std::vector<Fault> cases = {
        {"unknown-mf.json", smallSystem(kGoodOutputs, R"([{"then": {"heat": "high"}}])", R"(, "strengths": [1])"), "",
         "rules[0].then.heat: no membership function named \"high\" in output \"heat\""},
        {"param-count.json",
         smallSystem(
             R"([{"name": "heat", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [0, 1]}]}])",
             R"([{"then": [1]}])", R"(, "strengths": [1])"),
         "", "outputs[0].mfs[0].params: trimf needs 3 parameters, got 2"},
        {"no-range.json",
         smallSystem(R"([{"name": "heat", "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 1]}]}])",
                     R"([{"then": [1]}])", R"(, "strengths": [1])"),
         "", "outputs[0]: missing \"range\""},
        {"short-strengths.json",
         smallSystem(kGoodOutputs, R"([{"then": [1]}, {"then": [-1]}])", R"(, "strengths": [1])"), "",
         "strengths: 2 rules need 2 firing strengths, got 1"},
        {"text-param.json",
         smallSystem(
             R"([{"name": "heat", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [0, "x", 1]}]}])",
             R"([{"then": [1]}])", R"(, "strengths": [1])"),
         "", "outputs[0].mfs[0].params[1]: expected a number, got \"x\""},
        {"text-strength.json", smallSystem(kGoodOutputs, R"([{"then": [1]}])", R"(, "strengths": ["high"])"), "",
         "strengths[0]: expected a number, got \"high\""},
        {"no-strengths.json", smallSystem(kGoodOutputs, R"([{"then": [1]}])", ""), "",
         "no cases: give \"values\" or \"strengths\" in the file, --inputs, --strengths or --cases"},
        {"cli-strengths.json", smallSystem(kGoodOutputs, R"([{"then": [1]}])", ""), "--strengths 0.5,0.5",
         "--strengths: 1 rules need 1 firing strengths, got 2"},
        {"both.json", smallSystem(kGoodOutputs, R"([{"then": [1]}])", ""), "--strengths 1 --cases x.csv",
         "--strengths and --cases cannot be given together"},
        {"case.json", smallSystem(kGoodOutputs, R"([{"then": [1]}])", R"(, "strengths": [[1], [0]])"), "--case 3",
         "--case 3: there are 2 cases"},
        {"emit.json", smallSystem(kGoodOutputs, R"([{"then": [1]}])", R"(, "strengths": [[1], [0]])"),
         "--emit-record r.json", "--emit-record writes the inputs of one call: pick a case with --case"},
        {"wide-range.json",
         smallSystem(
             R"([{"name": "heat", "range": [-3e38, 3e38], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 1]}]}])",
             R"([{"then": [1]}])", R"(, "strengths": [1])"),
         "", "outputs[0].range: the width of [-3e+38,3e+38] is beyond single precision"},
    };
    expectRefusedBeforeTheModule(cases);
    const std::string absent = absentModule();
    // The same module path is what a sound system file would have reached.
    const std::string sound =
        temporaryFile("sound.json", smallSystem(kGoodOutputs, R"([{"then": [1]}])", R"(, "strengths": [1])"));
    // The counterpart to the table above: with nothing wrong in file or options the same missing
    // path is tried, and the message says so. Without this, the refusals would not prove that the
    // module had been left alone.
    const ProgramRun reached = korvan("run " + shellQuoted(sound) + " --module " + shellQuoted(absent));
    EXPECT_EQ(reached.status, 2);
    EXPECT_EQ(reached.err.rfind("korvan: cannot open " + absent, 0), 0u) << reached.err;
}

// The parameters are numbers of the right count, so the file is accepted, but they run downwards
// from 1 to 0 and the module refuses them. That is an error raised during the run, with status 1,
// unlike the refusals with status 2.
TEST(KorvanRun, ErrorsRaisedByTheModuleShowIdentifierAndCatalogueText) {
    const std::string path = temporaryFile(
        "reversed.json",
        smallSystem(
            R"([{"name": "heat", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [1, 0.5, 0]}]}])",
            R"([{"then": [1]}])", R"(, "strengths": [[1], [0.5]])"));
    const std::string identifier = "sorvel:general:errTrimf_InvalidParamA";
    // The expected text is looked up by its identifier through the host library, so the test
    // follows the message catalogue instead of repeating its wording.
    const std::string text = korvan::formatMessage(identifier, {});
    const ProgramRun plain = korvan("run " + shellQuoted(path));
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "");
    // rfind with position 0 matches at the very start or not at all, so this checks a prefix and
    // leaves open what may follow the identifier.
    EXPECT_EQ(
        plain.err.rfind(
            "korvan run: case 1: the module raised an error\nError: " + text + "\nIdentifier: " + identifier + "\n", 0),
        0u)
        << plain.err;

    const ProgramRun json = korvan("run " + shellQuoted(path) + " --format json --case 2");
    // In the JSON format the error goes into a document on standard output, whereas the plain run
    // above leaves standard output empty. Its "case" is 2, the number in the file, although it is
    // the one case evaluated.
    EXPECT_EQ(json.status, 1);
    const Json document = Json::parse(json.out);
    EXPECT_EQ(document.at("case"), 2);
    EXPECT_EQ(document.at("error").at("identifier"), identifier);
    EXPECT_EQ(document.at("error").at("message"), text);
    EXPECT_EQ(document.at("warnings"), Json::array());
}

// The function has 4 parameters where its shape uses 3, and the system has three cases. Standard
// error must hold the single line about it, while in the JSON every case lists the module's own
// warning.
TEST(KorvanRun, AWarningIsPrintedOnceHoweverManyCasesIssueIt) {
    const std::string path = temporaryFile(
        "surplus.json",
        smallSystem(
            R"([{"name": "heat", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 1, 5]}]}])",
            R"([{"then": [1]}])", R"(, "strengths": [[1], [0.5], [0]])"));
    // The module's warning (in each case's JSON) is said once on standard error, by its place.
    const ProgramRun plain = korvan("run " + shellQuoted(path) + " --format csv");
    EXPECT_EQ(plain.status, 0);
    // Comparing the whole of standard error, rather than searching it, is what shows that the
    // warning is not repeated for the second and third case.
    EXPECT_EQ(plain.err,
              "Warning: outputs[0].mfs[0].params (\"low\" of output \"heat\"): trimf uses 3 parameters, got 4; the "
              "rest are ignored\n");
    const ProgramRun json = korvan("run " + shellQuoted(path) + " --format json");
    const Json report = Json::parse(json.out);
    for (const Json& result : report.at("cases")) {
        ASSERT_EQ(result.at("warnings").size(), 1u);
        EXPECT_EQ(result["warnings"][0].at("identifier"), "sorvel:general:warnFismf_RedundantParamValues");
    }
}

// ---- Plot, help, version ----

size_t occurrences(const std::string& text, const std::string& piece) {
    // The search goes on one character after each hit, so overlapping matches count as well: "aa"
    // occurs twice in "aaa".
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Checks the drawing by counting pieces of its text. The pieces include the ">" before and the
// closing tag after a label, so that they match a complete text element and not a part of a longer
// one.
TEST(KorvanRun, ThePlotHasAPanelPerOutputACurvePerRuleAndTheFunctionsBehind) {
    const std::string plot = testing_support::scratchFolder() + "braking.svg";
    const ProgramRun run = korvan("run " + shellQuoted(example("braking.json")) + " --plot " + shellQuoted(plot));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = testing_support::contentsOf(plot);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(occurrences(svg, ">output pressure</text>"), 1u);
    EXPECT_EQ(occurrences(svg, ">output alert</text>"), 1u);
    EXPECT_EQ(occurrences(svg, ">pressure   [0, 1]</text>"), 1u);
    EXPECT_EQ(occurrences(svg, ">alert   [0, 10]</text>"), 1u);
    for (const char* legend :
         {">clear road (0.1): release</text>", ">closing in (0.6): gentle</text>", ">too close (0.3): firm</text>",
          ">emergency (0.15): full</text>", ">closing in (0.6): not quiet</text>", ">emergency (0.15): urgent</text>"})
        EXPECT_EQ(occurrences(svg, legend), 1u) << legend;
    // Each output: its functions (dashed) and a rule curve per rule with a set, 4 + 4 and 2 + 4.
    EXPECT_EQ(occurrences(svg, "<polyline fill=\"none\" stroke=\"#888\""), 6u);
    // The stroke "#888" of the functions also begins with "#", so this pattern counts both kinds
    // of line: 4 + 2 functions and 4 + 4 rule curves make 14.
    EXPECT_EQ(occurrences(svg, "<polyline fill=\"none\" stroke=\"#"), 6u + 8u);
    EXPECT_EQ(testing_support::xmlFaults(svg), "");
}

// Names holding what XML cannot (controls, U+FFFE, U+FFFF), long names of many-byte characters, and
// strengths that scale the implied sets far beyond the unit range.
TEST(KorvanRun, ThePlotOfHostileNamesAndValuesIsWellFormed) {
    // The doubled backslash puts the six characters of a JSON escape into the file. The reader
    // turns the 40 escapes into 40 characters of two UTF-8 bytes each, so cutting the name at a
    // byte count could split a character.
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\\u00e9";
    const std::string outputs =
        R"([{"name": "heat\u0001\ufffe\uffff)" + accents +
        R"(", "range": [0, 1], "mfs": [{"name": "low\u001b[31m", "type": "trimf", "params": [0, 0, 1]}]}])";
    const std::string rules = R"([{"name": "cold)" + accents + R"(", "then": [1]}, {"then": [-1]}])";
    // JSON has no literal for NaN or infinity, so the last pair is given as text. In the middle
    // pair both strengths fit in a single while the distance between them, 6e38, does not.
    for (const char* strengths : {"[-1e30, 1e30]", "[3e38, -3e38]", "[\"NaN\", \"Inf\"]"}) {
        SCOPED_TRACE(strengths);
        const std::string system = temporaryFile(
            "hostile.json",
            smallSystem(outputs, rules, R"(, "implication": "prod", "strengths": )" + std::string(strengths)));
        const std::string plot = testing_support::scratchFolder() + "hostile.svg";
        const ProgramRun run = korvan("run " + shellQuoted(system) + " --plot " + shellQuoted(plot));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string svg = testing_support::contentsOf(plot);
        EXPECT_EQ(testing_support::xmlFaults(svg), "");
        // A bound on the whole file, so that a long name or a huge number cannot swell the
        // drawing.
        EXPECT_LT(svg.size(), 20000u);
    }
}

// A crisp case's plot: its inputs in the title, the rules that fired in the legend, the others counted,
// the aggregated set shaded and the crisp value the run prints marked with its number.
TEST(KorvanRun, TheCrispPlotShowsTheInputsTheFiredRulesAndTheCrispValue) {
    const std::string plot = testing_support::scratchFolder() + "controller.svg";
    // The example is used as it stands, not through example(), because a crisp case needs its
    // "values".
    const ProgramRun run =
        korvan("run " + shellQuoted(examplePath("controller.json")) + " --case 1 --plot " + shellQuoted(plot));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = testing_support::contentsOf(plot);
    EXPECT_EQ(testing_support::xmlFaults(svg), "");
    // Cuts the printed result from "control = " on, and the next line ends it at the line break.
    // The plot must carry exactly this text, so the number on the plot and the number printed
    // cannot drift apart.
    const std::string crisp = run.out.substr(run.out.find("control = "), std::string::npos);
    EXPECT_EQ(occurrences(svg, ">" + crisp.substr(0, crisp.find('\n')) + "</text>"), 1u) << run.out;
    EXPECT_EQ(occurrences(svg, ">inputs: error = 0.3, change = -0.1</text>"), 1u);
    // error 0.3 is ZE and PS, change -0.1 is NS and ZE: four rules fire.
    for (const char* rule : {">ZE, NS (", ">ZE, ZE (", ">PS, NS (", ">PS, ZE ("})
        EXPECT_EQ(occurrences(svg, rule), 1u) << rule;
    // Four rules fire and the other 45 are summed up in one line, which makes 49 rules in all.
    EXPECT_EQ(occurrences(svg, ">45 rules with zero strength not shown</text>"), 1u);
    EXPECT_EQ(occurrences(svg, "<polygon fill=\"#9ecae1\""), 1u);
}

// Draws one surface per example. Without options the grid has 41 points a side; the other entries
// pick an output by name or set the grid, down to the smallest size allowed.
TEST(KorvanRun, TheSurfaceIsDrawnForTheOutputAndGridAsked) {
    const std::string surface = testing_support::scratchFolder() + "surface.svg";
    const struct {
        const char* example;
        std::string options;
        const char* title;
        size_t rows;
    } cases[] = {
        {"controller.json", "", ">crisp output control over error and change, 41 x 41 grid</text>", 41},
        {"heating.json", " --output fan --grid 7", ">crisp output fan over temperature and trend, 7 x 7 grid</text>",
         7},
        {"service.json", " --grid 2", ">crisp output tip over service and food, 2 x 2 grid</text>", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        // The file name is the same for all entries, so the last drawing is removed first;
        // otherwise a run that wrote nothing would be judged by it.
        std::filesystem::remove(surface);
        const ProgramRun run =
            korvan("run " + shellQuoted(examplePath(c.example)) + " --surface " + shellQuoted(surface) + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string svg = testing_support::contentsOf(surface);
        EXPECT_EQ(testing_support::xmlFaults(svg), "");
        EXPECT_EQ(occurrences(svg, c.title), 1u);
        // Each row of the map starts at the map's left edge.
        const size_t map = svg.find("<g id=\"map\"");
        // The count is limited to the text between the start of the map's group and the next
        // closing tag, so that rectangles drawn elsewhere do not count. A 7 x 7 grid must give 7
        // rectangles at the left edge.
        EXPECT_EQ(occurrences(svg.substr(map, svg.find("</g>", map) - map), "<rect x=\"80.00\""), c.rows);
    }
}

// Heating's valve has no rule firing for part of its inputs' ranges: one warning says at how many points.
TEST(KorvanRun, TheSurfacesWarningsComeOnceForTheWholeGrid) {
    const std::string surface = testing_support::scratchFolder() + "valve.svg";
    // A grid of 11 over two inputs has 121 points, the number the warning below must name. The CSV
    // format shows that a surface can go along with a format other than the table.
    const ProgramRun run = korvan("run " + shellQuoted(examplePath("heating.json")) + " --format csv --surface " +
                                  shellQuoted(surface) + " --grid 11");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(occurrences(run.err, "Warning: surface grid, at "), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, " of 121 points; the first: case "), 1u) << run.err;
    EXPECT_EQ(occurrences(testing_support::contentsOf(surface), ">grey: no finite value at "), 1u);
}

// Each entry asks for something no surface can be drawn from: a grid just outside 2 to 201, an
// unknown output, too many inputs, grid or output options without a surface, or a path that is in
// use already.
TEST(KorvanRun, SurfaceOptionsThatCannotWorkExitWithTwo) {
    const std::string folder = testing_support::scratchFolder();
    // A sound system with three inputs and a crisp case, so that the number of inputs is all that
    // stands in the way of a surface.
    const std::string threeInputs = temporaryFile(
        "three-inputs.json",
        R"({"inputs": [{"name": "a", "range": [0, 1], "mfs": [{"name": "m", "type": "trimf", "params": [0, 1, 1]}]},
                       {"name": "b", "range": [0, 1], "mfs": [{"name": "m", "type": "trimf", "params": [0, 1, 1]}]},
                       {"name": "c", "range": [0, 1], "mfs": [{"name": "m", "type": "trimf", "params": [0, 1, 1]}]}],
            "outputs": )" +
            std::string(kGoodOutputs) +
            R"(, "rules": [{"if": {"a": "m"}, "then": [1]}], "values": [[0.5, 0.5, 0.5]]})");
    const std::string heating = shellQuoted(examplePath("heating.json"));
    const std::string surface = " --surface " + shellQuoted(folder + "refused.svg");
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {heating + surface + " --grid 1", "--grid: Value 1 not in range 2 to 201"},
        {heating + surface + " --grid 202", "--grid: Value 202 not in range 2 to 201"},
        {heating + surface + " --output heat",
         "--output heat: the system has no output of that name (the outputs are \"valve\", \"fan\")"},
        // A control character the user typed comes back escaped, never raw to the terminal.
        {heating + surface + " --output \"$(printf 'h\\033[2J')\"",
         "--output h\\x1b[2J: the system has no output of that name (the outputs are \"valve\", \"fan\")"},
        {heating + " --grid 5", "--output and --grid go with --surface"},
        {heating + " --output fan", "--output and --grid go with --surface"},
        {shellQuoted(threeInputs) + surface, "--surface: a surface is drawn over one input or two; the system has 3"},
        {heating + surface + " --plot " + shellQuoted(folder + "refused.svg"),
         "--plot and --surface name the same file"},
        {heating + " --surface " + heating, "that is an input of the run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Removed before each run so that the check at the end speaks of this run alone.
        std::filesystem::remove(folder + "refused.svg");
        const ProgramRun run = korvan("run " + c.arguments);
        EXPECT_EQ(run.status, 2);
        // A search rather than an exact comparison, since some entries give just a part of the
        // message, such as "that is an input of the run", whose start depends on the paths.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder + "refused.svg"));
    }
}

// ---- Output ----

TEST(KorvanRun, OutputThatCannotBeWrittenExitsWithThreeAndNamesThePlace) {
    const std::string system = example("heating.json");
    // The folder "absent" is not created here, so opening the plot fails with "No such file or
    // directory" instead of a full device.
    const std::string absentFolder = testing_support::scratchFolder() + "absent/plot.svg";
    // On Linux a write to /dev/full fails as if the disk were full. Standard output goes there to
    // test the three formats and the help text; it goes to /dev/null when the plot or the record
    // is the file that fails.
    const struct {
        std::string arguments;
        std::string output;  // where standard output goes
        std::string message;
    } cases[] = {
        {"", "/dev/full", "cannot write standard output: No space left on device"},
        {"--format csv", "/dev/full", "cannot write standard output: No space left on device"},
        {"--format json", "/dev/full", "cannot write standard output: No space left on device"},
        {"--help", "/dev/full", "cannot write standard output: No space left on device"},
        {"--plot /dev/full", "/dev/null", "cannot write /dev/full: No space left on device"},
        {"--case 1 --emit-record /dev/full", "/dev/null", "cannot write /dev/full: No space left on device"},
        {"--plot " + shellQuoted(absentFolder), "/dev/null",
         "cannot write " + absentFolder + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = testing_support::runProgramWritingTo(
            KORVAN_EXECUTABLE, "run " + shellQuoted(system) + " " + c.arguments, c.output);
        // Status 3 sets a failure of the machine apart from a faulty input (2) and an error raised
        // in the run (1). The exact message below also shows that the failure is reported once and
        // that nothing else is said.
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "korvan: " + c.message + "\n");
    }
}

// An output path naming an input, however it is spelt, is refused before anything is written.
// A file must not drive the terminal: control bytes in names reach the readable table escaped.
TEST(KorvanRun, TheTableEscapesControlBytesInNames) {
    // The names carry an escape character, a bell and U+009B. The last is a control character
    // beyond ASCII that UTF-8 stores as the two bytes C2 9B, so looking for bytes below 0x20 alone
    // would miss it.
    const std::string path = temporaryFile(
        "control.json",
        smallSystem(R"([{"name": "he\u001b[31mat", "range": [0, 1], "mfs": [{"name": "lo\u0007w", "type": "trimf",
                        "params": [0, 0, 1]}]}])",
                    R"([{"name": "ru\u009ble", "then": [1]}])", R"(, "strengths": [1])"));
    const ProgramRun run = korvan("run " + shellQuoted(path) + " --module " + shellQuoted(KORVAN_MODULE_PATH));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find_first_of("\x07\x1b"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos) << run.out;
    // The escaping works byte by byte: U+009B appears as \xc2\x9b, and the rest of the name stays
    // readable around it.
    for (const char* shown : {"he\\x1b[31mat", "lo\\x07w", "ru\\xc2\\x9ble"})
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown << " in " << run.out;
}

// Gives an output path that is also an input, or the same path for two outputs, and expects a
// refusal that repeats the path as it was typed. The inputs must come through with their contents
// unchanged.
TEST(KorvanRun, AnOutputPathNamingAnInputIsRefused) {
    const std::string folder = testing_support::scratchFolder();
    const std::string text = smallSystem(kGoodOutputs, R"([{"then": [1]}])", R"(, "strengths": [1])");
    const std::string system = temporaryFile("own.json", text);
    const std::string cases = temporaryFile("own-cases.csv", "1\n");
    const std::string link = folder + "own-link.json";
    // create_symlink fails when the name exists, so a link left by an earlier run has to go first.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(system, link);
    const std::string absentModule = folder + "absent.zef";
    const std::string kInput = ": that is an input of the run";
    // The system file is named plainly, through "..", and through a link; the cases file and the
    // module file are tried as well. The folder ends in a slash, so parent_path() followed by
    // filename() gives its own name: for /tmp/a/ the path is /tmp/a/../a/own.json. The missing
    // module and twice.out show that paths are compared even when no file is there yet.
    const struct {
        std::string options;
        std::string refused;
    } faults[] = {
        {"--plot " + shellQuoted(system), "--plot " + system + kInput},
        {"--plot " + shellQuoted(folder + "../" + std::filesystem::path(folder).parent_path().filename().string() +
                                 "/own.json"),
         "--plot " + folder + "../" + std::filesystem::path(folder).parent_path().filename().string() + "/own.json" +
             kInput},
        {"--plot " + shellQuoted(link), "--plot " + link + kInput},
        {"--cases " + shellQuoted(cases) + " --emit-record " + shellQuoted(cases), "--emit-record " + cases + kInput},
        {"--module " + shellQuoted(KORVAN_MODULE_PATH) + " --plot " + shellQuoted(KORVAN_MODULE_PATH),
         "--plot " KORVAN_MODULE_PATH + kInput},
        {"--module " + shellQuoted(absentModule) + " --emit-record " + shellQuoted(folder + "./absent.zef"),
         "--emit-record " + folder + "./absent.zef: that is an input of the run"},
        {"--case 1 --plot " + shellQuoted(folder + "twice.out") + " --emit-record " + shellQuoted(folder + "twice.out"),
         "--plot and --emit-record name the same file"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.options);
        const ProgramRun run = korvan("run " + shellQuoted(system) + " " + f.options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "korvan: " + f.refused + "\n");
        // Read again after every run: a refusal that came after the output had been opened would
        // already have emptied the input.
        EXPECT_EQ(testing_support::contentsOf(system), text);
        EXPECT_EQ(testing_support::contentsOf(cases), "1\n");
        EXPECT_FALSE(std::filesystem::exists(absentModule));
        EXPECT_FALSE(std::filesystem::exists(folder + "twice.out"));
    }
}

// Looks for words in the help rather than comparing it in full, so the wording may change while an
// option that loses its description is noticed.
TEST(KorvanRun, HelpExplainsEveryOptionAndVersionNamesTheInterface) {
    const ProgramRun top = korvan("--help");
    EXPECT_EQ(top.status, 0);
    for (const char* word :
         {"korvan run", "korvan serve", "korvan convert", "korvan shapes", "korvan call", "--version"})
        EXPECT_NE(top.out.find(word), std::string::npos) << word;
    // Without a command the same help is given, but as an error: on standard error and with status
    // 2, so that a script does not take it for a result.
    const ProgramRun bare = korvan("");
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, top.out);
    const ProgramRun help = korvan("run --help");
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"SYSTEM",      "FLL",           "FCL",      "--module",    "--strengths",   "--cases",
          "--case",      "--format",      "--show",   "--all-rules", "--decimals",    "--samples",
          "--plot",      "--surface",     "--output", "--grid",      "--emit-record", "\"implication\"",
          "\"samples\"", "\"strengths\"", "Warnings", "Exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ProgramRun version = korvan("--version");
    // The interface version is written out here, so a change of it has to be made in this test
    // too.
    EXPECT_EQ(version.out, "korvan " KORVAN_VERSION " (module interface version 131643)\n");
    EXPECT_NE(help.out.find("3 a failure of the machine rather than the input"), std::string::npos) << help.out;
    const ProgramRun badFormat = korvan("run " + shellQuoted(example("heating.json")) + " --format xml");
    EXPECT_EQ(badFormat.status, 2);
    const ProgramRun badCase = korvan("run " + shellQuoted(example("heating.json")) + " --case 0");
    EXPECT_EQ(badCase.status, 2);
    // Just the first line is compared, which leaves open what may be printed below it.
    EXPECT_EQ(badCase.err.substr(0, badCase.err.find('\n')), "--case: expected a whole number from 1 to 2147483647");
}

// ---- Crisp inputs ----

using Ordered = nlohmann::ordered_json;

// The order is meaningful because ordered_json keeps keys as they stand in the text; the plain
// json type would sort them and hide a change of order.
std::vector<std::string> keysOf(const Ordered& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

std::vector<std::string> namesOf(const Ordered& variables) {
    std::vector<std::string> names;
    for (const Ordered& variable : variables) names.push_back(variable.at("name").get<std::string>());
    return names;
}

// Splits at every comma and knows nothing of quoted fields, so it suits rows whose names hold no
// comma. An empty field after a last comma is dropped.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    return fields;
}

// The number is printed and parsed again to move from the ordered JSON type to the plain one that
// singlesOf takes, then put into an array of one element.
float jsonSingle(const Ordered& number) { return singlesOf(Json::array({Json::parse(number.dump())}))[0]; }

// The contract other programs read: the JSON document's keys and order, the CSV header and rows, the table
// lines, and the same numbers in all three.
TEST(KorvanRunCrisp, EveryExamplePrintsItsCrispOutputsInTheThreeFormats) {
    for (const char* name : kExamples) {
        SCOPED_TRACE(name);
        // The expected names and counts come from the example file itself, so the test needs no
        // change when an example gains a case or a variable.
        const Ordered system = Ordered::parse(testing_support::contentsOf(examplePath(name)));
        const std::vector<std::string> inputs = namesOf(system.at("inputs"));
        const std::vector<std::string> outputs = namesOf(system.at("outputs"));
        const ProgramRun json = korvan("run " + shellQuoted(examplePath(name)) + " --format json");
        const ProgramRun csv = korvan("run " + shellQuoted(examplePath(name)) + " --format csv");
        const ProgramRun table = korvan("run " + shellQuoted(examplePath(name)));
        ASSERT_EQ(json.status, 0) << json.err;
        ASSERT_EQ(csv.status, 0) << csv.err;
        ASSERT_EQ(table.status, 0) << table.err;
        const Ordered document = Ordered::parse(json.out);
        // A crisp document has this key alone at the top, unlike a run on firing strengths, which
        // also names its implication.
        EXPECT_EQ(keysOf(document), std::vector<std::string>{"cases"});
        const Ordered& cases = document.at("cases");
        ASSERT_EQ(cases.size(), system.at("values").size());

        std::istringstream csvRows(csv.out);
        std::istringstream tableLines(table.out);
        std::string header;
        std::getline(csvRows, header);
        // The CSV has the inputs first and the outputs after them, in the file's order. With i
        // inputs, output o is therefore field i + o, the index used further down.
        std::vector<std::string> columns = inputs;
        columns.insert(columns.end(), outputs.begin(), outputs.end());
        EXPECT_EQ(fieldsOf(header), columns);
        for (size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(c);
            const Ordered& crisp = cases[c];
            EXPECT_EQ(keysOf(crisp), (std::vector<std::string>{"inputs", "outputs", "strengths", "warnings"}));
            EXPECT_EQ(keysOf(crisp.at("inputs")), inputs);
            EXPECT_EQ(keysOf(crisp.at("outputs")), outputs);
            EXPECT_EQ(crisp.at("strengths").size(), system.at("rules").size());
            EXPECT_TRUE(crisp.at("warnings").is_array());

            std::string row;
            ASSERT_TRUE(std::getline(csvRows, row));
            const std::vector<std::string> fields = fieldsOf(row);
            ASSERT_EQ(fields.size(), columns.size()) << row;
            // The expected table line is put together from the CSV's own texts, so the table must
            // print the same digits as the CSV, while the JSON is compared with the CSV as
            // singles.
            std::string line = "case " + std::to_string(c + 1) + ": ";
            for (size_t i = 0; i < inputs.size(); ++i) {
                EXPECT_TRUE(sameBits(jsonSingle(crisp["inputs"][inputs[i]]), singleOf(fields[i])));
                line += (i == 0 ? "" : ", ") + inputs[i] + " = " + fields[i];
            }
            line += " ->";
            for (size_t o = 0; o < outputs.size(); ++o) {
                const float value = jsonSingle(crisp["outputs"][outputs[o]]);
                // A NaN output would be legal, but none of the examples' own cases is meant to
                // give one.
                EXPECT_FALSE(std::isnan(value));
                EXPECT_TRUE(sameBits(value, singleOf(fields[inputs.size() + o])));
                line += std::string(o == 0 ? " " : ", ") + outputs[o] + " = " + fields[inputs.size() + o];
            }
            std::string shown;
            ASSERT_TRUE(std::getline(tableLines, shown));
            EXPECT_EQ(shown, line);
        }
        std::string extra;
        // Both readers must be at their end, which shows that neither format has rows beyond the
        // JSON's cases.
        EXPECT_FALSE(std::getline(csvRows, extra)) << extra;
        EXPECT_FALSE(std::getline(tableLines, extra)) << extra;
    }
}

// Gives the second case of the file again in six forms: text with names, in either order, text
// without names, and files of CSV, JSON objects and JSON arrays. The same option takes them all,
// and the whole case must come out equal.
TEST(KorvanRunCrisp, InputsFromTheCommandLineOrAFileAgreeWithTheFilesValues) {
    const std::string system = examplePath("service.json");
    const ProgramRun fromFile = korvan("run " + shellQuoted(system) + " --format json --case 2");
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    const Json expected = Json::parse(fromFile.out).at("cases").at(0);
    // Pins down the case that the six forms repeat. Comparing parsed JSON makes the order of the
    // keys irrelevant here.
    EXPECT_EQ(expected.at("inputs"), Json::parse(R"({"service": 7, "food": 2})"));
    // The columns stand in the opposite order to the system's inputs, below a comment line, so
    // they have to be matched by name. The array form further down has no names and must follow
    // the system's order: service, then food.
    const std::string csv = temporaryFile("crisp.csv", "# food first\nfood,service\n2,7\n");
    const std::string json = temporaryFile("crisp.json", R"([{"food": 2, "service": 7}])");
    const std::string arrays = temporaryFile("crisp-arrays.json", "[[7, 2]]");
    for (const std::string& given :
         {std::string("service=7,food=2"), std::string("food=2, service=7"), std::string("7,2"), csv, json, arrays}) {
        SCOPED_TRACE(given);
        const ProgramRun run = korvan("run " + shellQuoted(system) + " --format json --inputs " + shellQuoted(given));
        ASSERT_EQ(run.status, 0) << run.err;
        const Json cases = Json::parse(run.out).at("cases");
        ASSERT_EQ(cases.size(), 1u);
        EXPECT_EQ(cases[0], expected);
    }
}

// The strengths a crisp case reports are the implication's input: the record it writes holds them.
TEST(KorvanRunCrisp, TheReportedStrengthsAreWhatTheModuleIsCalledWith) {
    const std::string record = testing_support::scratchFolder() + "crisp-record.json";
    const ProgramRun run = korvan("run " + shellQuoted(examplePath("heating.json")) +
                                  " --format json --case 1 --emit-record " + shellQuoted(record));
    ASSERT_EQ(run.status, 0) << run.err;
    const Json crisp = Json::parse(run.out).at("cases").at(0);
    const std::vector<korvan::Value> inputs = korvan::frontend::readValueFile(record);
    ASSERT_EQ(inputs.size(), 3u);
    // The first value in the record is compared bit for bit with the printed strengths, so a
    // number rounded on its way to the module or to the output would show.
    EXPECT_TRUE(sameBits(korvan::toFloats(inputs[0].get()), singlesOf(crisp.at("strengths"))));
    EXPECT_EQ(callJson(record).at("warnings"), crisp.at("warnings"));
}

// One input is NaN and the other lies outside its range. Both are warned of and the run still
// succeeds, with the value of 12 used as it is and not moved to the limit of 10.
TEST(KorvanRunCrisp, WarningsKeepStatusZeroAndNameTheCase) {
    const ProgramRun run =
        korvan("run " + shellQuoted(examplePath("service.json")) + " --format json --inputs service=NaN,food=12");
    ASSERT_EQ(run.status, 0) << run.err;
    const Json crisp = Json::parse(run.out).at("cases").at(0);
    // JSON has no NaN, so the document holds it as the text "NaN", for the input as well as for
    // the output.
    EXPECT_EQ(crisp.at("outputs").at("tip"), "NaN");
    EXPECT_EQ(crisp.at("inputs").at("service"), "NaN");
    ASSERT_EQ(crisp.at("warnings").size(), 2u);
    EXPECT_EQ(crisp["warnings"][0].at("identifier"), "korvan:inference:InputNaN");
    EXPECT_EQ(crisp["warnings"][1].at("message"),
              "case 1: input \"food\" = 12 is outside its range [0, 10]; evaluated as given");
    EXPECT_EQ(run.err,
              "Warning: case 1: input \"service\" is NaN, so the case's outputs are NaN\n"
              "Warning: case 1: input \"food\" = 12 is outside its range [0, 10]; evaluated as given\n");
}

// A host-named method: "times" as andMethod is the product in single; "plus" as defuzzification returns a
// vector where one number is due, which is an identified error with status 1.
TEST(KorvanRunCrisp, HostNamedMethodsAreCalledByNameAndTheirResultsChecked) {
    Ordered system = Ordered::parse(testing_support::contentsOf(examplePath("braking.json")));
    // Without this guard an example that had been changed to another method would turn the
    // comparison below into one of different systems.
    ASSERT_EQ(system.at("andMethod"), "prod");
    const ProgramRun prod = korvan("run " + shellQuoted(examplePath("braking.json")) + " --format json");
    system["andMethod"] = "times";
    const ProgramRun times =
        korvan("run " + shellQuoted(temporaryFile("braking-times.json", system.dump())) + " --format json");
    ASSERT_EQ(prod.status, 0) << prod.err;
    ASSERT_EQ(times.status, 0) << times.err;
    // Whole documents can be compared here because a crisp document does not say which methods
    // were used.
    EXPECT_EQ(Json::parse(times.out), Json::parse(prod.out));

    // The system still has "times" as its andMethod, which has just been shown to work, so the
    // error can be laid at the door of the defuzzification.
    system["defuzzification"] = "plus";
    const std::string plus = temporaryFile("braking-plus.json", system.dump());
    const ProgramRun json = korvan("run " + shellQuoted(plus) + " --format json");
    EXPECT_EQ(json.status, 1);
    const Json error = Json::parse(json.out);
    EXPECT_EQ(error.at("case"), 1);
    EXPECT_EQ(error.at("error").at("identifier"), "korvan:inference:HostResult");
    const ProgramRun table = korvan("run " + shellQuoted(plus));
    EXPECT_EQ(table.status, 1);
    // The first case fails already, so the table format prints nothing on standard output, whereas
    // the JSON run above put its error document there.
    EXPECT_EQ(table.out, "");
    EXPECT_NE(table.err.find("Error: defuzzification \"plus\" returned a single 1 x 81, expected a single or double "
                             "with 1 element\nIdentifier: korvan:inference:HostResult"),
              std::string::npos)
        << table.err;
}

// The new parameters put the peak at 0, left of the foot at 5. Their count is right, so the file
// reader accepts them and the module is the one to refuse, with status 1. The place in the message
// counts from 0: inputs[1] is "trend" and mfs[1] its second function.
TEST(KorvanRunCrisp, AnInputShapeTheModuleRefusesExitsWithOneAndItsPlace) {
    Ordered system = Ordered::parse(testing_support::contentsOf(examplePath("heating.json")));
    system["inputs"][1]["mfs"][1] = Ordered::parse(R"({"name": "steady", "type": "trimf", "params": [5, 0, 10]})");
    const ProgramRun run = korvan("run " + shellQuoted(temporaryFile("refused.json", system.dump())));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error: inputs[1].mfs[1] (\"steady\" of input \"trend\"): "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Identifier: sorvel:general:errTrimf_InvalidParamA"), std::string::npos) << run.err;
}

// The crisp counterpart of the faults above, for rules with conditions, method names, "values" and
// --inputs. All of them must be found before the module is loaded.
TEST(KorvanRunCrisp, FaultsInTheFileOrTheCommandLineExitWithTwoAndNeverReachTheModule) {
    // The inputs and outputs fragments end in a comma and the rules fragment does not, so they can
    // be strung together in this order; a table entry can replace one of them and keep the others.
    const std::string inputs =
        R"("inputs": [{"name": "food", "range": [0, 10], "mfs": [{"name": "good", "type": "trimf", "params": [0, 10, 10]}]},
                      {"name": "service", "range": [0, 10], "mfs": [{"name": "fast", "type": "smf", "params": [2, 8]}]}],)";
    const std::string outputs =
        R"("outputs": [{"name": "tip", "range": [0, 30], "mfs": [{"name": "big", "type": "trimf", "params": [10, 30, 30]}]}],)";
    const std::string rules = R"("rules": [{"if": {"food": "good"}, "then": [1]}])";
    // Builds the sound system plus extra keys. Like the last argument of smallSystem, the extra
    // text must be empty or begin with a comma.
    const auto file = [&](const std::string& extra) { return "{" + inputs + outputs + rules + extra + "}"; };
    const std::vector<Fault> cases = {
        {"short-params.json",
         R"({"inputs": [{"name": "food", "range": [0, 10], "mfs": [{"name": "good", "type": "trimf", "params": [0, 1]}]}],)" +
             outputs + rules + "}",
         "--inputs 1", "inputs[0].mfs[0].params: trimf needs 3 parameters, got 2"},
        {"unknown-term.json", "{" + inputs + outputs + R"("rules": [{"if": {"food": "bad"}, "then": [1]}]})",
         "--inputs 1,2", "rules[0].if.food: no membership function named \"bad\" in input \"food\""},
        {"unknown-input.json", "{" + inputs + outputs + R"("rules": [{"if": {"drink": 1}, "then": [1]}]})",
         "--inputs 1,2", "rules[0].if.drink: no input variable of that name"},
        {"and-method.json", file(R"(, "andMethod": "average")"), "",
         "andMethod: unknown method \"average\" (use \"min\", \"prod\" or the name of a host function)"},
        {"defuzzification.json", file(R"(, "defuzzification": "middle")"), "",
         "defuzzification: unknown method \"middle\" (use \"centroid\", \"bisector\", \"mom\", \"som\", \"lom\" or "
         "the name of a host function)"},
        {"short-values.json", file(R"(, "values": [[1, 2], [3]])"), "", "values[1]: 2 inputs need 2 values, got 1"},
        {"values-name.json", file(R"(, "values": [{"food": 1, "drink": 2}])"), "",
         "values[0].drink: no input variable of that name (the inputs are \"food\", \"service\")"},
        {"values-missing.json", file(R"(, "values": [{"food": 1}])"), "", "values[0]: no value for input \"service\""},
        {"values-text.json", file(R"(, "values": [{"food": 1, "service": "fast"}])"), "",
         "values[0].service: expected a number, got \"fast\""},
        {"default.json",
         "{" + inputs +
             R"("outputs": [{"name": "tip", "range": [0, 30], "default": "none", "mfs": [{"name": "big", "type": "trimf", "params": [10, 30, 30]}]}],)" +
             rules + "}",
         "--inputs 1,2", "outputs[0].default: expected a number, got \"none\""},
        {"input-default.json",
         R"({"inputs": [{"name": "food", "range": [0, 10], "default": 1, "mfs": []}],)" + outputs + rules + "}",
         "--inputs 1", "inputs[0].default: unknown key"},
        {"cli-count.json", file(""), "--inputs 1", "--inputs: 2 inputs need 2 values, got 1"},
        {"cli-name.json", file(""), "--inputs food=1,drink=2",
         "--inputs: no input named \"drink\" (the inputs are \"food\", \"service\")"},
        {"cli-twice.json", file(""), "--inputs food=1,food=2", "--inputs: a second column for input \"food\""},
        {"cli-number.json", file(""), "--inputs food=1,service=x", "--inputs: field 2: expected a number, got \"x\""},
        {"cli-both.json", file(""), "--inputs 1,2 --strengths 1",
         "--inputs cannot be given together with --strengths or --cases"},
        {"cli-case.json", file(R"(, "values": [[1, 2]])"), "--case 2", "--case 2: there is 1 case"},
    };
    expectRefusedBeforeTheModule(cases);
    const std::string absent = absentModule();
    // A CSV header field that names no input is refused at its line and field.
    const std::string csv = temporaryFile("bad-header.csv", "food,drink\n1,2\n");
    const ProgramRun run = korvan("run " + shellQuoted(temporaryFile("csv.json", file(""))) + " --module " +
                                  shellQuoted(absent) + " --inputs " + shellQuoted(csv));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "korvan: " + csv + ":1: field 2: \"drink\" is neither an input name nor a number\n");
}

// ---- Options of the readable table, --samples, warnings ----

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// With --show sets each crisp case keeps its summary line, then its strengths and per output a table whose
// last column is the aggregated set: under "max", the largest value of the row's rules.
TEST(KorvanRunCrisp, ShowSetsFollowsEachSummaryLineWithTheCasesSets) {
    // The plain run gives the summary lines to compare with; the run with the sets must repeat
    // them unchanged.
    const std::string system = examplePath("heating.json");
    const ProgramRun summary = korvan("run " + shellQuoted(system));
    const ProgramRun sets = korvan("run " + shellQuoted(system) + " --show sets");
    ASSERT_EQ(summary.status, 0) << summary.err;
    ASSERT_EQ(sets.status, 0) << sets.err;
    const std::vector<std::string> summaryLines = linesOf(summary.out);
    const std::vector<std::string> lines = linesOf(sets.out);
    ASSERT_EQ(summaryLines.size(), 3u);
    std::vector<size_t> starts;
    // The index of each line that starts a case. These indices cut the output into blocks, the
    // last of which ends with the output itself.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("case ", 0) == 0) starts.push_back(i);
    ASSERT_EQ(starts.size(), 3u);
    size_t rows = 0;
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(lines[starts[c]], summaryLines[c]);
        EXPECT_EQ(lines[starts[c] + 1].rfind("implication min, firing strengths ", 0), 0u);
        // A blank line separates a case from the one before it; the first case has none.
        if (c > 0) {
            EXPECT_EQ(lines[starts[c] - 1], "");
        }
        const size_t end = c + 1 < 3 ? starts[c + 1] : lines.size();
        size_t outputs = 0;
        // Starts behind the summary line and the strengths, which have been checked already.
        for (size_t i = starts[c] + 2; i < end; ++i) {
            const std::vector<std::string> words = wordsOf(lines[i]);
            // Counts the tables by their second heading row, which begins like "valve is:" and
            // ends in the name of the aggregation, "max".
            if (words.size() >= 2 && words.back() == "max" && words[1] == "is:") ++outputs;
            // A row counts as a sample when all its words are numbers, so headings and blank lines
            // are skipped. The test for an empty list is needed because all_of is true for one.
            if (words.empty() || !std::all_of(words.begin(), words.end(), korvan::frontend::isNumberText)) continue;
            float largest = 0.0f;
            // Leaves out the first word, the sample point, and the last, the aggregated value: in
            // a row "10 0.2 0.7 0.7" the largest of 0.2 and 0.7 is compared with the final 0.7.
            // When no rule column is shown, the start value 0 is what the aggregate has to be.
            for (size_t w = 1; w + 1 < words.size(); ++w) largest = std::max(largest, singleOf(words[w]));
            EXPECT_TRUE(sameBits(largest, singleOf(words.back()))) << lines[i];
            ++rows;
        }
        EXPECT_EQ(outputs, 2u);
    }
    // 3 cases of 2 outputs with 101 samples make 606 rows, so rows that were left out or not
    // recognised as numbers are noticed.
    EXPECT_EQ(rows, 3u * 2u * 101u);
}

// Rounds as printf does. The buffer suffices for the decimals used here: the largest single has 39
// digits before the point, which with a sign, the point, 7 decimals and the closing zero makes 49
// characters.
std::string fixed(float value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    return text;
}

// --decimals rounds the summary's numbers; the machine formats keep them exact.
TEST(KorvanRunCrisp, DecimalsRoundTheSummary) {
    const std::string system = examplePath("heating.json");
    const ProgramRun json = korvan("run " + shellQuoted(system) + " --format json");
    ASSERT_EQ(json.status, 0) << json.err;
    const Ordered cases = Ordered::parse(json.out).at("cases");
    // No decimals, a usual number, and a larger one than the digits of a short value need, where
    // zeros have to be filled in.
    for (const int decimals : {0, 2, 7}) {
        SCOPED_TRACE(decimals);
        const ProgramRun run = korvan("run " + shellQuoted(system) + " --decimals " + std::to_string(decimals));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), cases.size());
        for (size_t c = 0; c < cases.size(); ++c) {
            // Rounds the exact single taken from the JSON, so the expected text does not depend on
            // anything the table printed.
            const auto valueOf = [&](const char* group, const char* name) {
                return fixed(jsonSingle(cases[c][group][name]), decimals);
            };
            EXPECT_EQ(lines[c],
                      "case " + std::to_string(c + 1) + ": temperature = " + valueOf("inputs", "temperature") +
                          ", trend = " + valueOf("inputs", "trend") + " -> valve = " + valueOf("outputs", "valve") +
                          ", fan = " + valueOf("outputs", "fan"));
        }
    }
}

// --samples N runs exactly as the file's "samples": N would, with crisp inputs and with strengths.
TEST(KorvanRun, SamplesOnTheCommandLineReplaceTheFiles) {
    // The first source runs on crisp inputs; the second is the copy without "values", which runs
    // on firing strengths.
    for (const std::string& source : {examplePath("braking.json"), example("braking.json")}) {
        SCOPED_TRACE(source);
        nlohmann::ordered_json system = nlohmann::ordered_json::parse(testing_support::contentsOf(source));
        // If the example had 17 samples already, the option could be ignored without any
        // difference in the output.
        ASSERT_NE(system.at("samples"), 17);
        const ProgramRun overridden = korvan("run " + shellQuoted(source) + " --format json --samples 17");
        system["samples"] = 17;
        const ProgramRun edited =
            korvan("run " + shellQuoted(temporaryFile("samples-17.json", system.dump())) + " --format json");
        ASSERT_EQ(overridden.status, 0) << overridden.err;
        ASSERT_EQ(edited.status, 0) << edited.err;
        EXPECT_EQ(overridden.out, edited.out);
        const ProgramRun asFile = korvan("run " + shellQuoted(source) + " --format json");
        // Shows that the samples matter to the output at all, in both kinds of run; without it the
        // equality above might mean nothing.
        EXPECT_NE(overridden.out, asFile.out);
    }
}

// Checks the values that --samples accepts, and the options of the table when they are given with
// another format. The faults that go through the helper must be found before the missing module is
// tried.
TEST(KorvanRun, TableOptionsAndSamplesAreCheckedBeforeTheModule) {
    const std::string file = smallSystem(kGoodOutputs, R"([{"then": [1]}])", R"(, "strengths": [1])");
    // 3000 rules with the allowed maximum of 1000000 samples ask for 3000000000 values for one
    // output. Each number is acceptable by itself, so the limit has to be applied to the product.
    std::string rules = "[";
    for (int r = 0; r < 3000; ++r) rules += std::string(r == 0 ? "" : ",") + R"({"then": [1]})";
    const std::string manyRules = smallSystem(kGoodOutputs, rules + "]", "");
    const char* const tableOnly =
        "--show, --all-rules and --decimals shape the table; csv and json are always complete and exact";
    const std::vector<Fault> cases = {
        {"samples-zero.json", file, "--samples 0", "--samples: expected a whole number from 1 to 1000000, got 0"},
        {"samples-fraction.json", file, "--samples 2.5",
         "--samples: expected a whole number from 1 to 1000000, got 2.5"},
        {"samples-text.json", file, "--samples many", "--samples: expected a whole number from 1 to 1000000, got many"},
        {"samples-nan.json", file, "--samples NaN", "--samples: expected a whole number from 1 to 1000000, got NaN"},
        {"samples-above.json", file, "--samples 1000001",
         "--samples: expected a whole number from 1 to 1000000, got 1000001"},
        {"samples-size.json", manyRules, "--samples 1000000",
         "--samples: 1000000 samples of 3000 rules and 1 outputs make a result too large"},
        {"decimals-csv.json", file, "--format csv --decimals 2", tableOnly},
        {"all-rules-json.json", file, "--format json --all-rules", tableOnly},
        {"show-csv.json", file, "--format csv --show sets", tableOnly},
    };
    expectRefusedBeforeTheModule(cases);
    for (const char* options : {"--decimals 13", "--decimals -1", "--show everything"}) {
        SCOPED_TRACE(options);
        const ProgramRun run = korvan("run " + shellQuoted(temporaryFile("options.json", file)) + " " + options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Only the start of the message is compared, namely the option's name up to the first
        // space and a colon: "--decimals 13" must give a message beginning with "--decimals: ".
        EXPECT_EQ(run.err.rfind(std::string(options).substr(0, std::string(options).find(' ')) + ": ", 0), 0u)
            << run.err;
    }
}

// Likely mistakes are warned of on standard error, each once with its place, and the run succeeds.
TEST(KorvanRun, LikelyMistakesAreWarnedOfWithTheirPlace) {
    nlohmann::ordered_json heating =
        nlohmann::ordered_json::parse(testing_support::contentsOf(example("heating.json")));
    const std::string sound = temporaryFile("sound-heating.json", heating.dump());
    // The fifth rule of the first case gets strength 2, while the second case is in order. Running
    // the file with --case 2 must therefore give no warning about a case that is not evaluated.
    heating["strengths"] = nlohmann::ordered_json::parse("[[0, 0, 0, 0, 2], [1, 1, 1, 1, 1]]");
    const std::string strong = temporaryFile("strong-heating.json", heating.dump());
    // The same object is changed step by step, and each file holds its state at the time of the
    // dump: the earlier file keeps the original implication and this one drops the strength of 2.
    heating["implication"] = "max";
    heating["strengths"] = nlohmann::ordered_json::parse("[0, 0.5, 0, 0, 0]");
    const std::string maxImplication = temporaryFile("max-heating.json", heating.dump());
    // The header names the rules in another order than the system. In the second row -1 belongs to
    // "freezing", which is rule 1, and NaN to "chilly", rule 2. The warning names the first in
    // rule order and counts the other as one more.
    const std::string cases = temporaryFile("strong.csv",
                                            "too hot,chilly,freezing,just right,warming up\n"
                                            "0,0,0,0,0\n0.5,NaN,-1,0,0\n");
    struct Case {
        const char* name;
        std::string arguments;
        std::string err;
    };
    // The first entry is the control: a sound file must run without any warning, so that the
    // others can be traced to the one change made for them.
    const std::vector<Case> runs = {
        {"sound", shellQuoted(sound), ""},
        {"implication", shellQuoted(maxImplication),
         "Warning: implication: \"max\" names the host function \"max\" (the element-wise larger of two values), "
         "which is not an implication; implications are \"min\", \"prod\" and the host function \"times\"\n"},
        {"file strengths", shellQuoted(strong),
         "Warning: " + strong + ": strengths: case 1, rule 5 (\"too hot\"): the firing strength 2 is outside [0, 1]\n"},
        {"the case picked", shellQuoted(strong) + " --case 2", ""},
        {"command line", shellQuoted(sound) + " --strengths 0,1.5,0,0,NaN",
         "Warning: --strengths: case 1, rule 2 (\"chilly\"): the firing strength 1.5 is outside [0, 1]; 1 more "
         "given are outside [0, 1] or NaN\n"},
        {"cases file", shellQuoted(sound) + " --cases " + shellQuoted(cases),
         "Warning: --cases " + cases +
             ": case 2, rule 1 (\"freezing\"): the firing strength -1 is outside [0, 1]; 1 "
             "more given are outside [0, 1] or NaN\n"},
    };
    for (const Case& c : runs) {
        SCOPED_TRACE(c.name);
        // Warnings go to standard error in the same words whichever format is printed on standard
        // output.
        for (const char* format : {"table", "json"}) {
            const ProgramRun run = korvan("run " + c.arguments + " --format " + format);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out, "");
            EXPECT_EQ(run.err, c.err);
        }
    }
}

// ---- Streaming and worker processes ----

// `korvan run` through the shell with an environment variable set.
ProgramRun korvanWith(const std::string& environment, const std::string& arguments) {
    // The command is quoted twice, for the inner shell and for the one that runProgram uses. With
    // exec the program takes the place of the inner shell, so the status and signals seen are its
    // own.
    return testing_support::runProgram(
        "/bin/sh", "-c " + shellQuoted(environment + " exec " + shellQuoted(KORVAN_EXECUTABLE) + " " + arguments));
}

// Firing strengths of the service example, 700 rows (chunks of them go to the workers), its output
// functions redundant so that every case warns the same.
struct StrengthsRun {
    std::string system;
    std::string cases;
};

StrengthsRun manyStrengths() {
    nlohmann::ordered_json system = nlohmann::ordered_json::parse(testing_support::contentsOf(example("service.json")));
    // Few samples keep 700 cases small, both to evaluate and to print.
    system["samples"] = 11;
    // The fourth number is one more than the shape uses. It does not change the set, but the
    // module warns of it in every case.
    system["outputs"][0]["mfs"][0]["params"] = {0, 5, 10, 20};
    std::string rows;
    for (int c = 0; c < 700; ++c) {
        for (int r = 0; r < 4; ++r) {
            if (r > 0) rows += ',';
            // The remainder runs from 0 to 100, so the strengths stay within [0, 1]: row 1 and
            // rule 2, counted from 0, give (7 + 26) % 101 = 33 and so 0.33. The rows vary, which
            // lets a mix-up of their order show in the output.
            rows += std::to_string((c * 7 + r * 13) % 101 / 100.0);
        }
        rows += '\n';
    }
    return {temporaryFile("many-strengths.json", system.dump()), temporaryFile("many-strengths.csv", rows)};
}

// Crisp inputs over 3 batches: every seventh case outside the input's range (a warning naming the case),
// no rule firing but in case 2600, whose host-named defuzzification then raises.
StrengthsRun crispRaisingAt2600() {
    const std::string system =
        R"({"inputs": [{"name": "x", "range": [0, 10], "mfs": [{"name": "m", "type": "trimf", "params": [5, 6, 7]}]}],
            "outputs": [{"name": "y", "range": [0, 1], "mfs": [{"name": "a", "type": "trimf", "params": [0, 0.5, 1, 9]}]}],
            "rules": [{"if": {"x": "m"}, "then": {"y": "a"}}], "samples": 11, "defuzzification": "plus"})";
    std::string rows = "x\n";
    // Case 2600 gets 6, the peak of the only function, and is tested first in the chain. Multiples
    // of 7 get 11, beyond the range; the rest get 1, where the function is 0. The header makes
    // case c stand on line c + 1 of the file.
    for (int c = 1; c <= 3000; ++c) rows += c == 2600 ? "6\n" : c % 7 == 0 ? "11\n" : "1\n";
    return {temporaryFile("raising.json", system), temporaryFile("raising.csv", rows)};
}

// The run with one job is the reference, and the others must repeat its output, warnings and
// status. That holds also when a case raises an error while other workers may already be at later
// cases.
TEST(KorvanRunJobs, EveryFormatGivesTheSameBytesWhateverTheNumberOfWorkers) {
    const StrengthsRun strengths = manyStrengths();
    const StrengthsRun crisp = crispRaisingAt2600();
    const struct {
        const char* what;
        std::string arguments;
        int status;
    } runs[] = {
        {"strengths, one warning in every case",
         "run " + shellQuoted(strengths.system) + " --cases " + shellQuoted(strengths.cases), 0},
        {"crisp inputs, warnings naming their case, an error in case 2600",
         "run " + shellQuoted(crisp.system) + " --inputs " + shellQuoted(crisp.cases), 1},
    };
    for (const auto& run : runs) {
        for (const char* format : {"table", "csv", "json"}) {
            SCOPED_TRACE(std::string(run.what) + ", " + format);
            const std::string arguments = run.arguments + " --format " + format;
            const ProgramRun alone = korvan(arguments + " --jobs 1");
            ASSERT_EQ(alone.status, run.status) << alone.err;
            // There has to be a warning, since two empty error streams would say nothing about the
            // order in which workers' warnings are written.
            EXPECT_NE(alone.err.find("Warning: "), std::string::npos);
            for (const char* jobs : {"2", "7"}) {
                SCOPED_TRACE(std::string("--jobs ") + jobs);
                const ProgramRun workers = korvan(arguments + " --jobs " + jobs);
                EXPECT_EQ(workers.status, alone.status);
                // Compared as a plain truth value, because EXPECT_EQ would print both outputs in
                // full when they differ.
                EXPECT_TRUE(workers.out == alone.out) << "standard output differs";
                EXPECT_EQ(workers.err, alone.err);
            }
        }
    }
}

// An error at case 2600 leaves the 2599 cases before it in the output. The JSON must still be
// complete enough to parse, with the error placed beside the list of cases.
TEST(KorvanRunJobs, ARaiseInTheMiddleKeepsTheCasesBeforeItAndClosesTheDocument) {
    const StrengthsRun crisp = crispRaisingAt2600();
    const std::string arguments = "run " + shellQuoted(crisp.system) + " --inputs " + shellQuoted(crisp.cases);
    const ProgramRun json = korvan(arguments + " --format json --jobs 3");
    ASSERT_EQ(json.status, 1) << json.err;
    const Json document = Json::parse(json.out);
    EXPECT_EQ(document.at("cases").size(), 2599u);
    EXPECT_EQ(document.at("case"), 2600);
    EXPECT_EQ(document.at("error").at("identifier"), "korvan:inference:HostResult");
    const ProgramRun csv = korvan(arguments + " --format csv --jobs 3");
    EXPECT_EQ(csv.status, 1);
    // One line for the header and 2599 for the cases that came before the error.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2600);
    EXPECT_NE(csv.err.find("korvan run: case 2600: the module or a host-named method raised an error\n"),
              std::string::npos);
}

// KORVAN_TEST_WORKER_DIES_AT kills the worker that is about to evaluate the case it names.
TEST(KorvanRunJobs, AWorkerThatDiesIsReportedWithItsCaseAndNothingAfterItIsWritten) {
    const StrengthsRun strengths = manyStrengths();
    const StrengthsRun crisp = crispRaisingAt2600();
    // The numbers of the crisp runs lie below 2600, where that system raises its own error, so the
    // worker's death is what ends the run.
    const struct {
        std::string arguments;
        int32_t dies;
    } runs[] = {
        {"run " + shellQuoted(strengths.system) + " --cases " + shellQuoted(strengths.cases), 300},
        {"run " + shellQuoted(strengths.system) + " --cases " + shellQuoted(strengths.cases), 65},
        {"run " + shellQuoted(crisp.system) + " --inputs " + shellQuoted(crisp.cases), 1500},
        {"run " + shellQuoted(crisp.system) + " --inputs " + shellQuoted(crisp.cases), 2049},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.arguments + " dying at " + std::to_string(run.dies));
        const std::string arguments = run.arguments + " --format json";
        // The run with one job supplies the cases to compare with. For the crisp system it ends at
        // case 2600 itself, which is still beyond the cases needed.
        const ProgramRun alone = korvan(arguments + " --jobs 1");
        const ProgramRun died =
            korvanWith("KORVAN_TEST_WORKER_DIES_AT=" + std::to_string(run.dies), arguments + " --jobs 4");
        EXPECT_EQ(died.status, 1);
        const std::string message = "case " + std::to_string(run.dies) +
                                    ": the worker process evaluating it was killed by signal " +
                                    std::to_string(SIGKILL);
        EXPECT_NE(died.err.find("korvan run: " + message), std::string::npos) << died.err;
        const Json document = Json::parse(died.out);
        // The document names the case that the dead worker was evaluating and closes properly, so
        // a reader of the output can tell how far the results go.
        EXPECT_EQ(document.at("case"), run.dies);
        EXPECT_EQ(document.at("error").at("identifier"), "korvan:run:WorkerDied");
        const Json& cases = document.at("cases");
        ASSERT_EQ(cases.size(), static_cast<size_t>(run.dies - 1));
        const Json all = Json::parse(alone.out).at("cases");
        // ASSERT stops at the first case that differs instead of reporting up to two thousand of
        // them.
        for (size_t c = 0; c < cases.size(); ++c) ASSERT_EQ(cases[c], all[c]) << "case " << c + 1;
    }
}

// Case 4000 has two values for one input. The rows ahead of it are evaluated and printed before
// the run ends, so a fault in the cases file can come with partial output, unlike the faults in
// the system file.
TEST(KorvanRunStreaming, AFaultyRowFarIntoTheFileEndsTheRunAfterTheCasesBeforeIt) {
    std::string rows = "x\n";
    for (int c = 1; c <= 5000; ++c) rows += c == 4000 ? "1,2\n" : "1\n";
    const std::string cases = temporaryFile("late-fault.csv", rows);
    // The system is borrowed for its one input. All sound rows here are 1, where its rule does not
    // fire, so its defuzzification that raises errors does not come into play.
    const std::string system = crispRaisingAt2600().system;
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const ProgramRun run = korvan("run " + shellQuoted(system) + " --inputs " + shellQuoted(cases) +
                                      " --format json --quiet --jobs " + jobs);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("korvan: " + cases + ":4001: 1 inputs need 1 values, got 2\n"), std::string::npos)
            << run.err;
        const Json document = Json::parse(run.out);
        EXPECT_EQ(document.at("cases").size(), 3999u);
        EXPECT_EQ(document.at("case"), 4000);
        EXPECT_EQ(document.at("error").at("identifier"), "korvan:run:FaultyCasesFile");
    }
}

// Picks a row from deep within the file and compares it with the same case of a complete run;
// cases count from 1, so case 650 is element 649. The number 701 lies one beyond the last row and
// must be refused.
TEST(KorvanRunStreaming, CasePicksOneRowOfAFileReadRowByRow) {
    const StrengthsRun strengths = manyStrengths();
    const std::string arguments =
        "run " + shellQuoted(strengths.system) + " --cases " + shellQuoted(strengths.cases) + " --format json";
    const ProgramRun all = korvan(arguments);
    const ProgramRun one = korvan(arguments + " --case 650");
    ASSERT_EQ(one.status, 0) << one.err;
    const Json picked = Json::parse(one.out).at("cases");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], Json::parse(all.out).at("cases").at(649));
    const ProgramRun beyond = korvan(arguments + " --case 701");
    EXPECT_EQ(beyond.status, 2);
    // Nothing may reach standard output, not even the beginning of a JSON document, although the
    // missing row is known only once the file has been read to its end.
    EXPECT_EQ(beyond.out, "");
    // The system's surplus parameter (which gives every case a warning) is told of before the cases are read.
    EXPECT_EQ(beyond.err,
              "Warning: outputs[0].mfs[0].params (\"cheap\" of output \"tip\"): trimf uses 3 parameters, got 4; the "
              "rest are ignored\nkorvan: --case 701: there are 700 cases\n");
}

// What `korvan run` writes to standard error when that is a terminal (standard output goes to /dev/null).
std::string errorsOnATerminal(const std::string& arguments) {
    int terminal = -1;
    // The child gets the new terminal as standard input, output and error. Standard output is then
    // turned to /dev/null, so what the parent reads from the terminal is what was written to
    // standard error.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        const std::string command = shellQuoted(KORVAN_EXECUTABLE) + " " + arguments;
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    std::string text;
    char bytes[4096];
    // Reads until the child's side is closed, which Linux reports as an error instead of an end of
    // file, so any count not above 0 ends the loop. The reading comes before the wait: a child
    // that fills the terminal's buffer would otherwise block while the parent waits for it.
    for (ssize_t count; (count = ::read(terminal, bytes, sizeof bytes)) > 0;)
        text.append(bytes, static_cast<size_t>(count));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
}

// Enough cases for more than a second in one process.
TEST(KorvanRunStreaming, AProgressBarOnATerminalUnlessQuiet) {
    std::string rows = "service,food\n";
    // The inputs run from 0 to 10 and from 0 to 6, so they cause no warnings that would mix with
    // the bar or break the check for silence under --quiet.
    for (int c = 0; c < 150000; ++c) rows += std::to_string(c % 11) + "," + std::to_string(c % 7) + "\n";
    const std::string arguments = "run " + shellQuoted(examplePath("service.json")) + " --inputs " +
                                  shellQuoted(temporaryFile("long-run.csv", rows)) + " --format csv --jobs 1";
    const std::string shown = errorsOnATerminal(arguments);
    // The first thing written is the return to the start of the line, so nothing else has been
    // said before the bar.
    EXPECT_EQ(shown.rfind("\r", 0), 0u) << shown;
    EXPECT_NE(shown.find(" cases  "), std::string::npos) << shown;
    // The sequence ESC [K clears the rest of the line after the text, so a shorter bar leaves
    // nothing of a longer one behind it.
    EXPECT_NE(shown.find(" cases/s\x1b[K"), std::string::npos) << shown;
    // At the end the bar is wiped and the cursor is back at the start of an empty line, ready for
    // whatever the terminal shows next.
    EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
    EXPECT_EQ(errorsOnATerminal(arguments + " --quiet"), "");
}

// This system warns, so standard error is not empty here. The carriage return that the bar begins
// with is what must be missing.
TEST(KorvanRunStreaming, NoProgressBarWhenStandardErrorIsNotATerminal) {
    const StrengthsRun strengths = manyStrengths();
    const ProgramRun run = korvan("run " + shellQuoted(strengths.system) + " --cases " + shellQuoted(strengths.cases) +
                                  " --format csv --jobs 2");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

}  // namespace
