// Runs a program as a user would from a shell and collects what it printed and its exit status.
#pragma once

#include <string>

namespace testing_support {

struct ProgramRun {
    int status = -1;  // the exit status, -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// `arguments` is shell text appended to the program's quoted path; the program runs in `directory`.
ProgramRun runProgram(const std::string& program, const std::string& arguments, const std::string& directory = ".");
// The same with the program's standard output sent to `outputPath` (a device such as /dev/full) instead of
// collected; `out` stays empty.
ProgramRun runProgramWritingTo(const std::string& program, const std::string& arguments, const std::string& outputPath);

// Text in single quotes for the shell.
std::string shellQuoted(const std::string& text);

std::string contentsOf(const std::string& path);

// A folder of this process's own, ending in '/': test runs of other build trees share the temporary folder.
const std::string& scratchFolder();
// Writes a file in the scratch folder and returns its path.
std::string temporaryFile(const std::string& name, const std::string& text);

}  // namespace testing_support
