// `korvan run SYSTEM.json`: read a system file, derive the module's inputs, call the module through the
// host for every case, and report the crisp outputs of cases of crisp inputs, or the implied output sets
// of cases of firing strengths.
#pragma once

#include "cli/callCommand.h"

#include <korvan/frontend/systemFile.h>
#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace korvan::cli {

struct RunOptions {
    std::string systemPath;
    std::string from;                   // --from: the system file's format; empty: by its extension
    std::string modulePath;             // empty: the module file installed with korvan
    std::string strengths;              // --strengths: one case on the command line
    std::string casesPath;              // --cases: one case per row of a JSON or CSV file
    std::string inputs;                 // --inputs: crisp inputs, a list or a JSON or CSV file
    std::optional<int32_t> caseNumber;  // --case: run only this case (counting from 1)
    std::string format = "table";
    std::string show = "summary";        // --show: "summary" or "sets", for crisp cases in the table
    bool allRules = false;               // --all-rules: the table shows rules of firing strength 0 too
    std::optional<int32_t> decimals;     // --decimals: the table's numbers rounded
    std::optional<std::string> samples;  // --samples: replaces the file's "samples"
    std::string plotPath;
    std::string recordPath;              // --emit-record
    std::string surfacePath;             // --surface
    std::string surfaceOutput;           // --output: the output --surface draws, empty for the first
    std::optional<int32_t> surfaceGrid;  // --grid: points per input of --surface
    std::optional<size_t> jobs;          // --jobs: worker processes; none given: one per core
    bool quiet = false;                  // --quiet: no progress bar
};

// Options that do not fit together, or an output path that names one of the run's inputs.
class RunUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Adds the subcommand "run" with its options, filling `options` when it is parsed.
CLI::App* addRunCommand(CLI::App& app, RunOptions& options);

// Runs the subcommand: results on `out`, warnings and errors on `err` (with --format json, a raised error
// goes into the document on `out`). Faults found before the module is called throw: SystemFileError for
// the system or cases file, RunUsageError, LoadError for the module file.
CallOutcome runSystem(const RunOptions& options, std::ostream& out, std::ostream& err);

// The module file that korvan was installed with: beside the program, or in the installed module folder.
std::string defaultModulePath();
// The system file at `path`, in the format `from` names (json, fll, fcl) or, when it is empty, its
// extension's. A file named neither .fll nor .fcl is read as JSON; when its text cannot be a JSON system
// file (it does not start with "{"), the message says so and how to name the format.
frontend::SystemSpec readSystemOption(const std::string& path, const std::string& from);

// Where defaultModulePath looks, as the help of every --module option says it.
inline constexpr const char* kDefaultModuleHelp =
    KORVAN_MODULE_FILE_NAME " installed with korvan, beside it or in " KORVAN_MODULE_DIR_FROM_PROGRAM;

}  // namespace korvan::cli
