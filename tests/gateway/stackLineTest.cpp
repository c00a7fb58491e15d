// The call stack of an error read against the module's source: every frame names the line where its call
// is written. Frame i (function, file, line) must find at that line of the file the call of frame i - 1's
// function; the innermost frame, the raising check. The source file of a frame is its file name plus
// ".cpp" under the source directory, except for the files named after the library's own layout.
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "moduleFixture.h"
#include "support/fisBuilder.h"

namespace {

using gateway_tests::ModuleTest;
using korvan::Value;

// Files that the stack names as the library lays them out, and the module source that holds them.
const std::map<std::string, std::string> kLibraryNamedFiles = {{"loopBoundCheck", "runtime/checks"}};

std::vector<std::string> sourceLines(const std::string& file) {
    const auto named = kLibraryNamedFiles.find(file);
    const std::string path =
        std::string(KORVAN_SOURCE_DIR) + "/" + (named != kLibraryNamedFiles.end() ? named->second : file) + ".cpp";
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Routines the module calls through a table, with the name of the pointer the call is made with.
const std::map<std::string, std::string> kCalledThrough = {{"trimf", "routine"}};

// Line `line` (from 1) of the frame's source calls `callee` (or the pointer it is called through), or names
// it as `&callee` where a dispatch table pairs the routine with the site of its call.
void expectCallAt(const korvan::FrameEntry& frame, const std::string& callee) {
    SCOPED_TRACE(frame.function + " (" + frame.file + ", line " + std::to_string(frame.line) + ")");
    const std::vector<std::string> lines = sourceLines(frame.file);
    ASSERT_GE(frame.line, 1);
    ASSERT_LE(static_cast<size_t>(frame.line), lines.size());
    const std::string& text = lines[static_cast<size_t>(frame.line - 1)];
    const auto through = kCalledThrough.find(callee);
    const std::string called = through != kCalledThrough.end() ? "(" + callee + "|" + through->second + ")" : callee;
    EXPECT_TRUE(std::regex_search(text, std::regex("\\b" + called + "\\s*\\(|&" + callee + "\\b")))
        << "expected a call of " << callee << " at: " << text;
}

// A host function's failure is recorded twice, at the check of the call and at the frame handed to it: one
// position, so both entries must name the same line.
std::vector<korvan::FrameEntry> positionsOf(const std::vector<korvan::FrameEntry>& stack) {
    std::vector<korvan::FrameEntry> positions;
    for (const korvan::FrameEntry& frame : stack) {
        if (!positions.empty() && positions.back().function == frame.function && positions.back().file == frame.file) {
            EXPECT_EQ(positions.back().line, frame.line) << "two lines for one call in " << frame.function;
            continue;
        }
        positions.push_back(frame);
    }
    return positions;
}

void expectLinesOfCalls(const korvan::ErrorRecord& error, const std::string& raisingCall) {
    const std::vector<korvan::FrameEntry> positions = positionsOf(error.stack);
    ASSERT_FALSE(positions.empty());
    expectCallAt(positions[0], raisingCall);
    for (size_t i = 1; i < positions.size(); ++i) expectCallAt(positions[i], positions[i - 1].function);
    EXPECT_EQ(positions.back().function, "_tovik_applyMamdaniImplicationMethod_api");
}

HostArray recordOf(std::vector<Value>& inputs) { return inputs[1].get(); }

void setRecordField(std::vector<Value>& inputs, const char* name, Value value) {
    korvan::setField(recordOf(inputs), 0, name, std::move(value));
}

// The first membership function of the first output variable.
HostArray firstOutputMF(std::vector<Value>& inputs) {
    return korvan::fieldOf(korvan::fieldOf(recordOf(inputs), 0, "outputMF"), 0, "mf");
}

// A host implication that returns one value more than the column has rows.
std::vector<Value> oneTooMany(int32_t, std::span<const HostArray> inputs) {
    const auto rows = static_cast<int32_t>(korvan::toFloats(inputs[0]).size());
    std::vector<Value> outputs;
    outputs.push_back(korvan::makeNumeric(KORVAN_CLASS_SINGLE, {rows + 1, 1}));
    return outputs;
}

struct StackCase {
    const char* what;
    std::function<void(testing_support::FisSpec&)> changeSystem;
    std::function<void(std::vector<Value>&)> changeInputs;
    const char* identifier;
    const char* raisingCall;  // what the innermost frame's line calls
};

void noSystemChange(testing_support::FisSpec&) {}
void noInputChange(std::vector<Value>&) {}

const StackCase kStackCases[] = {
    {"a trimf whose params are [5, 0, 10] in an output function",
     [](testing_support::FisSpec& s) {
         s.outputMFs[1][1].params = {5.0f, 0.0f, 10.0f};
     },
     noInputChange, "sorvel:general:errTrimf_InvalidParamA", "raiseParamError"},
    {"an implication host function that does not exist",
     [](testing_support::FisSpec& s) { s.impMethod = "nosuchmethod"; }, noInputChange,
     "QUORX:runTime:UndefinedFunction", "callFeval"},
    {"a host implication longer than the column", [](testing_support::FisSpec& s) { s.impMethod = "oneTooMany"; },
     noInputChange, "QUORX:runTime:SubAssignSizeMismatch", "subAssignSizeCheck"},
    {"a record count of the wrong class", noSystemChange,
     [](std::vector<Value>& in) { setRecordField(in, "numSamples", korvan::makeDoubleScalar(6.0)); },
     "QUORX:runTime:ClassMismatch", "importCount"},
    {"a record name of the wrong class", noSystemChange,
     [](std::vector<Value>& in) { setRecordField(in, "impMethod", korvan::makeChar("min")); },
     "QUORX:runTime:ClassMismatch", "importArrayField"},
    {"membership-function parameters of the wrong class", noSystemChange,
     [](std::vector<Value>& in) {
         korvan::setField(firstOutputMF(in), 0, "params", korvan::makeNumeric(KORVAN_CLASS_DOUBLE, {1, 3}));
     },
     "QUORX:runTime:ClassMismatch", "importArrayField"},
    {"firing strengths of the wrong shape", noSystemChange,
     [](std::vector<Value>& in) { in[0] = testing_support::singleMatrix(3, 2, std::vector<float>(6, 0.5f)); },
     "QUORX:runTime:SizeMismatch", "importBorrowedSingle"},
    {"a consequent index beyond the output's functions", [](testing_support::FisSpec& s) { s.consequent[0] = 9.0f; },
     noInputChange, "QUORX:runTime:IndexOutOfBounds", "checkUpper"},
    {"more functions declared than a variable stores", noSystemChange,
     [](std::vector<Value>& in) {
         korvan::setField(korvan::fieldOf(recordOf(in), 0, "outputMF"), 0, "origNumMF", korvan::makeInt32Scalar(3));
     },
     "QUORX:runTime:IndexOutOfBounds", "checkUpper"},
    {"a rule count whose loop counter would overflow", noSystemChange,
     [](std::vector<Value>& in) { setRecordField(in, "numRules", korvan::makeInt32Scalar(2147483647)); },
     "Tovik:toolbox:int_forloop_overflow", "raiseErrorId"},
    {"an output count whose loop counter would overflow", noSystemChange,
     [](std::vector<Value>& in) { setRecordField(in, "numOutputs", korvan::makeInt32Scalar(2147483647)); },
     "Tovik:toolbox:int_forloop_overflow", "raiseErrorId"},
};

class StackLines : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        korvan::registerHostFunction("oneTooMany", oneTooMany);
    }
    void TearDown() override {
        korvan::unregisterHostFunction("oneTooMany");
        ModuleTest::TearDown();
    }
};

TEST_F(StackLines, EveryFrameNamesTheLineOfItsCall) {
    for (const StackCase& c : kStackCases) {
        SCOPED_TRACE(c.what);
        testing_support::FisSpec spec = testing_support::heatingSystem();
        c.changeSystem(spec);
        std::vector<Value> inputs = testing_support::buildInputs(spec);
        c.changeInputs(inputs);
        const korvan::ErrorRecord error = raised(inputs);
        EXPECT_EQ(error.identifier, c.identifier) << error.message;
        expectLinesOfCalls(error, c.raisingCall);
    }
}

}  // namespace
