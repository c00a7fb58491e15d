// The korvan command line. The exit status is decided here, in one place: 0 success, 1 an error raised
// during the call, 2 bad usage, an unreadable or malformed file, or a module that cannot be loaded.
#include <CLI/CLI.hpp>
#include <korvan/host.hpp>

#include <iostream>
#include <string>

#include "cli/callCommand.h"
#include "cli/runCommand.h"

namespace {

enum class Outcome { Success, CallRaised, Failure };

int exitStatus(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success: return 0;
        case Outcome::CallRaised: return 1;
        case Outcome::Failure: return 2;
    }
    return 2;
}

constexpr const char* kValueFileHelp =
    "INPUTS.json holds a JSON array with one value per input. A number is a 1 x 1 double, a string a\n"
    "1 x N char row, an array of numbers a 1 x N double row ([] is 0 x 0), an object a 1 x 1 struct.\n"
    "Any class and size: {\"class\": C, \"size\": [d1, d2, ...], \"data\": [...]} with C one of double,\n"
    "single, int32, uint8, logical, char, elements column-major; an element may be \"NaN\", \"Inf\",\n"
    "\"-Inf\" or a hexadecimal float like \"0x1.99999ap-4\". Struct arrays: {\"class\": \"struct\",\n"
    "\"size\": [1, n], \"fields\": [names], \"data\": [objects]}. Outputs are written in the same format,\n"
    "one value per line, each number the shortest decimal that reads back to the same bits.\n"
    "Exit status: 0 success, 1 an error raised during the call, 2 bad usage, an unreadable or\n"
    "malformed file, or a module that cannot be loaded.";

std::string versionText() {
    return "korvan " KORVAN_VERSION " (module interface version " + std::to_string(KORVAN_INTERFACE_VERSION) + ")";
}

Outcome run(int argc, char** argv) {
    CLI::App app{
        "korvan: run an inference system from a system file (korvan run), or load a module file and call\n"
        "it with values read from a file (korvan call). korvan SUBCOMMAND --help explains each one."};
    app.set_version_flag("--version", versionText(), "Print the version and the module interface version");
    app.require_subcommand(1);

    korvan::cli::CallOptions options;
    CLI::App* call = app.add_subcommand("call", "Call MODULE with the values in INPUTS.json and print its outputs");
    call->footer(kValueFileHelp);
    call->add_option("MODULE", options.modulePath, "The module file to load")->required();
    call->add_option("INPUTS.json", options.inputsPath, "A JSON array of input values")->required();
    call->add_option("--nargout", options.outputCount, "Number of outputs to ask for (default 1)")
        ->check(CLI::NonNegativeNumber);
    call->add_flag("--json", options.json,
                   "Print one JSON object: {\"outputs\", \"warnings\"} or {\"error\", \"warnings\"}");
    call->add_option("--repeat", options.repeat,
                     "Call N times in this process and print the per-call times on standard error")
        ->check(CLI::PositiveNumber);

    korvan::cli::RunOptions runOptions;
    CLI::App* runCommand = korvan::cli::addRunCommand(app, runOptions);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? Outcome::Success : Outcome::Failure;
    }

    try {
        const korvan::cli::CallOutcome outcome = *runCommand ? korvan::cli::runSystem(runOptions, std::cout, std::cerr)
                                                             : korvan::cli::runCall(options, std::cout, std::cerr);
        return outcome == korvan::cli::CallOutcome::Returned ? Outcome::Success : Outcome::CallRaised;
    } catch (const std::exception& error) {
        // A malformed file (frontend::FormatError, SystemFileError), options that do not fit together
        // (RunUsageError), a module that cannot be loaded (LoadError), or the host refusing a value the
        // file described.
        std::cerr << "korvan: " << error.what() << '\n';
        return Outcome::Failure;
    }
}

}  // namespace

int main(int argc, char** argv) { return exitStatus(run(argc, argv)); }
