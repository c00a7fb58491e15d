// `korvan convert` and `korvan run` of FLL and FCL files, as a user runs them: formats by extension or
// named, the same results from every format of a system, refusals with exit status 2 naming the file and
// the construct, and an output that would overwrite the input refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/programRun.h"

namespace {

using testing_support::contentsOf;
using testing_support::ProgramRun;
using testing_support::runProgram;
using testing_support::scratchFolder;
using testing_support::shellQuoted;

// Appends --module after the caller's arguments, so the runs in this file use the module at
// KORVAN_MODULE_PATH; convert() below passes no module.
ProgramRun korvan(const std::string& arguments) {
    return runProgram(KORVAN_EXECUTABLE, arguments + " --module " + shellQuoted(KORVAN_MODULE_PATH));
}

ProgramRun convert(const std::string& arguments) { return runProgram(KORVAN_EXECUTABLE, "convert " + arguments); }

// Both paths are already quoted for the shell, so they are joined into command lines as they
// stand. Quoting them again would make the quotes part of the name.
const std::string kTipping = shellQuoted(KORVAN_EXAMPLES_DIR "/tipping.json");
const std::string kHeating = shellQuoted(KORVAN_EXAMPLES_DIR "/heating.json");
// The leading space lets this follow a file name directly. The case comes from the command line
// because a converted file holds none, as the note checked below says.
const std::string kInputs = " --inputs 'service=3,food=8' --format json";

TEST(KorvanConvert, EveryFormatOfASystemRunsToTheSameResults) {
    // The reference is the whole text printed for the JSON example; later runs are compared with
    // it character for character.
    const ProgramRun expected = korvan("run " + kTipping + kInputs);
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (const char* extension : {"fll", "fcl"}) {
        SCOPED_TRACE(extension);
        const std::string converted = scratchFolder() + "tipping." + extension;
        const ProgramRun written = convert(kTipping + " " + shellQuoted(converted));
        ASSERT_EQ(written.status, 0) << written.err;
        // Leaving the cases out is a note and not a refusal: the status stays 0 and the message is
        // checked in full.
        EXPECT_EQ(written.err,
                  "korvan convert: note: the cases of " KORVAN_EXAMPLES_DIR
                  "/tipping.json (\"strengths\", \"values\") are not written: the format holds no cases\n");
        const ProgramRun run = korvan("run " + shellQuoted(converted) + kInputs);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected.out);
        // Named rather than told by the extension, and back to JSON.
        const std::string untold = scratchFolder() + "tipping-" + extension + ".txt";
        // The input is still told by its extension and --to names the output's format. Equal
        // contents mean that reading a converted file and writing it again changes nothing.
        ASSERT_EQ(convert(shellQuoted(converted) + " " + shellQuoted(untold) + " --to " + extension).status, 0);
        EXPECT_EQ(contentsOf(untold), contentsOf(converted));
        const std::string json = scratchFolder() + "tipping-from-" + extension + ".json";
        ASSERT_EQ(
            convert("--from " + std::string(extension) + " " + shellQuoted(untold) + " " + shellQuoted(json)).status,
            0);
        const ProgramRun back = korvan("run --from " + std::string(extension) + " " + shellQuoted(untold) + kInputs);
        EXPECT_EQ(back.out, expected.out) << back.err;
        EXPECT_EQ(korvan("run " + shellQuoted(json) + kInputs).out, expected.out);
        // Untold, it is read as JSON, and the message says how to name its format.
        for (const ProgramRun& untoldRun :
             {korvan("run " + shellQuoted(untold) + kInputs), convert(shellQuoted(untold) + " " + shellQuoted(json))}) {
            // `run` and `convert` must refuse the untold file alike, so both go through the same
            // checks.
            EXPECT_EQ(untoldRun.status, 2);
            // Checking the start here and the end below leaves the JSON parser's own wording in
            // the middle free to change.
            EXPECT_TRUE(untoldRun.err.starts_with("korvan: " + untold + ": line 1, column 1: not valid JSON: "))
                << untoldRun.err;
            EXPECT_TRUE(
                untoldRun.err.ends_with(" (a file not named .fll or .fcl is read as JSON; --from names its format)\n"))
                << untoldRun.err;
        }
    }
    // A JSON file of another name is told no more than its fault.
    const std::string json = testing_support::temporaryFile("system.txt", R"({"x": 1})");
    // This text is valid JSON with an unknown key, so the hint about --from has no place here.
    // Comparing the whole message shows that it is absent.
    const ProgramRun faulty = korvan("run " + shellQuoted(json));
    EXPECT_EQ(faulty.status, 2);
    EXPECT_EQ(faulty.err, "korvan: " + json + ": x: unknown key\n");
}

TEST(KorvanConvert, RefusalsEndWithStatusTwoAndNameTheFault) {
    const std::string broken =
        testing_support::temporaryFile("broken.fll", "Engine: b\nInputVariable: x\n  hedge: very\n");
    struct Refusal {
        std::string arguments;
        std::string message;
    };
    // The refusals cover a method and a conclusion the target format cannot hold, an output equal
    // to the input, an output name that tells no format, and a faulty input file.
    const Refusal refusals[] = {
        {shellQuoted(KORVAN_EXAMPLES_DIR "/service.json") + " " + shellQuoted(scratchFolder() + "service.fll"),
         "korvan: the implication \"times\" has no counterpart in FLL\n"},
        {kHeating + " " + shellQuoted(scratchFolder() + "heating.fcl"),
         "korvan: rule 2 \"chilly\": the conclusion \"fan is not off\" limits the complement of a term, which FCL "
         "cannot express\n"},
        {kHeating + " " + kHeating,
         "korvan: " KORVAN_EXAMPLES_DIR "/heating.json: the output would overwrite the input\n"},
        {kHeating + " " + shellQuoted(scratchFolder() + "heating.out"),
         "korvan: " + scratchFolder() +
             "heating.out: the extension names no format (.json, .fll or .fcl): give --to\n"},
        {shellQuoted(broken) + " " + shellQuoted(scratchFolder() + "broken.json"),
         "korvan: " + broken + ": line 3, column 3: unknown key \"hedge\" in this section\n"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.arguments);
        const ProgramRun run = convert(refusal.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, refusal.message);
    }
    // A stream on a file that cannot be opened is not good(), so these two lines show that a
    // refused conversion left no output behind.
    EXPECT_FALSE(std::ifstream(scratchFolder() + "service.fll").good());
    EXPECT_FALSE(std::ifstream(scratchFolder() + "heating.fcl").good());
    const ProgramRun run = korvan("run " + shellQuoted(broken) + kInputs);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "korvan: " + broken + ": line 3, column 3: unknown key \"hedge\" in this section\n");
}

}  // namespace
