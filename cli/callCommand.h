// `korvan call`: load a module file, call it with the values of a file, report what came back.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace korvan::cli {

struct CallOptions {
    std::string modulePath;
    std::string inputsPath;
    int32_t outputCount = 1;
    bool json = false;
    std::optional<int32_t> repeat;  // set: call that many times and report the per-call times
};

// Raised: the module raised an error, or returned something other than what was asked for.
enum class CallOutcome { Returned, Raised };

// Adds the subcommand "call" with its options, filling `options` when it is parsed.
CLI::App* addCallCommand(CLI::App& app, CallOptions& options);

// Checks an option's text as a whole number from `low` to the largest int32, with a message that says so.
CLI::Validator wholeNumberFrom(int32_t low);

// Outputs go to `out`, warnings, errors and times to `err` (with json, the error goes into the document on
// `out`). An unreadable input file or module throws frontend::FormatError or LoadError. Fewer outputs than
// requested is an error on `err` (Raised).
CallOutcome runCall(const CallOptions& options, std::ostream& out, std::ostream& err);

// "12.3 us": the duration in the largest unit that keeps it at 1 or more.
std::string durationText(int64_t nanoseconds);

}  // namespace korvan::cli
