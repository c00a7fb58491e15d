// The korvan command line. The exit status is decided here, in one place: 0 success; 1 an error raised
// during the call, or a result the module should not have returned; 2 bad usage, an unreadable or
// malformed input file, or a module that cannot be loaded; 3 a failure of the machine rather than the
// input: out of memory, output that could not be written, or a fault inside korvan.
#include <CLI/CLI.hpp>
#include <korvan/host.hpp>

#include <iostream>
#include <new>
#include <string>

#include <korvan/frontend/output.h>
#include <korvan/frontend/systemFile.h>
#include <korvan/frontend/valueFile.h>

#include "cli/activity.h"
#include "cli/callCommand.h"
#include "cli/convertCommand.h"
#include "cli/runCommand.h"
#include "cli/serveCommand.h"
#include "cli/shapesCommand.h"

namespace {

enum class Outcome { Success, CallRaised, Failure, MachineFailure };

int exitStatus(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success: return 0;
        case Outcome::CallRaised: return 1;
        case Outcome::Failure: return 2;
        case Outcome::MachineFailure: return 3;
    }
    return 3;
}

std::string versionText() {
    return "korvan " KORVAN_VERSION " (module interface version " + std::to_string(KORVAN_INTERFACE_VERSION) + ")";
}

Outcome run(int argc, char** argv, std::ostream& out) {
    CLI::App app{
        "korvan: run an inference system from a system file (korvan run), explore it in the browser\n"
        "(korvan serve), convert it between JSON, FLL and FCL (korvan convert), list the membership function\n"
        "shapes (korvan shapes), or load a module file and call it with values read from a file (korvan call).\n"
        "korvan SUBCOMMAND --help explains each one.\n"
        "Exit status: 0 success, 1 an error raised during a call, 2 bad usage or a mistake in an input file,\n"
        "3 out of memory or output that could not be written."};
    app.name("korvan");
    app.set_version_flag("--version", versionText(), "Print the version and the module interface version");
    app.require_subcommand(1);

    korvan::cli::CallOptions callOptions;
    korvan::cli::addCallCommand(app, callOptions);
    korvan::cli::RunOptions runOptions;
    CLI::App* runCommand = korvan::cli::addRunCommand(app, runOptions);
    korvan::cli::ShapesOptions shapesOptions;
    CLI::App* shapesCommand = korvan::cli::addShapesCommand(app, shapesOptions);
    korvan::cli::ConvertOptions convertOptions;
    CLI::App* convertCommand = korvan::cli::addConvertCommand(app, convertOptions);
    korvan::cli::ServeOptions serveOptions;
    CLI::App* serveCommand = korvan::cli::addServeCommand(app, serveOptions);

    // Run without a word, korvan shows what it does rather than only that a subcommand is missing.
    if (argc == 1) {
        std::cerr << app.help();
        return Outcome::Failure;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error, out, std::cerr) == 0 ? Outcome::Success : Outcome::Failure;
    }
    if (*convertCommand) {
        korvan::cli::convertSystem(convertOptions, std::cerr);
        return Outcome::Success;
    }
    const korvan::cli::CallOutcome outcome = *shapesCommand  ? korvan::cli::runShapes(shapesOptions, out, std::cerr)
                                             : *runCommand   ? korvan::cli::runSystem(runOptions, out, std::cerr)
                                             : *serveCommand ? korvan::cli::runServe(serveOptions, out, std::cerr)
                                                             : korvan::cli::runCall(callOptions, out, std::cerr);
    return outcome == korvan::cli::CallOutcome::Returned ? Outcome::Success : Outcome::CallRaised;
}

Outcome reported(const char* text, Outcome outcome) {
    std::cerr << "korvan: " << text << '\n';
    return outcome;
}

// Every fault ends here as a message in korvan's words; no exception leaves main.
Outcome guarded(int argc, char** argv) {
    try {
        korvan::frontend::Output out;
        const Outcome outcome = run(argc, argv, out.stream());
        korvan::cli::setActivity("writing standard output");
        out.finish();
        return outcome;
    } catch (const korvan::frontend::OutputError& error) {
        return reported(error.what(), Outcome::MachineFailure);
    } catch (const std::bad_alloc&) {
        std::cerr << "korvan: out of memory while " << korvan::cli::activity() << '\n';
        return Outcome::MachineFailure;
    } catch (const korvan::frontend::FormatError& error) {
        return reported(error.what(), Outcome::Failure);
    } catch (const korvan::frontend::SystemFileError& error) {
        return reported(error.what(), Outcome::Failure);
    } catch (const korvan::cli::RunUsageError& error) {
        return reported(error.what(), Outcome::Failure);
    } catch (const korvan::cli::ConvertUsageError& error) {
        return reported(error.what(), Outcome::Failure);
    } catch (const korvan::cli::ServeError& error) {
        return reported(error.what(), Outcome::Failure);
    } catch (const korvan::LoadError& error) {
        return reported(error.what(), Outcome::Failure);
    } catch (const korvan::UsageError& error) {
        // The host refusing a value the input file described.
        return reported(error.what(), Outcome::Failure);
    } catch (...) {
        std::cerr << "korvan: internal failure while " << korvan::cli::activity() << '\n';
        return Outcome::MachineFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Outcome outcome = guarded(argc, argv);
    // A message that could not reach standard error leaves only the status to tell of it.
    std::cerr.flush();
    return exitStatus(std::cerr ? outcome : Outcome::MachineFailure);
}
