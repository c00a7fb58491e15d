#include "cli/callCommand.h"

#include <korvan/host.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <korvan/frontend/callReport.h>
#include <korvan/frontend/valueFile.h>

namespace korvan::cli {

using namespace frontend;

namespace {

void printOutputs(std::ostream& out, const std::vector<Value>& outputs, const std::vector<WarningRecord>& warnings,
                  bool json) {
    if (!json) {
        for (const Value& output : outputs) out << frontend::valueText(output.get()) << '\n';
        return;
    }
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

void printTimes(std::ostream& err, std::vector<int64_t> times) {
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    const int64_t median = times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    err << "per call: min " << durationText(times.front()) << ", median " << durationText(median) << '\n';
}

}  // namespace

std::string durationText(int64_t nanoseconds) {
    static constexpr const char* units[] = {"ns", "us", "ms", "s"};
    double value = static_cast<double>(nanoseconds);
    size_t unit = 0;
    while (unit + 1 < std::size(units) && value >= 999.95) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld ns", static_cast<long long>(nanoseconds));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

CallOutcome runCall(const CallOptions& options, std::ostream& out, std::ostream& err) {
    const std::vector<Value> inputs = frontend::readValueFile(options.inputsPath);
    // A bare file name means the file in this directory, not a library on the loader's search path.
    const bool bare = options.modulePath.find('/') == std::string::npos;
    std::shared_ptr<LoadedModule> module = loadModule(bare ? "./" + options.modulePath : options.modulePath);
    std::vector<HostArray> handles;
    for (const Value& input : inputs) handles.push_back(input.get());

    const int32_t calls = options.repeat.value_or(1);
    std::vector<int64_t> times;
    CallResult result;
    try {
        for (int32_t i = 0; i < calls; ++i) {
            const auto start = std::chrono::steady_clock::now();
            result = callModule(*module, options.outputCount, handles);
            const auto stop = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count());
        }
    } catch (const HostError& raised) {
        printWarnings(err, raised.warnings());
        printRaised(out, err, raised, options.json);
        return CallOutcome::Raised;
    }
    printWarnings(err, result.warnings);
    printOutputs(out, result.outputs, result.warnings, options.json);
    if (options.repeat) printTimes(err, times);
    return CallOutcome::Returned;
}

}  // namespace korvan::cli
