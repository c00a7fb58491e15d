// The korvan program run as a user runs it: outputs, warnings, errors, exit statuses and timing lines.
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <korvan/frontend/valueFile.h>
#include "support/fisBuilder.h"
#include "support/programRun.h"
#include "support/testSupport.h"

namespace {

using korvan::Value;
using Json = nlohmann::json;

using testing_support::contentsOf;
using testing_support::ProgramRun;

std::string quoted(const std::string& text) { return testing_support::shellQuoted(text); }

ProgramRun korvan(const std::string& arguments, const std::string& directory = ".") {
    return testing_support::runProgram(KORVAN_EXECUTABLE, arguments, directory);
}

std::string fileWith(const std::string& name, const std::string& text) {
    return testing_support::temporaryFile(name, text);
}

// Writes the values as one JSON array in argument order. The separator goes before every value but
// the first, so an empty list gives "[]".
std::string inputsFile(const std::string& name, const std::vector<Value>& inputs) {
    std::string text = "[";
    for (size_t i = 0; i < inputs.size(); ++i)
        text += (i > 0 ? ",\n" : "") + korvan::frontend::valueText(inputs[i].get());
    return fileWith(name, text + "]\n");
}

std::string heatingFile(const std::string& name) {
    return inputsFile(name, testing_support::buildInputs(testing_support::heatingSystem()));
}

// The options are appended unquoted, so that one string can carry an option together with its
// value, as in "--nargout 0".
std::string call(const std::string& inputs, const std::string& options = "") {
    return "call " + quoted(KORVAN_MODULE_PATH) + " " + quoted(inputs) + (options.empty() ? "" : " " + options);
}

// The heating system called in this process, for comparison with what the program prints.
std::vector<float> inProcess(const std::vector<Value>& inputs) {
    std::shared_ptr<korvan::LoadedModule> module = korvan::loadModule(KORVAN_MODULE_PATH);
    // Three handles are taken by position, so the caller must supply at least three inputs and
    // keep them alive through the call.
    const std::vector<HostArray> handles{inputs[0].get(), inputs[1].get(), inputs[2].get()};
    return korvan::toFloats(korvan::callModule(*module, 1, handles).outputs[0].get());
}

std::vector<float> printedResult(const std::string& line) {
    // The program prints a bare value while parseValues reads a list, hence the added brackets.
    // The newline at the end of the line is only white space to the parser.
    std::vector<Value> values = korvan::frontend::parseValues("[" + line + "]");
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(korvan::classOf(values[0].get()), KORVAN_CLASS_SINGLE);
    return korvan::toFloats(values[0].get());
}

testing_support::FisSpec warningSystem() {
    testing_support::FisSpec spec = testing_support::heatingSystem();
    // One parameter more than the function needs: the module still returns a result, but with a
    // warning.
    spec.outputMFs[0][1].params.push_back(7.0f);
    return spec;
}

testing_support::FisSpec failingSystem() {
    testing_support::FisSpec spec = testing_support::heatingSystem();
    // Two parameters are too few for this function, so the module raises an error instead of
    // warning.
    spec.outputMFs[1][1].params = {0.0f, 1.0f};
    return spec;
}

TEST(KorvanCall, TheExampleFilePrintsTheModuleResult) {
    const std::vector<Value> inputs = korvan::frontend::readValueFile(KORVAN_EXAMPLE_FILE);
    const ProgramRun run = korvan(call(KORVAN_EXAMPLE_FILE));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // One newline means one printed value, which is what printedResult can parse.
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    // The comparison is by bits, so the printed text must carry enough digits to restore each
    // float exactly.
    EXPECT_TRUE(testing_support::sameBits(inProcess(inputs), printedResult(run.out)));

    // A bare module file name is the file in the working directory.
    const std::filesystem::path module(KORVAN_MODULE_PATH);
    // The program is started in the module's own folder and given only the file name, so the
    // example file's path has to resolve from there as well.
    const ProgramRun bare =
        korvan("call " + quoted(module.filename()) + " " + quoted(KORVAN_EXAMPLE_FILE), module.parent_path());
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out, run.out);
}

TEST(KorvanCall, TheExampleIsTheHeatingSystem) {
    // The results are compared, not the inputs, so the file may write the same system differently
    // as long as the module computes identical bits.
    const std::vector<Value> example = korvan::frontend::readValueFile(KORVAN_EXAMPLE_FILE);
    EXPECT_TRUE(testing_support::sameBits(inProcess(testing_support::buildInputs(testing_support::heatingSystem())),
                                          inProcess(example)));
}

TEST(KorvanCall, NoRequestedOutputStillPrintsTheResult) {
    const std::string inputs = heatingFile("heating.json");
    const ProgramRun one = korvan(call(inputs));
    // The run without options serves as the reference, which keeps the expected text out of the
    // test.
    const ProgramRun none = korvan(call(inputs, "--nargout 0"));
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, one.out);
}

TEST(KorvanCall, WarningsGoToStandardErrorAndIntoTheJsonDocument) {
    const std::string inputs = inputsFile("warning.json", testing_support::buildInputs(warningSystem()));
    const ProgramRun plain = korvan(call(inputs));
    EXPECT_EQ(plain.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(plain.err.rfind("Warning: ", 0), 0u) << plain.err;
    EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1) << plain.err;

    const ProgramRun json = korvan(call(inputs, "--json"));
    ASSERT_EQ(json.status, 0) << json.err;
    const Json document = Json::parse(json.out);
    ASSERT_TRUE(document.is_object());
    // A successful call gives exactly "outputs" and "warnings"; an "error" member would make the
    // size 3.
    EXPECT_EQ(document.size(), 2u);
    ASSERT_EQ(document.at("outputs").size(), 1u);
    // Both forms are parsed before they are compared, because dump() may space the numbers
    // differently from the plain output.
    EXPECT_TRUE(testing_support::sameBits(printedResult(plain.out), printedResult(document["outputs"][0].dump())));
    ASSERT_EQ(document.at("warnings").size(), 1u);
    const Json& warning = document["warnings"][0];
    EXPECT_EQ(warning.at("identifier"), "sorvel:general:warnFismf_RedundantParamValues");
    EXPECT_EQ(warning.at("arguments"), Json::parse(R"(["Triangular", 3])"));
    // Rebuilds the plain line from the document's message, which also proves that standard error
    // held nothing besides that warning.
    EXPECT_EQ("Warning: " + warning.at("message").get<std::string>() + "\n", plain.err);
}

TEST(KorvanCall, RaisedErrorsExitWithOneAndShowTheCallChain) {
    const std::string inputs = inputsFile("failing.json", testing_support::buildInputs(failingSystem()));
    const ProgramRun plain = korvan(call(inputs));
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "");
    EXPECT_NE(plain.err.find("sorvel:general:errTrimf_InvalidParamLength"), std::string::npos) << plain.err;
    // The line number stays a pattern because call sites are stamped with __LINE__ and move with
    // edits to the source; the function and file names are fixed.
    const std::regex argumentLayerFrame(
        R"(in _tovik_applyMamdaniImplicationMethod_api \(gateway/argumentLayer, line [0-9]+\))");
    EXPECT_TRUE(std::regex_search(plain.err, argumentLayerFrame)) << plain.err;

    const ProgramRun json = korvan(call(inputs, "--json"));
    EXPECT_EQ(json.status, 1);
    const Json document = Json::parse(json.out);
    // A failed call gives "warnings" and "error" but no "outputs". The warnings member is there
    // even when nothing was warned about.
    EXPECT_EQ(document.size(), 2u);
    EXPECT_EQ(document.at("warnings"), Json::array());
    const Json& error = document.at("error");
    EXPECT_EQ(error.at("identifier"), "sorvel:general:errTrimf_InvalidParamLength");
    EXPECT_TRUE(error.at("message").is_string());
    EXPECT_EQ(error.at("arguments"), Json::array());
    ASSERT_FALSE(error.at("stack").empty());
    // Only the types of the members are checked, so the depth of the chain and its line numbers
    // are free to change.
    for (const Json& frame : error["stack"]) {
        EXPECT_TRUE(frame.at("function").is_string());
        EXPECT_TRUE(frame.at("file").is_string());
        EXPECT_TRUE(frame.at("line").is_number_integer());
    }
}

TEST(KorvanCall, ArgumentCountErrorsCarryTheirArguments) {
    std::vector<Value> inputs = testing_support::buildInputs(testing_support::heatingSystem());
    // Leaves two of the three inputs; the 3 expected among the error's arguments is therefore not
    // the count that was passed.
    inputs.pop_back();
    const ProgramRun run = korvan(call(inputsFile("two.json", inputs), "--json"));
    EXPECT_EQ(run.status, 1);
    const Json error = Json::parse(run.out).at("error");
    EXPECT_EQ(error.at("identifier"), "QUORX:runTime:WrongNumberOfInputs");
    EXPECT_EQ(error.at("arguments"), Json::parse(R"([3, "applyMamdaniImplicationMethod"])"));
    // The full set of inputs is used here, so the input count cannot be what fails and the error
    // must come from the two requested outputs.
    const std::string three = heatingFile("three.json");
    const ProgramRun outputs = korvan(call(three, "--nargout 2"));
    EXPECT_EQ(outputs.status, 1);
    EXPECT_NE(outputs.err.find("QUORX:runTime:TooManyOutputArguments"), std::string::npos) << outputs.err;
}

// The sizes these two errors carry are arrays of numbers in the document; the message writes them "1x6".
TEST(KorvanCall, SizeArgumentsAreArraysOfNumbers) {
    testing_support::FisSpec hostShape = testing_support::heatingSystem();
    hostShape.outputMFs[0][1].type = "plus";  // the host's "plus" of the 1 x 6 points and the 1 x 3 parameters
    std::vector<Value> transposed = testing_support::buildInputs(testing_support::heatingSystem());
    // A row of this 6 x 2 matrix has 2 columns where the module's target has 6, which gives the
    // 1x6 and 1x2 of the expected error.
    transposed[2] = testing_support::singleMatrix(6, 2, std::vector<float>(12, 1.0f));
    const struct {
        const char* name;
        std::vector<Value> inputs;
        const char* identifier;
        const char* arguments;
        const char* message;
    } cases[] = {
        {"hostShape.json", testing_support::buildInputs(hostShape), "QUORX:runTime:IncompatibleSizes",
         "[[1, 6], [1, 3]]", "The operands are of incompatible sizes 1x6 and 1x3."},
        {"transposed.json", transposed, "QUORX:runTime:SubAssignSizeMismatch", "[[1, 6], [1, 2]]",
         "The assignment does not fit: the target is 1x6 and the source is 1x2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = korvan(call(inputsFile(c.name, c.inputs), "--json"));
        EXPECT_EQ(run.status, 1) << run.err;
        const Json error = Json::parse(run.out).at("error");
        EXPECT_EQ(error.at("identifier"), c.identifier);
        // The expected arguments are parsed too, so the sizes are compared as nested arrays of
        // numbers and not as text.
        EXPECT_EQ(error.at("arguments"), Json::parse(c.arguments));
        EXPECT_EQ(error.at("message"), c.message);
    }
}

TEST(KorvanCall, MalformedFilesExitWithTwoNamingThePlace) {
    // A syntax error is placed by line and column, a wrong value by its path in the document. The
    // truncated text has 14 characters on its second line, so its end is reported at column 15. In
    // "/1/class" the 1 is a zero-based index, the second element.
    const struct {
        const char* name;
        const char* text;
        const char* place;
    } cases[] = {
        {"truncated.json", "[1, {\"class\": \"single\",\n \"data\": [1, 2", "line 2, column 15"},
        {"badclass.json", R"([1, {"class": "foo"}])", "/1/class: unknown class \"foo\""},
        {"notarray.json", "{}", "top level"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fileWith(c.name, c.text);
        const ProgramRun run = korvan(call(path));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The path with its colon is looked for apart from the place, so the wording between the
        // two is not fixed.
        EXPECT_NE(run.err.find(path + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.place), std::string::npos) << run.err;
    }
}

TEST(KorvanCall, UsageAndLoadingProblemsExitWithTwo) {
    const std::string inputs = heatingFile("usage.json");
    // A path in the scratch folder at which this test creates nothing.
    const std::string missing = testing_support::scratchFolder() + "no-such-module.zef";
    // The list runs from no command at all, through missing operands, bad counts and an unknown
    // option, to a module and an input file that do not exist. Only the status and the presence of
    // a message are required of them.
    for (const std::string& arguments :
         {std::string(""), std::string("call"), "call " + quoted(KORVAN_MODULE_PATH), call(inputs, "--nargout -1"),
          call(inputs, "--repeat 0"), call(inputs, "--bogus"), "call " + quoted(missing) + " " + quoted(inputs),
          call(inputs + ".missing")}) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = korvan(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(run.err.empty());
    }
    // The missing module is run once more, since the loop does not check that the message names
    // its path.
    EXPECT_NE(korvan("call " + quoted(missing) + " " + quoted(inputs)).err.find(missing), std::string::npos);
}

// Counts out of range are named plainly, not by the bounds of a double.
TEST(KorvanCall, CountOptionsSayWhatTheyTake) {
    const std::string inputs = heatingFile("counts.json");
    // Zero is accepted for --nargout but not for --repeat, which starts at 1. 2147483648 is one
    // above the largest int32, so it tests the upper limit exactly.
    const struct {
        const char* options;
        const char* message;
    } cases[] = {
        {"--nargout -1", "--nargout: expected a whole number from 0 to 2147483647\n"},
        {"--nargout 1.5", "--nargout: expected a whole number from 0 to 2147483647\n"},
        {"--nargout 2147483648", "--nargout: expected a whole number from 0 to 2147483647\n"},
        {"--nargout x", "--nargout: expected a whole number from 0 to 2147483647\n"},
        {"--repeat 0", "--repeat: expected a whole number from 1 to 2147483647\n"},
        {"--repeat -5", "--repeat: expected a whole number from 1 to 2147483647\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const ProgramRun run = korvan(call(inputs, c.options));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Only the first line is compared, so more text may follow it. Without any newline, find
        // returns npos, adding 1 wraps to 0, and the empty string fails the comparison.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message);
    }
}

TEST(KorvanCall, AModuleOfAnotherInterfaceVersionIsNamed) {
    const ProgramRun run = korvan("call " + quoted(OTHER_VERSION_MODULE_PATH) + " " + quoted(heatingFile("v.json")));
    EXPECT_EQ(run.status, 2);
    // The module's version is just one below the host's and is still refused. The path macro is a
    // string literal, joined to its neighbours at compile time, so the whole message can be
    // compared.
    EXPECT_EQ(run.err, "korvan: " OTHER_VERSION_MODULE_PATH ": interface version 131642, host supports 131643\n");
}

// The module returning fewer outputs than asked for is an error of the call, with nothing on standard output.
TEST(KorvanCall, MissingOutputsExitWithOne) {
    const std::string inputs = heatingFile("silent.json");
    for (const char* options : {"", "--nargout 1", "--json", "--nargout 3 --json"}) {
        SCOPED_TRACE(options);
        const ProgramRun run = korvan("call " + quoted(SILENT_MODULE_PATH) + " " + quoted(inputs) + " " + options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The expected count is read off the option text: any "3" in it means three outputs,
        // otherwise one. A new option string containing that digit for another reason would break
        // this.
        const std::string asked = std::strstr(options, "3") != nullptr ? "3" : "1";
        EXPECT_EQ(run.err, "korvan call: the module returned 0 of the " + asked + " outputs asked for\n");
    }
    // With no output asked for, the same module succeeds and nothing is printed, whereas the
    // heating system's result is printed even with --nargout 0.
    const ProgramRun none = korvan("call " + quoted(SILENT_MODULE_PATH) + " " + quoted(inputs) + " --nargout 0");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");
}

// Output that cannot be written is a failure of its own status, 3, with a message naming where it went.
TEST(KorvanCall, OutputToAFullDiskExitsWithThree) {
    const std::string inputs = heatingFile("full.json");
    const std::string failing = inputsFile("full-failing.json", testing_support::buildInputs(failingSystem()));
    // Writes to /dev/full fail with "No space left on device". The failing system is included
    // because its call alone would exit with 1; the lost output must turn that into 3.
    for (const std::string& arguments : {call(inputs), call(inputs, "--json"), call(inputs, "--repeat 3"),
                                         call(failing, "--json"), std::string("--help"), std::string("--version")}) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = testing_support::runProgramWritingTo(KORVAN_EXECUTABLE, arguments, "/dev/full");
        EXPECT_EQ(run.status, 3);
        // The message is searched for, not compared whole, because standard error may hold other
        // lines, such as the times of --repeat.
        EXPECT_NE(run.err.find("korvan: cannot write standard output: No space left on device\n"), std::string::npos)
            << run.err;
    }
    // A message that cannot reach standard error leaves the status to tell of it.
    const std::string warning = inputsFile("full-warning.json", testing_support::buildInputs(warningSystem()));
    // A shell is needed to redirect standard error. The inner quoting protects the paths inside
    // the script, the outer makes the script a single argument of -c. This call otherwise exits
    // with 0, so the 3 can come only from the warning that was lost.
    const ProgramRun run = testing_support::runProgram(
        "/bin/sh", "-c " + quoted(quoted(KORVAN_EXECUTABLE) + " " + call(warning) + " 2>/dev/full"));
    EXPECT_EQ(run.status, 3);
}

// A system whose table of results needs far more memory than the module's call.
std::string tableTooLargeForMemory() {
    std::string rules;
    // Ten rules, one for each of the ten strengths below, at 1000000 samples make ten million
    // result values, about 40 MB as four-byte floats before they are turned into text.
    for (int r = 0; r < 10; ++r) rules += std::string(r > 0 ? ", " : "") + R"({"then": [1]})";
    return fileWith("large-table.json",
                    R"({"samples": 1000000, "outputs": [{"name": "a", "range": [0, 1], "mfs": [{"name": "m", )"
                    R"("type": "trimf", "params": [0, 0.5, 1]}]}], "rules": [)" +
                        rules + R"(], "strengths": [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5]})");
}

// Memory running out in korvan, not in the module, is reported with what korvan was doing, status 3.
TEST(KorvanCall, OutOfMemoryIsAMessageAndStatusThree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit this test sets";
#endif
    // 2147483647 is the largest count --nargout accepts, so the first case gets past the option
    // check and fails for want of memory. The second has to get through the module's call and run
    // out only while writing.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {call(heatingFile("oom.json"), "--nargout 2147483647"),
         "korvan: out of memory while calling " KORVAN_MODULE_PATH "\n"},
        {"run " + quoted(tableTooLargeForMemory()) + " --module " + quoted(KORVAN_MODULE_PATH),
         "korvan: out of memory while writing the results\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The limit is in units of 1024 bytes, about 390 MiB, and binds only this shell and what
        // it starts, not the test itself. With exec the program replaces the shell, so the status
        // seen is its own.
        const ProgramRun run = testing_support::runProgram(
            "/bin/sh", "-c " + quoted("ulimit -v 400000 && exec " + quoted(KORVAN_EXECUTABLE) + " " + c.arguments));
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
    }
}

TEST(KorvanCall, HelpAndVersion) {
    const ProgramRun help = korvan("call --help");
    EXPECT_EQ(help.status, 0);
    // Fragments are looked for instead of the full text, so the help can be reworded around them;
    // the last two hold the explanation of the exit statuses in place.
    for (const char* option : {"--nargout", "--json", "--repeat", "MODULE", "INPUTS.json", "Exit status",
                               "fewer outputs returned than asked for", "3 a failure of the"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ProgramRun version = korvan("--version");
    EXPECT_EQ(version.status, 0);
    // The interface version printed here is the one the host names as supported when it refuses a
    // module, so the two tests change together.
    EXPECT_EQ(version.out, "korvan " KORVAN_VERSION " (module interface version 131643)\n");
}

TEST(KorvanCall, RepeatPrintsThePerCallTimes) {
    const std::string inputs = heatingFile("repeat.json");
    const ProgramRun run = korvan(call(inputs, "--repeat 5"));
    EXPECT_EQ(run.status, 0) << run.err;
    // Five calls still print one result; the times go to standard error, which leaves standard
    // output fit for parsing.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    // regex_match must cover the whole of standard error, so an extra line would fail it. A time
    // has at most one decimal, as in "12.3 us", and the unit may differ between minimum and
    // median.
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex(R"(per call: min [0-9]+(\.[0-9])? (ns|us|ms|s), median [0-9]+(\.[0-9])? (ns|us|ms|s)\n)")))
        << run.err;
}

}  // namespace
