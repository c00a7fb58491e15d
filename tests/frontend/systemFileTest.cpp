// System files and cases files: what they mean, and the message each kind of fault gives.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <span>

#include <korvan/frontend/strengthCases.h>
#include <korvan/frontend/systemFile.h>
#include "support/programRun.h"
#include "support/testSupport.h"

namespace {

using korvan::frontend::SystemFileError;
using korvan::frontend::SystemSpec;
using korvan::frontend::VariableSpec;
using Json = nlohmann::ordered_json;
using testing_support::sameBits;
using testing_support::temporaryFile;

// Two outputs, two rules (one named), one case.
Json baseSystem() {
    // Returns a fresh, valid document on each call, so a test may change its copy freely. Many
    // expected messages depend on its shape: "power" is outputs[0] with two functions, "fan" is
    // outputs[1] with one, and the second rule has no name. Adding an output, function or rule
    // here changes those messages.
    return Json::parse(R"({
      "implication": "min",
      "samples": 5,
      "outputs": [
        {"name": "power", "range": [0, 10], "mfs": [
          {"name": "low", "type": "trimf", "params": [0, 0, 5]},
          {"name": "high", "type": "trimf", "params": [5, 10, 10]}]},
        {"name": "fan", "range": [0, 1], "mfs": [
          {"name": "off", "type": "linzmf", "params": [0, 0.5]}]}
      ],
      "rules": [
        {"name": "cold", "then": {"power": "high", "fan": "not off"}},
        {"then": {"power": "low"}}
      ],
      "strengths": [0.5, 0.25]
    })");
}

// Turns the outcome into text, so that a document accepted by mistake shows up as "(accepted)"
// beside the message that was expected. Exceptions of other types are not caught and fail the
// test.
std::string messageOf(const Json& document) {
    try {
        korvan::frontend::parseSystem(document);
    } catch (const SystemFileError& e) {
        // The text is copied into the returned string while the exception still exists.
        return e.what();
    }
    return "(accepted)";
}

// A message opens with the path to the fault inside the document. Paths count from 0 as JSON
// arrays do, while rules are numbered from 1: a missing strength for rules[1] is reported as "no
// firing strength for rule 2".
TEST(SystemFile, EachFaultNamesItsPlaceInTheFile) {
    const struct {
        const char* what;
        // Puts one fault into an otherwise valid document, so the message can have no other cause.
        std::function<void(Json&)> change;
        // Compared in full, including the offending value as it is quoted back. Rewording a
        // message in the parser means changing it here.
        const char* message;
    } cases[] = {
        {"unknown function in a rule", [](Json& d) { d["rules"][0]["then"]["power"] = "hot"; },
         "rules[0].then.power: no membership function named \"hot\" in output \"power\""},
        {"unknown complemented function", [](Json& d) { d["rules"][0]["then"]["fan"] = "not on"; },
         "rules[0].then.fan: no membership function named \"on\" in output \"fan\""},
        {"function number beyond the output's", [](Json& d) { d["rules"][1]["then"]["power"] = -3; },
         "rules[1].then.power: -3 is not a membership function number of output \"power\" (it has 2; use -k for "
         "a complement, 0 for none)"},
        {"fractional function number", [](Json& d) { d["rules"][1]["then"]["power"] = 1.5; },
         "rules[1].then.power: 1.5 is not a membership function number of output \"power\" (it has 2; use -k for "
         "a complement, 0 for none)"},
        {"unknown output in a rule", [](Json& d) { d["rules"][0]["then"]["heat"] = "low"; },
         "rules[0].then.heat: no output variable of that name"},
        {"consequent array of the wrong length", [](Json& d) { d["rules"][1]["then"] = Json::array({1}); },
         "rules[1].then: expected one entry per output (2), got 1"},
        {"missing consequent", [](Json& d) { d["rules"][1].erase("then"); }, "rules[1]: missing \"then\""},
        {"too few parameters",
         [](Json& d) {
             // The whole function is replaced: trimf takes three parameters and gets two.
             d["outputs"][1]["mfs"][0] = Json::parse(R"({"name": "off", "type": "trimf", "params": [0, 1]})");
         },
         "outputs[1].mfs[0].params: trimf needs 3 parameters, got 2"},
        {"linsmf with three parameters",
         [](Json& d) {
             d["outputs"][1]["mfs"][0]["type"] = "linsmf";
             // The function already has [0, 0.5], so the added value makes three where linsmf
             // takes exactly two.
             d["outputs"][1]["mfs"][0]["params"].push_back(1);
         },
         "outputs[1].mfs[0].params: linsmf needs exactly 2 parameters, got 3"},
        {"pimf with three parameters", [](Json& d) { d["outputs"][0]["mfs"][1]["type"] = "pimf"; },
         "outputs[0].mfs[1].params: pimf needs 4 parameters, got 3"},
        {"missing range", [](Json& d) { d["outputs"][0].erase("range"); }, "outputs[0]: missing \"range\""},
        {"range of one number", [](Json& d) { d["outputs"][1]["range"] = Json::array({1}); },
         "outputs[1].range: expected [low, high], got [1]"},
        {"range the wrong way round",
         [](Json& d) {
             // Both bounds are finite and just their order is wrong, so the comparison of the two
             // has to catch it.
             d["outputs"][0]["range"] = Json::array({10, 0});
         },
         "outputs[0].range: expected finite [low, high] with low < high, got [10,0]"},
        {"infinite range", [](Json& d) { d["outputs"][0]["range"][1] = "Inf"; },
         "outputs[0].range: expected finite [low, high] with low < high, got [0,\"Inf\"]"},
        {"range wider than a single",
         [](Json& d) {
             // Each bound fits a single, whose limit is about 3.4e38, but the width of 6e38 does
             // not. Checking the bounds one by one would miss this.
             d["outputs"][1]["range"] = Json::array({-3e38, 3e38});
         },
         "outputs[1].range: the width of [-3e+38,3e+38] is beyond single precision"},
        {"output name that is not UTF-8", [](Json& d) { d["outputs"][0]["name"] = "po\xFFwer"; },
         "outputs[0].name: a name must be valid UTF-8 text"},
        {"function name with a surrogate",
         [](Json& d) {
             // ED A0 80 is the pattern of a surrogate, which UTF-8 does not allow. The literal is
             // split because the letters "ff" are hex digits and would otherwise be read as part
             // of the \x80 escape.
             d["outputs"][1]["mfs"][0]["name"] =
                 "o\xED\xA0\x80"
                 "ff";
         },
         "outputs[1].mfs[0].name: a name must be valid UTF-8 text"},
        {"rule name cut inside a character", [](Json& d) { d["rules"][0]["name"] = "col\xC3"; },
         "rules[0].name: a name must be valid UTF-8 text"},
        {"too few strengths", [](Json& d) { d["strengths"] = Json::array({0.5}); },
         "strengths: 2 rules need 2 firing strengths, got 1"},
        {"too many strengths in one of several cases",
         [](Json& d) { d["strengths"] = Json::parse("[[1, 0], [1, 0, 0]]"); },
         "strengths[1]: 2 rules need 2 firing strengths, got 3"},
        {"strength for an unknown rule", [](Json& d) { d["strengths"] = Json::parse(R"({"cold": 1, "warm": 0})"); },
         "strengths.warm: no rule of that name or number"},
        {"strength missing for a rule", [](Json& d) { d["strengths"] = Json::parse(R"({"cold": 1})"); },
         "strengths: no firing strength for rule 2"},
        {"the same rule twice", [](Json& d) { d["strengths"] = Json::parse(R"({"cold": 1, "1": 0})"); },
         "strengths.1: a second firing strength for cold"},
        {"text for a parameter", [](Json& d) { d["outputs"][0]["mfs"][0]["params"][1] = "abc"; },
         "outputs[0].mfs[0].params[1]: expected a number, got \"abc\""},
        {"true for a strength", [](Json& d) { d["strengths"][1] = true; }, "strengths[1]: expected a number, got true"},
        {"parameter beyond single range", [](Json& d) { d["outputs"][0]["mfs"][0]["params"][2] = 1e39; },
         "outputs[0].mfs[0].params[2]: 1e+39 is beyond the range of a single (magnitude at most 3.4028235e38)"},
        {"text for the samples", [](Json& d) { d["samples"] = "many"; },
         "samples: expected a whole number from 1 to 1000000, got \"many\""},
        {"no samples", [](Json& d) { d["samples"] = 0; }, "samples: expected a whole number from 1 to 1000000, got 0"},
        {"unknown type", [](Json& d) { d["outputs"][0]["mfs"][0]["type"] = "triangle"; },
         "outputs[0].mfs[0].type: unknown membership function type \"triangle\" (built in: trimf, trapmf, gaussmf, "
         "gbellmf, sigmf, smf, zmf, linsmf, linzmf, gauss2mf, dsigmf, psigmf, pimf; or the name of a host function)"},
        {"unknown implication", [](Json& d) { d["implication"] = "maximum"; },
         "implication: unknown method \"maximum\" (use \"min\", \"prod\" or the name of a host function)"},
        {"misspelt key", [](Json& d) { d["sample"] = 5; }, "sample: unknown key"},
        {"misspelt key in a function", [](Json& d) { d["outputs"][0]["mfs"][1]["param"] = 5; },
         "outputs[0].mfs[1].param: unknown key"},
        {"two functions of one name", [](Json& d) { d["outputs"][0]["mfs"][1]["name"] = "low"; },
         "outputs[0].mfs[1].name: \"low\" is already the name of outputs[0].mfs[0]"},
        {"two outputs of one name", [](Json& d) { d["outputs"][1]["name"] = "power"; },
         "outputs[1].name: \"power\" is already the name of outputs[0]"},
        {"function named like a complement", [](Json& d) { d["outputs"][0]["mfs"][1]["name"] = "not low"; },
         "outputs[0].mfs[1].name: a name may not begin with \"not \" (that marks a complement in rules)"},
        {"rule named by a number", [](Json& d) { d["rules"][1]["name"] = "7"; },
         "rules[1].name: a rule name may not be a number or \"rule N\" (those refer to rules by position)"},
        {"rule named like a position", [](Json& d) { d["rules"][0]["name"] = "rule 2"; },
         "rules[0].name: a rule name may not be a number or \"rule N\" (those refer to rules by position)"},
        {"no outputs", [](Json& d) { d.erase("outputs"); }, "missing \"outputs\""},
        {"empty outputs", [](Json& d) { d["outputs"] = Json::array(); },
         "outputs: at least one output variable is needed"},
        {"no rules", [](Json& d) { d.erase("rules"); }, "missing \"rules\""},
        {"an antecedent without inputs",
         [](Json& d) { d["rules"][0]["if"] = Json::parse(R"({"temperature": "cold"})"); },
         "rules[0].if.temperature: no input variable of that name"},
        {"unknown connection", [](Json& d) { d["rules"][0]["connection"] = "xor"; },
         "rules[0].connection: expected \"and\" or \"or\", got \"xor\""},
        {"not an object", [](Json& d) { d = Json::array(); }, "expected a system (a JSON object), got []"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document per case, so that one case's fault cannot leak into the next.
        Json document = baseSystem();
        c.change(document);
        EXPECT_EQ(messageOf(document), c.message);
    }
}

// A rule's consequent is stored as one number per output, in output order: k for the k-th function
// counting from 1, -k for its complement and 0 for none. Names in the file are resolved to these
// numbers by the parser.
TEST(SystemFile, ConsequentsAreFunctionNumbersWithTheComplementNegative) {
    const SystemSpec system = korvan::frontend::parseSystem(baseSystem());
    ASSERT_EQ(system.rules.size(), 2u);
    // "high" is the second function of "power", hence 2; "not off" is the complement of the first
    // function of "fan", hence -1.
    EXPECT_EQ(system.rules[0].consequent, (std::vector<float>{2.0f, -1.0f}));
    // The second rule leaves "fan" out, which gives 0.
    EXPECT_EQ(system.rules[1].consequent, (std::vector<float>{1.0f, 0.0f}));

    Json numbered = baseSystem();
    // The array form goes by output position. A number is taken as it stands and null means no
    // function, like a name left out.
    numbered["rules"][0]["then"] = Json::parse("[-2, null]");
    EXPECT_EQ(korvan::frontend::parseSystem(numbered).rules[0].consequent, (std::vector<float>{-2.0f, 0.0f}));
}

TEST(SystemFile, DefaultsAndCarriedNames) {
    Json document = baseSystem();
    // The base document sets both keys, so they have to go before the defaults can show.
    document.erase("implication");
    document.erase("samples");
    document["defuzzification"] = "bisector";
    const SystemSpec system = korvan::frontend::parseSystem(document);
    EXPECT_EQ(system.implication, "min");
    // The default of 101 samples applies when the key is absent; a value of 0 in the file is
    // refused, not replaced by it.
    EXPECT_EQ(system.numSamples, 101);
    EXPECT_EQ(system.defuzzification, "bisector");
    EXPECT_EQ(system.andMethod, "min");
    EXPECT_EQ(system.rules[0].weight, 1.0f);
    // The connection is stored as a number, 1 for "and" and 2 for "or", and a rule that gives none
    // is joined by "and".
    EXPECT_EQ(system.rules[0].connection, 1.0f);
}

// Crisp values by name (any order) or in input order, one case or several, and an output's default.
TEST(SystemFile, ValuesAndDefaults) {
    Json document = baseSystem();
    // "hum" has an empty list of functions, which is accepted: an input can take values without
    // any rule being able to refer to it by function.
    document["inputs"] = Json::parse(R"([
      {"name": "temp", "range": [0, 40], "mfs": [{"name": "cold", "type": "zmf", "params": [5, 15]}]},
      {"name": "hum", "range": [0, 1], "mfs": []}])");
    // A number may be given as text in hexadecimal form: -0x1p-2 is -1 * 2^-2 = -0.25. The default
    // goes to the second output alone, so the first shows what its absence looks like.
    document["outputs"][1]["default"] = "-0x1p-2";
    const struct {
        const char* values;
        // One row per case, in the order the inputs are declared. {"hum": 0.5, "temp": 21}
        // therefore becomes {21, 0.5}, because "temp" comes first.
        std::vector<std::vector<float>> expected;
    } cases[] = {
        {R"([{"hum": 0.5, "temp": 21}, [3, "NaN"]])", {{21.0f, 0.5f}, {3.0f, std::numeric_limits<float>::quiet_NaN()}}},
        {R"({"temp": 0.1, "hum": 1})", {{0.1f, 1.0f}}},
        {"[7, 0]", {{7.0f, 0.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        // Overwrites the values of the round before. A single object or a flat array is one case,
        // while an array of those is several.
        document["values"] = Json::parse(c.values);
        const SystemSpec system = korvan::frontend::parseSystem(document);
        // Must stop the test on a mismatch, since the loop below indexes the parsed values by the
        // expected count.
        ASSERT_EQ(system.values.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(sameBits(c.expected[i], system.values[i]));
        // An absent default stays an empty optional, so it cannot be mistaken for a default of 0.
        EXPECT_FALSE(system.outputs[0].fallback.has_value());
        ASSERT_TRUE(system.outputs[1].fallback.has_value());
        EXPECT_TRUE(sameBits(-0.25f, *system.outputs[1].fallback));
    }
}

// Each method key: its default when left out, each built-in, a host function's name; another name is refused.
TEST(SystemFile, EveryMethodKeyTakesItsBuiltInsOrAHostFunction) {
    const struct {
        const char* key;
        // A pointer to the member that the key fills, which lets one loop check all four fields.
        std::string SystemSpec::*field;
        std::vector<const char*> names;  // the default first
    } cases[] = {
        {"andMethod", &SystemSpec::andMethod, {"min", "prod", "times"}},
        {"orMethod", &SystemSpec::orMethod, {"max", "probor", "plus"}},
        {"aggregation", &SystemSpec::aggregation, {"max", "sum", "probor", "minus"}},
        {"defuzzification", &SystemSpec::defuzzification, {"centroid", "bisector", "mom", "som", "lom", "plus"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Json document = baseSystem();
        // baseSystem sets none of these four keys, so the first parse shows the default.
        EXPECT_EQ(korvan::frontend::parseSystem(document).*c.field, c.names[0]);
        for (const char* name : c.names) {
            // Assigning to the key replaces the previous name, so one document serves the whole
            // list. "times", "plus" and "minus" stand for the host functions.
            document[c.key] = name;
            EXPECT_EQ(korvan::frontend::parseSystem(document).*c.field, name);
        }
        // Neither a built-in method nor a host function, so the parser refuses it here and does
        // not wait for evaluation.
        document[c.key] = "average";
        EXPECT_THROW(korvan::frontend::parseSystem(document), SystemFileError);
    }
}

TEST(SystemFile, HostFunctionsServeAsMethodsAndTypes) {
    Json document = baseSystem();
    document["implication"] = "times";
    // "max" is built in as an aggregation method but not as a membership function type, so in this
    // place it is taken as the name of a host function.
    document["outputs"][1]["mfs"][0]["type"] = "max";
    const SystemSpec system = korvan::frontend::parseSystem(document);
    EXPECT_EQ(system.implication, "times");
    EXPECT_EQ(system.outputs[1].mfs[0].type, "max");
}

TEST(SystemFile, InputsAntecedentsWeightsAndConnections) {
    Json document = baseSystem();
    document["inputs"] = Json::parse(R"([
      {"name": "temperature", "range": [0, 40], "mfs": [
        {"name": "cold", "type": "zmf", "params": [5, 15]}, {"name": "hot", "type": "smf", "params": [25, 35]}]},
      {"name": "humidity", "range": [0, 1], "mfs": [{"name": "damp", "type": "sigmf", "params": [10, 0.7]}]}])");
    // Antecedents follow the same numbering as consequents, in input order: "hot" is the second
    // function of the temperature, so "not hot" is -2, and "damp" is 1.
    document["rules"][0]["if"] = Json::parse(R"({"temperature": "not hot", "humidity": "damp"})");
    document["rules"][0]["connection"] = "or";
    document["rules"][0]["weight"] = 0.5;
    // The array form goes by input position, and the 0 means that the rule does not look at the
    // humidity.
    document["rules"][1]["if"] = Json::parse("[1, 0]");
    const SystemSpec system = korvan::frontend::parseSystem(document);
    ASSERT_EQ(system.inputs.size(), 2u);
    EXPECT_EQ(system.inputs[0].high, 40.0f);
    EXPECT_EQ(system.rules[0].antecedent, (std::vector<float>{-2.0f, 1.0f}));
    EXPECT_EQ(system.rules[1].antecedent, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(system.rules[0].connection, 2.0f);
    EXPECT_EQ(system.rules[0].weight, 0.5f);
}

TEST(SystemFile, NumbersAreReadAsSingles) {
    Json document = baseSystem();
    // Given as text because JSON has no notation for NaN or the infinities.
    document["strengths"] = Json::parse(R"(["NaN", "-Inf"])");
    // 0x1.99999ap-4 is the single closest to 0.1, so the first two parameters must end up with the
    // same bits. The third is text so that the sign of the zero survives.
    document["outputs"][0]["mfs"][0]["params"] = Json::parse(R"(["0x1.99999ap-4", 0.1, "-0.0"])");
    const SystemSpec system = korvan::frontend::parseSystem(document);
    // A flat list of strengths is one case, not one case per number.
    ASSERT_EQ(system.cases.size(), 1u);
    // sameBits is needed for the NaN, which == would find unequal to itself.
    EXPECT_TRUE(
        sameBits({std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}, system.cases[0]));
    EXPECT_TRUE(sameBits({0x1.99999ap-4f, static_cast<float>(0.1), -0.0f}, system.outputs[0].mfs[0].params));
}

TEST(SystemFile, RulesAreFoundByNameOrNumber) {
    Json document = baseSystem();
    // The first case is keyed by rule and gives the second rule first; the other is a plain list
    // in rule order. Both forms may stand in the same array.
    document["strengths"] = Json::parse(R"([{"2": 0.75, "cold": 0.125}, [1, 0]])");
    const SystemSpec system = korvan::frontend::parseSystem(document);
    // The result is an index counted from 0, while numbers in the text count from 1: "1" gives 0,
    // and "0" and "3" give -1 because no such rule exists.
    EXPECT_EQ(korvan::frontend::findRule(system, "cold"), 0);
    EXPECT_EQ(korvan::frontend::findRule(system, "1"), 0);
    EXPECT_EQ(korvan::frontend::findRule(system, "2"), 1);
    EXPECT_EQ(korvan::frontend::findRule(system, "3"), -1);
    EXPECT_EQ(korvan::frontend::findRule(system, "0"), -1);
    // The form ruleLabel gives to unnamed rules is accepted as well, so a label can be used to
    // look its rule up again.
    EXPECT_EQ(korvan::frontend::findRule(system, "rule 2"), 1);
    // Works for a named rule too, although its label is "cold".
    EXPECT_EQ(korvan::frontend::findRule(system, "rule 1"), 0);
    EXPECT_EQ(korvan::frontend::findRule(system, "rule 3"), -1);
    EXPECT_EQ(korvan::frontend::findRule(system, "rule x"), -1);
    EXPECT_EQ(korvan::frontend::ruleLabel(system, 0), "cold");
    EXPECT_EQ(korvan::frontend::ruleLabel(system, 1), "rule 2");
    ASSERT_EQ(system.cases.size(), 2u);
    // {"2": 0.75, "cold": 0.125} is put into rule order, so the strength of "cold" comes first.
    EXPECT_EQ(system.cases[0], (std::vector<float>{0.125f, 0.75f}));
    EXPECT_EQ(system.cases[1], (std::vector<float>{1.0f, 0.0f}));
}

// A message naming a variable the system lacks lists those it has, a long list cut short.
TEST(SystemFile, KnownNamesListTheVariablesForAMessage) {
    // Builds `count` variables named v1, v2 and so on, leaving the other fields at their defaults,
    // since the message uses the names alone.
    const auto named = [](size_t count) {
        std::vector<VariableSpec> variables(count);
        for (size_t v = 0; v < count; ++v) variables[v].name = 'v' + std::to_string(v + 1);
        return variables;
    };
    // Named, unlike the case structs of the other tests, because the braced list in the loop below
    // has to spell out its element type.
    struct Case {
        size_t count;
        const char* text;
    };
    // Eight names is the most that are listed: with 8 variables all appear, with 10 the last two
    // shrink to "and 2 more". An empty list gets a sentence of its own.
    for (const Case& c :
         {Case{0, "the system has no inputs"}, Case{1, "the inputs are \"v1\""},
          Case{2, "the inputs are \"v1\", \"v2\""},
          Case{8, "the inputs are \"v1\", \"v2\", \"v3\", \"v4\", \"v5\", \"v6\", \"v7\", \"v8\""},
          Case{10, "the inputs are \"v1\", \"v2\", \"v3\", \"v4\", \"v5\", \"v6\", \"v7\", \"v8\" and 2 more"}})
        EXPECT_EQ(korvan::frontend::knownNames(named(c.count), "inputs"), c.text) << c.count;
    std::vector<VariableSpec> hostile(1);
    // Holds an escape character. It must appear in the message as the four visible characters
    // \x1b, so that a name cannot send a control sequence to the terminal showing it.
    hostile[0].name = "a\x1b[2J";
    EXPECT_EQ(korvan::frontend::knownNames(hostile, "outputs"), "the outputs are \"a\\x1b[2J\"");
}

TEST(SystemFile, SyntaxErrorsAndMissingFilesNameTheFile) {
    const std::string broken = temporaryFile("broken.json", "{\n  \"outputs\": [\n}");
    try {
        korvan::frontend::readSystemFile(broken);
        FAIL() << "accepted";
    } catch (const SystemFileError& e) {
        // rfind with position 0 tests for a prefix, so whatever the message says after these words
        // is left open.
        EXPECT_EQ(
            std::string(e.what()).rfind(broken + ": line 3, column 1: not valid JSON: expected a value, got '}'", 0),
            0u)
            << e.what();
    }
    // A path in the scratch folder that this test does not create.
    const std::string missing = testing_support::scratchFolder() + "no-such-system.json";
    // Two checks in one: the inner handler compares the text and EXPECT_THROW confirms the type.
    EXPECT_THROW(
        {
            try {
                korvan::frontend::readSystemFile(missing);
            } catch (const SystemFileError& e) {
                EXPECT_EQ(std::string(e.what()), "cannot read " + missing + ": No such file or directory");
                // Passes the exception on; without this EXPECT_THROW would see nothing thrown and
                // fail.
                throw;
            }
        },
        SystemFileError);
    // Valid JSON with a fault in its content, so the message is the one parseSystem gives, with
    // the file's path in front.
    const std::string faulty = temporaryFile("faulty.json", R"({"outputs": []})");
    try {
        korvan::frontend::readSystemFile(faulty);
        FAIL() << "accepted";
    } catch (const SystemFileError& e) {
        EXPECT_EQ(std::string(e.what()), faulty + ": outputs: at least one output variable is needed");
    }
}

// ---- Cases from outside the system file ----

std::string casesMessage(const SystemSpec& system, const std::string& path) {
    // The counterpart of messageOf for a cases file. The messages begin with the path, which is
    // why expectFaults puts it in front of the expected text.
    try {
        korvan::frontend::readCasesFile(system, path);
    } catch (const SystemFileError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(StrengthCases, CsvRowsFollowTheHeaderOrder) {
    const SystemSpec system = korvan::frontend::parseSystem(baseSystem());
    // Comment lines and blank lines are skipped, and blanks around a field are dropped. The header
    // names the unnamed rule by its label and puts it first, so the columns have to be reordered.
    const std::string path = temporaryFile("cases.csv", "# strengths\nrule 2, cold\n\n0.25,1\n0x1p-3 , NaN\n");
    const std::vector<std::vector<float>> cases = korvan::frontend::readCasesFile(system, path);
    ASSERT_EQ(cases.size(), 2u);
    // The row "0.25,1" gives 0.25 to rule 2 and 1 to "cold"; stored in rule order that is {1,
    // 0.25}.
    EXPECT_TRUE(sameBits({1.0f, 0.25f}, cases[0]));
    // 0x1p-3 is 2^-3 = 0.125, which belongs to rule 2, and the NaN belongs to "cold".
    EXPECT_TRUE(sameBits({std::numeric_limits<float>::quiet_NaN(), 0.125f}, cases[1]));

    // With no header the columns are taken in rule order.
    const std::string plain = temporaryFile("plain.csv", "0.5,0.75\n");
    EXPECT_EQ(korvan::frontend::readCasesFile(system, plain), (std::vector<std::vector<float>>{{0.5f, 0.75f}}));
}

// A cases file written as `name` with `text`, and the start of its message after the file's path.
struct CasesFault {
    // The ending matters: the .json texts give faults located by array index, the .csv texts
    // faults located by line and field.
    const char* name;
    const char* text;
    // Starts with its own separator, because what follows the path differs: ":2:" for a line,
    // "[0]:" for a JSON element, or just ":" for the file as a whole.
    const char* message;
};

// Writes each text to a temporary file, reads it back as cases and compares the message. The span
// lets callers pass arrays of any length.
void expectFaults(const SystemSpec& system, std::span<const CasesFault> faults) {
    for (const CasesFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string path = temporaryFile(fault.name, fault.text);
        const std::string message = casesMessage(system, path);
        // Compares the beginning alone, so an entry may leave out the tail of a long message, as
        // "expected a number" does without the value it got.
        EXPECT_EQ(message.rfind(path + fault.message, 0), 0u) << message;
    }
}

TEST(StrengthCases, FaultsNameTheFileAndLine) {
    // Lines and fields count from 1, JSON elements from 0. In "long.json" the index [0] is a whole
    // case, while in "word.json" the list is a single case and [1] is its second strength.
    const CasesFault faults[] = {
        {"short.csv", "1,0\n0.5\n", ":2: 2 rules need 2 firing strengths, got 1"},
        {"word.csv", "1,0\n0.5,lots\n", ":2: field 2: expected a number, got \"lots\""},
        {"header.csv", "cold,warm\n1,0\n", ":1: field 2: \"warm\" is neither a rule name nor a number"},
        {"twice.csv", "cold,cold\n1,0\n", ":1: a second column for cold"},
        {"partial.csv", "cold\n1\n", ":1: no column for rule 2"},
        {"empty.csv", "# nothing\n", ": no case (no row of firing strengths)"},
        {"long.json", "[[1, 0, 0]]", "[0]: 2 rules need 2 firing strengths, got 3"},
        {"word.json", "[1, \"x\"]", "[1]: expected a number, got \"x\""},
        {"syntax.json", "[1, ", ": line 1, column 5: not valid JSON: the text ends before the document does"},
    };
    expectFaults(korvan::frontend::parseSystem(baseSystem()), faults);
}

// Three rules whose names read as numbers or need quotes, and an unnamed one.
SystemSpec numberNamedRules() {
    // "NaN" and "1e0" are allowed as names although they read as numbers, whereas a name such as
    // "7" is refused. "cold, wet" contains a comma and so needs quotes in a CSV file, and the last
    // rule goes by "rule 4".
    return korvan::frontend::parseSystem(Json::parse(R"({
      "samples": 3,
      "outputs": [{"name": "power", "range": [0, 1], "mfs": [{"name": "low", "type": "trimf", "params": [0, 0, 1]}]}],
      "rules": [
        {"name": "NaN", "then": {"power": "low"}},
        {"name": "1e0", "then": {"power": "low"}},
        {"name": "cold, wet", "then": {"power": "low"}},
        {"then": {"power": "low"}}
      ]
    })"));
}

// The first row is a header when its fields are rule names, even if some would also read as
// numbers. A first row made up of numbers is a case, whether or not some of its fields match a
// name.
TEST(StrengthCases, CsvFirstRowOfRuleNamesIsAHeaderEvenWhenTheNamesReadAsNumbers) {
    const SystemSpec system = numberNamedRules();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        const char* text;
        // In rule order, not column order. In the first file the columns are 1e0, NaN, rule 4 and
        // "cold, wet", so the row 0.25,0.5,1,0 becomes {0.5, 0.25, 0, 1}.
        std::vector<std::vector<float>> cases;
    } files[] = {
        {"number-like names", "1e0,NaN,rule 4,\"cold, wet\"\n0.25,0.5,1,0\n", {{0.5f, 0.25f, 0.0f, 1.0f}}},
        {"every field quoted",
         "\"NaN\",\"1e0\",\"cold, wet\",\"rule 4\"\r\n1,0,0.5,0.75\r\n",
         {{1.0f, 0.0f, 0.5f, 0.75f}}},
        {"numbers: a first case", "NaN,1e0,0.5,0\n1,1,1,1\n", {{nan, 1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}}},
        {"rule numbers are numbers", "1,2,3,4\n", {{1.0f, 2.0f, 3.0f, 4.0f}}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        // The same file name serves all rounds, as each file is read before the next one is
        // written.
        const std::vector<std::vector<float>> cases =
            korvan::frontend::readCasesFile(system, temporaryFile("c.csv", f.text));
        // Stops on a mismatch, because the loop below indexes both lists by the same count.
        ASSERT_EQ(cases.size(), f.cases.size());
        for (size_t c = 0; c < cases.size(); ++c) EXPECT_TRUE(sameBits(f.cases[c], cases[c])) << "case " << c;
    }
}

TEST(StrengthCases, CsvHostileFilesNameTheFileRowAndField) {
    const CasesFault faults[] = {
        {"bad-first.csv", "0.5,lots,1,0\n", ":1: field 2: \"lots\" is neither a rule name nor a number"},
        {"typo.csv", "NaN,1e0,cold,rule 4\n1,1,1,1\n", ":1: field 3: \"cold\" is neither a rule name nor a number"},
        {"mixed.csv", "\n# c\nNaN,1e0,0.5,rule 4\n",
         ":3: field 3: \"0.5\" is a number in a header of rule names (field 4 names a rule)"},
        {"twice.csv", "NaN,1e0,NaN,rule 4\n1,1,1,1\n", ":1: a second column for NaN"},
        {"missing.csv", "NaN,1e0,rule 4\n1,1,1\n", ":1: no column for cold, wet"},
        {"short.csv", "1e0,NaN,rule 4,\"cold, wet\"\n\"multi\nline\",1,1\n",
         ":2: 4 rules need 4 firing strengths, got 3"},
        {"word.csv", "1,1,1,1\n\"x\ny\",1,1,1\n\n1,1,2,lots\n", ":2: field 1: expected a number"},
        {"late-word.csv", "1,1,1,1\n1,1,1,1\n1,1,2,lots\n", ":3: field 4: expected a number, got \"lots\""},
        {"range.csv", "1,1,1e39,1\n", ":1: field 3: 1e39 is beyond the range of a single"},
        {"quote.csv", "1,1,1,1\n1,1,1,1\"\n", ":2: column 8: a quote inside an unquoted field"},
        {"header-only.csv", "NaN,1e0,\"cold, wet\",rule 4\n", ": no case (no row of firing strengths)"},
        {"empty.csv", "", ": no case (no row of firing strengths)"},
    };
    // This system has four rules, hence the "4 rules need 4" in the messages.
    expectFaults(numberNamedRules(), faults);
}

TEST(StrengthCases, CommandLineList) {
    const SystemSpec system = korvan::frontend::parseSystem(baseSystem());
    // The blank after the comma is dropped.
    EXPECT_EQ(korvan::frontend::parseStrengthList(system, "0.5, 1"), (std::vector<float>{0.5f, 1.0f}));
    // The count is checked before the values: "0.5,,1" is reported as three strengths, its empty
    // middle one included, and not as a bad number. An empty text counts as none. Values are
    // numbered from 1.
    const struct {
        const char* text;
        const char* message;
    } faults[] = {
        {"0.5", "--strengths: 2 rules need 2 firing strengths, got 1"},
        {"", "--strengths: 2 rules need 2 firing strengths, got 0"},
        {"0.5,,1", "--strengths: 2 rules need 2 firing strengths, got 3"},
        {"0.5,high", "--strengths: value 2: expected a number, got \"high\""},
        {"0.5,1e39", "--strengths: value 2: 1e39 is beyond the range of a single (magnitude at most 3.4028235e38)"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.text);
        try {
            korvan::frontend::parseStrengthList(system, f.text);
            // ADD_FAILURE records the fault and lets the loop go on, where FAIL would return and
            // leave the remaining texts untried.
            ADD_FAILURE() << "accepted";
        } catch (const SystemFileError& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
        }
    }
}

}  // namespace
