// The console report with the ratios between benchmarks of one run added as counters, and a summary table.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The statistic "min" of repetitions, which the ratios use: ComputeStatistics("min", fastest).
double fastest(const std::vector<double>& values);
// The middle of the values (the upper one of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);
// The seconds from start to now on the steady clock.
double secondsSince(std::chrono::steady_clock::time_point start);

// Benchmarks are named kind/size[/method] ("endToEnd/large/min", "cache/large", "limit/large",
// "split/large/min") and shape/name, reference/name or shapePair/name; each end-to-end and shape run comes
// after the runs it is compared with.
class BenchReporter : public benchmark::ConsoleReporter {
public:
    BenchReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    void addRatios(Run& run) const;
    std::map<std::string, double> seconds_;  // per iteration, by name and statistic
    std::vector<Run> summary_;               // the runs the tables show: single runs, or the minima of repetitions
    std::string summaryStatistic_;           // "" or "min"
};

}  // namespace bench
