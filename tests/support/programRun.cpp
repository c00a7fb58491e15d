/*
 * Builds shell commands whose output streams are redirected into files, runs them and reads the
 * files back into a ProgramRun. The file names are fixed within the scratch folder, so each run
 * overwrites the last one's output and runs within one process must not overlap.
 */
#include "support/programRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

std::string shellQuoted(const std::string& text) {
    std::string quotedText = "'";
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added and the text reopened: it's becomes 'it'\''s'.
    for (const char ch : text) quotedText += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quotedText + "'";
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

const std::string& scratchFolder() {
    static const std::string folder = [] {
        const std::string path = testing::TempDir() + "korvanRun." + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::string temporaryFile(const std::string& name, const std::string& text) {
    const std::string path = scratchFolder() + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

namespace {

ProgramRun runCommand(const std::string& command, const std::string& out, const std::string& err) {
    const int raw = std::system((command + " >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
    ProgramRun run;
    // std::system returns a wait status, not the exit code: on Linux a raw 768 means exit status
    // 3.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = contentsOf(err);
    return run;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::string& arguments, const std::string& directory) {
    const std::string out = scratchFolder() + "program.out";
    // The program's path is resolved after the cd, so a relative one counts from `directory`.
    ProgramRun run = runCommand("cd " + shellQuoted(directory) + " && " + shellQuoted(program) + " " + arguments, out,
                                scratchFolder() + "program.err");
    run.out = contentsOf(out);
    return run;
}

ProgramRun runProgramWritingTo(const std::string& program, const std::string& arguments,
                               const std::string& outputPath) {
    return runCommand(shellQuoted(program) + " " + arguments, outputPath, scratchFolder() + "program.err");
}

}  // namespace testing_support
