/*
 * Defines the options of `korvan call` and carries the command out. runCall reads the input
 * values, loads the module, calls it once or repeatedly with the same handles, and prints the
 * outputs of the last call. Each step names itself through setActivity before it starts, so the
 * text matches the work in progress. A raised error or a short result ends the run before any
 * outputs or times are printed.
 */
#include "cli/callCommand.h"

#include <korvan/host.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <vector>

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/valueFile.h>

#include "cli/activity.h"

namespace korvan::cli {

using namespace frontend;

namespace {

void printOutputs(std::ostream& out, const std::vector<Value>& outputs, const std::vector<WarningRecord>& warnings,
                  bool json) {
    if (!json) {
        for (const Value& output : outputs) out << frontend::valueText(output.get()) << '\n';
        return;
    }
    // The document is assembled completely before it is written. appendWarnings adds a member
    // without a comma or closing brace, so both are supplied here.
    std::string document = "{\"outputs\":[";
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (i > 0) document += ',';
        frontend::appendValue(document, outputs[i].get());
    }
    document += "],";
    appendWarnings(document, warnings);
    out << document << "}\n";
}

void printRaised(std::ostream& out, std::ostream& err, const HostError& raised, bool json) {
    if (!json) {
        printError(err, raised.record());
        return;
    }
    std::string document = "{";
    appendError(document, raised.record());
    document += ',';
    appendWarnings(document, raised.warnings());
    out << document << "}\n";
}

// Takes its own copy because it sorts. There must be at least one time, which the lower limit of 1
// on --repeat ensures. For an even count the two middle values are averaged in whole nanoseconds:
// 1, 3, 5, 9 gives (3 + 5) / 2 = 4.
void printTimes(std::ostream& err, std::vector<int64_t> times) {
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    const int64_t median = times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    err << "per call: min " << durationText(times.front()) << ", median " << durationText(median) << '\n';
}

constexpr const char* kValueFileHelp =
    "INPUTS.json holds a JSON array with one value per input. A number is a 1 x 1 double, a string a\n"
    "1 x N char row, an array of numbers a 1 x N double row ([] is 0 x 0), an object a 1 x 1 struct.\n"
    "Any class and size: {\"class\": C, \"size\": [d1, d2, ...], \"data\": [...]} with C one of double,\n"
    "single, int32, uint8, logical, char, elements column-major; an element may be \"NaN\", \"Inf\",\n"
    "\"-Inf\" or a hexadecimal float like \"0x1.99999ap-4\". Struct arrays: {\"class\": \"struct\",\n"
    "\"size\": [1, n], \"fields\": [names], \"data\": [objects]}. Outputs are written in the same format,\n"
    "one value per line, each number the shortest decimal that reads back to the same bits.\n"
    "Exit status: 0 success; 1 an error raised during the call, or fewer outputs returned than asked for;\n"
    "2 bad usage, an unreadable or malformed file, or a module that cannot be loaded; 3 a failure of the\n"
    "machine rather than the input: out of memory, or output that could not be written.";

}  // namespace

CLI::Validator wholeNumberFrom(int32_t low) {
    const std::string expected = "expected a whole number from " + std::to_string(low) + " to " +
                                 std::to_string(std::numeric_limits<int32_t>::max());
    // An empty string tells CLI11 that the text is valid; any other is the message shown. Both
    // captures are copies, because the validator outlives this call.
    return CLI::Validator(
        [low, expected](const std::string& text) {
            int32_t number = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, number);
            // Requiring stop to equal end refuses trailing characters such as in "3x". A number
            // beyond int32, such as 3000000000, sets error instead of wrapping.
            return error == std::errc() && stop == end && number >= low ? std::string() : expected;
        },
        "");
}

// The parser writes into options when the command line is parsed, so that object must outlive the
// parse.
CLI::App* addCallCommand(CLI::App& app, CallOptions& options) {
    CLI::App* call = app.add_subcommand("call", "Call MODULE with the values in INPUTS.json and print its outputs");
    call->footer(kValueFileHelp);
    call->add_option("MODULE", options.modulePath, "The module file to load")->required();
    call->add_option("INPUTS.json", options.inputsPath, "A JSON array of input values")->required();
    call->add_option("--nargout", options.outputCount, "Number of outputs to ask for (default 1)")
        ->check(wholeNumberFrom(0));
    call->add_flag("--json", options.json,
                   "Print one JSON object: {\"outputs\", \"warnings\"} or {\"error\", \"warnings\"}");
    call->add_option("--repeat", options.repeat,
                     "Call N times in this process and print the per-call times on standard error")
        ->check(wholeNumberFrom(1));
    return call;
}

std::string durationText(int64_t nanoseconds) {
    static constexpr const char* units[] = {"ns", "us", "ms", "s"};
    double value = static_cast<double>(nanoseconds);
    size_t unit = 0;
    // The limit is 999.95 and not 1000 because one decimal is printed: 999950 ns is 999.95 us,
    // which would round up to "1000.0 us", so it moves on and prints as "1.0 ms". Seconds are the
    // last unit and may grow without limit.
    while (unit + 1 < std::size(units) && value >= 999.95) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    // Whole nanoseconds are printed from the integer, without a decimal.
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld ns", static_cast<long long>(nanoseconds));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

CallOutcome runCall(const CallOptions& options, std::ostream& out, std::ostream& err) {
    setActivity("reading " + options.inputsPath);
    const std::vector<Value> inputs = frontend::readValueFile(options.inputsPath);
    setActivity("loading " + options.modulePath);
    // A bare file name means the file in this directory, not a library on the loader's search path.
    const bool bare = options.modulePath.find('/') == std::string::npos;
    std::shared_ptr<LoadedModule> module = loadModule(bare ? "./" + options.modulePath : options.modulePath);
    setActivity("calling " + options.modulePath);
    std::vector<HostArray> handles;
    // The handles are borrowed, so inputs has to stay alive and unchanged until the last call.
    for (const Value& input : inputs) handles.push_back(input.get());

    const int32_t calls = options.repeat.value_or(1);
    std::vector<int64_t> times;
    // Declared outside the loop so that the last result survives it. Each assignment replaces the
    // previous outputs, and this happens between the two clock readings.
    CallResult result;
    try {
        for (int32_t i = 0; i < calls; ++i) {
            const auto start = std::chrono::steady_clock::now();
            result = callModule(*module, options.outputCount, handles);
            const auto stop = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count());
        }
    } catch (const HostError& raised) {
        // Warnings go to err in either mode; with json they also appear in the document that
        // printRaised writes. Times already collected are dropped.
        printWarnings(err, raised.warnings());
        printRaised(out, err, raised, options.json);
        return CallOutcome::Raised;
    }
    printWarnings(err, result.warnings);
    if (result.outputs.size() < static_cast<size_t>(options.outputCount)) {
        err << "korvan call: the module returned " << result.outputs.size() << " of the " << options.outputCount
            << " outputs asked for\n";
        return CallOutcome::Raised;
    }
    setActivity("writing the outputs");
    printOutputs(out, result.outputs, result.warnings, options.json);
    // Tests whether the option was given, so --repeat 1 prints times as well.
    if (options.repeat) printTimes(err, times);
    return CallOutcome::Returned;
}

}  // namespace korvan::cli
