/*
 * Adds ratios between benchmarks to finished runs and closes the console report with Markdown
 * tables. ReportRuns stores the time per iteration of each single or "min" run under its name and
 * statistic, addRatios looks up the partners in that map, and Finalize builds the tables from the
 * kept runs. A lookup sees only what has already been reported, so a run must finish after the
 * runs it is divided by. Times stay in seconds until they are printed.
 */
#include "benchReporter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace bench {

namespace {

// On a shared machine the fastest of the repetitions is the one least disturbed by other work.
constexpr const char* kCompared = "min";

// The statistic a run stands for: "" for a single run, else the aggregate's name; only "min" is compared.
std::string statisticOf(const benchmark::BenchmarkReporter::Run& run) {
    return run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate ? run.aggregate_name : "";
}

// "implication/large/min" gives three parts. Callers check the number of parts before indexing and
// then the first part, since other families such as "crisp/tipper/101" also have three.
std::vector<std::string> partsOf(const std::string& name) {
    std::vector<std::string> parts;
    std::stringstream stream(name);
    for (std::string part; std::getline(stream, part, '/');) parts.push_back(part);
    return parts;
}

// The library accumulates the time over all iterations, hence the division. A run without
// iterations gives 0, which the ratios treat as a missing partner.
double perIteration(const benchmark::BenchmarkReporter::Run& run) {
    return run.iterations > 0 ? run.real_accumulated_time / static_cast<double>(run.iterations) : 0.0;
}

// 0.0025 s gives "2.5 ms", 0.0005 s gives "500 us", and a missing time of 0 gives "0 us".
std::string timeText(double seconds) {
    char text[32];
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.3g us", seconds * 1e6);
    return text;
}

// An absent counter reads as 0, so a ratio that addRatios could not form appears in the tables as
// zero.
double counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? 0.0 : found->second.value;
}

}  // namespace

// The minimum is dereferenced at once, so the values must not be empty.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // Only the middle element has to reach its sorted place: for 4, 1, 3, 2 that is index 2, which
    // gives 3. This reorders the values, which is why they are taken by copy.
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BenchReporter::addRatios(Run& run) const {
    const std::vector<std::string> parts = partsOf(run.run_name.function_name);
    const std::string statistic = statisticOf(run);
    // Partners are matched by statistic, so a minimum is divided by a minimum. A partner that did
    // not run, for example because of a filter, gives 0, and the guards below then leave the ratio
    // out.
    const auto time = [&](const std::string& name) {
        const auto found = seconds_.find(name + "#" + statistic);
        return found == seconds_.end() ? 0.0 : found->second;
    };
    const double own = perIteration(run);
    // With 12 us end to end, 2 us cache, 7 us implication and a limit of 8 us, vsLimit is 1.5 and
    // fixedShare is (12 - 2 - 7) / 12 = 0.25. The stages are measured in separate runs, so noise
    // can make the share negative.
    if (parts.size() == 3 && parts[0] == "endToEnd") {
        const double limit = time("limit/" + parts[1]);
        const double cache = time("cache/" + parts[1]);
        const double implication = time("implication/" + parts[1] + "/" + parts[2]);
        if (limit > 0.0) run.counters["vsLimit"] = own / limit;
        if (cache > 0.0 && implication > 0.0) run.counters["fixedShare"] = (own - cache - implication) / own;
    } else if (parts.size() == 2 && parts[0] == "shape") {
        const double reference = time("reference/" + parts[1]);
        if (reference > 0.0) run.counters["vsReference"] = own / reference;
    }
}

void BenchReporter::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> decorated = runs;
    for (Run& run : decorated) {
        // A failed run is still printed, but its time must not enter the map or the tables.
        if (run.error_occurred) continue;
        const std::string statistic = statisticOf(run);
        // Other aggregates, such as the mean or the deviation, go to the console unchanged.
        if (!statistic.empty() && statistic != kCompared) continue;
        seconds_[run.run_name.function_name + "#" + statistic] = perIteration(run);
        addRatios(run);
        // With repetitions only the minima go into the summary; a later entry of a name replaces it.
        const std::string name = run.run_name.function_name;
        // With three repetitions the single runs are not added, because their repetition count
        // exceeds 1; the "min" aggregate that follows is.
        std::erase_if(summary_, [&](const Run& kept) { return kept.run_name.function_name == name; });
        if (statistic == kCompared || run.repetitions <= 1) {
            summary_.push_back(run);
            // One statistic holds for all tables: the last run kept decides which keys Finalize
            // reads.
            summaryStatistic_ = statistic;
        }
    }
    ConsoleReporter::ReportRuns(decorated);
}

// Markdown tables: the end-to-end runs with their stages and limit, the interleaved splits, the shapes
// (separately and interleaved with their plain loops).
void BenchReporter::Finalize() {
    std::ostream& out = GetOutputStream();
    // Indexing inserts 0 for an unknown name, so a stage that did not run is shown as "0 us".
    const auto time = [&](const std::string& name) { return seconds_[name + "#" + summaryStatistic_]; };
    out << "\n| size | method | end-to-end | cache | implication | limit | end-to-end / limit | fixed share "
           "| allocations per call | page faults per call |\n|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Run& run : summary_) {
        const std::vector<std::string> parts = partsOf(run.run_name.function_name);
        if (parts.size() != 3 || parts[0] != "endToEnd") continue;
        char ratios[96];
        std::snprintf(ratios, sizeof ratios, "%.2f | %.1f%% | %.0f | %.1f", counter(run, "vsLimit"),
                      100.0 * counter(run, "fixedShare"), counter(run, "allocations"), counter(run, "faults"));
        out << "| " << parts[1] << " | " << parts[2] << " | " << timeText(perIteration(run)) << " | "
            << timeText(time("cache/" + parts[1])) << " | "
            << timeText(time("implication/" + parts[1] + "/" + parts[2])) << " | "
            << timeText(time("limit/" + parts[1])) << " | " << ratios << " |\n";
    }
    out << "\n| size | method | end-to-end | cache | implication | fixed share |\n|---|---|---|---|---|---|\n";
    for (const Run& run : summary_) {
        const std::vector<std::string> parts = partsOf(run.run_name.function_name);
        if (parts.size() != 3 || parts[0] != "split") continue;
        // All three times come from the counters of the same run, not from seconds_, so this share
        // compares times measured side by side.
        const double endToEnd = counter(run, "endToEnd");
        const double cache = counter(run, "cache");
        const double implication = counter(run, "implication");
        char share[32];
        std::snprintf(share, sizeof share, "%.1f%%",
                      endToEnd > 0.0 ? 100.0 * (endToEnd - cache - implication) / endToEnd : 0.0);
        out << "| " << parts[1] << " | " << parts[2] << " | " << timeText(endToEnd) << " | " << timeText(cache) << " | "
            << timeText(implication) << " | " << share << " |\n";
    }
    out << "\n| shape | module | plain loop | module / plain loop | interleaved: module | plain loop | "
           "module / plain loop |\n|---|---|---|---|---|---|---|\n";
    // The pointers refer to elements of summary_, which must not change while the table is
    // written.
    std::map<std::string, const Run*> pairs;
    for (const Run& run : summary_) {
        const std::vector<std::string> parts = partsOf(run.run_name.function_name);
        if (parts.size() == 2 && parts[0] == "shapePair") pairs[parts[1]] = &run;
    }
    for (const Run& run : summary_) {
        const std::vector<std::string> parts = partsOf(run.run_name.function_name);
        if (parts.size() != 2 || parts[0] != "shape") continue;
        const Run* pair = pairs.count(parts[1]) != 0 ? pairs[parts[1]] : nullptr;
        const double module = pair != nullptr ? counter(*pair, "module") : 0.0;
        const double plain = pair != nullptr ? counter(*pair, "reference") : 0.0;
        char ratios[64];
        std::snprintf(ratios, sizeof ratios, "%.2f | %s | %s | %.2f", counter(run, "vsReference"),
                      timeText(module).c_str(), timeText(plain).c_str(), plain > 0.0 ? module / plain : 0.0);
        out << "| " << parts[1] << " | " << timeText(perIteration(run)) << " | "
            << timeText(time("reference/" + parts[1])) << " | " << ratios << " |\n";
    }
    ConsoleReporter::Finalize();
}

}  // namespace bench
