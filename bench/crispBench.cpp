/*
 * Times crisp evaluation of whole systems: alone on all cases, in turn with fuzzylite, and stage
 * by stage. registerCrispBenchmarks loads the module once and builds one CrispBench for each
 * system and sample count, which the registered lambdas share and keep alive. The last two kinds
 * walk through the cases in blocks, record one figure per part and iteration, and report medians
 * as counters. Their ordinary benchmark time covers all parts of an iteration together, so the
 * counters are the figures to read.
 */
#include "crispBench.h"

#include <benchmark/benchmark.h>

#include <korvan/frontend/aggregation.h>
#include <korvan/frontend/crispEvaluation.h>
#include <korvan/frontend/defuzzification.h>
#include <korvan/frontend/ruleFiring.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "benchReporter.h"
#include "fuzzyliteBench.h"

namespace bench {

namespace {

using namespace korvan::frontend;

// Cases per block of the interleaved and staged benchmarks: kPeerCases / kBlock blocks taken in turn.
constexpr size_t kBlock = 128;

// crisp is built from peer->system after its sample count is set. The two are used together, so a
// change to the system needs a new crisp.
struct CrispBench {
    std::shared_ptr<PeerBench> peer;
    std::shared_ptr<korvan::LoadedModule> module;
    CrispSystem crisp;
};

// Block 3 holds cases 384 to 511. The block must be below kPeerCases / kBlock, here 8, or the
// iterators run past the cases. The callers copy the block before they start a clock.
std::vector<std::vector<float>> blockOf(const PeerBench& peer, size_t block) {
    const auto first = peer.cases.begin() + static_cast<std::ptrdiff_t>(block * kBlock);
    return {first, first + static_cast<std::ptrdiff_t>(kBlock)};
}

// Converting the values to cases is part of the measured work. The last case's first output is
// returned to give DoNotOptimize a result to hold on to, so there must be at least one case and
// one output.
double ourBlock(CrispBench& bench, const std::vector<std::vector<float>>& values) {
    std::vector<CrispCase> cases = crispCases(values);
    evaluateCrispCases(*bench.module, bench.peer->system, cases);
    return static_cast<double>(cases.back().outputs[0]);
}

void crisp(benchmark::State& state, CrispBench& bench) {
    for (auto _ : state) benchmark::DoNotOptimize(ourBlock(bench, bench.peer->cases));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPeerCases));
}

void versus(benchmark::State& state, CrispBench& bench) {
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    size_t block = 0;
    for (auto _ : state) {
        const std::vector<std::vector<float>> values = blockOf(*bench.peer, block);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ourBlock(bench, values));
        // Divided by the block size to give the time per case: 256 us for a block is 2 us per
        // case.
        ours.push_back(secondsSince(start) / kBlock);
        const auto middle = std::chrono::steady_clock::now();
        for (size_t c = 0; c < kBlock; ++c) benchmark::DoNotOptimize(processPeerCase(*bench.peer, block * kBlock + c));
        theirs.push_back(secondsSince(middle) / kBlock);
        // The ratio is taken within the iteration, where both sides met similar conditions. The
        // median of these ratios is generally not the quotient of the two medians.
        ratios.push_back(ours.back() / theirs.back());
        block = (block + 1) % (kPeerCases / kBlock);
    }
    state.counters["ours"] = median(ours);
    state.counters["fuzzylite"] = median(theirs);
    state.counters["oursOverFuzzylite"] = median(ratios);
    // Every case of the block is evaluated twice, once by each side.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * kBlock));
}

// The order must match kStageNames, and kStages must stay last because it serves as the number of
// stages.
enum Stage { Fuzzify, Fire, Imply, Aggregate, Defuzzify, kStages };
constexpr const char* kStageNames[kStages] = {"fuzzify", "fire", "imply", "aggregate", "defuzzify"};

// The stages of evaluateFuzzifiedCase for case c of the block, each timed; the warnings are left out.
void stagedCase(CrispBench& bench, const Fuzzified& grades, size_t c, std::array<double, kStages>& seconds) {
    // Adds to the seconds of the earlier cases, so the caller starts each block with zeros. The
    // order is fixed by the data: the strengths go into implied before evaluateCase receives it,
    // and aggregate then works on the same object.
    const SystemSpec& system = bench.peer->system;
    CaseResult implied;
    auto start = std::chrono::steady_clock::now();
    implied.strengths = fireRules(system, bench.crisp.methods, grades, c);
    seconds[Fire] += secondsSince(start);
    start = std::chrono::steady_clock::now();
    evaluateCase(*bench.module, system, bench.crisp.inputs, implied);
    seconds[Imply] += secondsSince(start);
    for (size_t o = 0; o < system.outputs.size(); ++o) {
        start = std::chrono::steady_clock::now();
        const std::vector<float> aggregated = aggregate(system, bench.crisp.methods.aggregation, implied, o);
        seconds[Aggregate] += secondsSince(start);
        start = std::chrono::steady_clock::now();
        // The total is computed inside the defuzzify time. An aggregated set with total 0 is not
        // defuzzified, but its check still counts.
        if (setTotal(aggregated) != 0.0)
            benchmark::DoNotOptimize(defuzzify(bench.crisp.methods.defuzzification, bench.crisp.points[o], aggregated));
        seconds[Defuzzify] += secondsSince(start);
    }
}

// Each stage's share is of the whole evaluation of the same block (evaluateCrispCases, timed in the same
// iteration); "other" is what the stages leave: the warnings, and keeping every case's implied sets.
void stages(benchmark::State& state, CrispBench& bench) {
    std::array<std::vector<double>, kStages> perCase;
    std::vector<double> whole;
    size_t block = 0;
    for (auto _ : state) {
        const std::vector<std::vector<float>> values = blockOf(*bench.peer, block);
        std::array<double, kStages> seconds{};
        const auto start = std::chrono::steady_clock::now();
        const Fuzzified grades = fuzzify(*bench.module, bench.peer->system, values);
        // Assigned, not added, because fuzzification handles the whole block in one call; the
        // other stages add up case by case.
        seconds[Fuzzify] = secondsSince(start);
        for (size_t c = 0; c < kBlock; ++c) stagedCase(bench, grades, c, seconds);
        for (size_t s = 0; s < kStages; ++s) perCase[s].push_back(seconds[s] / kBlock);
        const auto wholeStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ourBlock(bench, values));
        whole.push_back(secondsSince(wholeStart) / kBlock);
        block = (block + 1) % (kPeerCases / kBlock);
    }
    const double total = median(whole);
    // Starts at the whole and loses each stage's share: shares of 0.1, 0.2, 0.4, 0.15 and 0.1
    // leave 0.05. The stages and the whole are timed in separate passes, so the rest can come out
    // slightly negative.
    double other = 1.0;
    for (size_t s = 0; s < kStages; ++s) {
        const double stage = median(perCase[s]);
        state.counters[kStageNames[s]] = stage;
        state.counters[std::string(kStageNames[s]) + "Share"] = stage / total;
        other -= stage / total;
    }
    state.counters["whole"] = total;
    state.counters["otherShare"] = other;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * kBlock));
}

}  // namespace

void registerCrispBenchmarks(const std::string& systemsDir, const std::string& modulePath) {
    const std::shared_ptr<korvan::LoadedModule> module = korvan::loadModule(modulePath);
    for (const char* system : kPeerSystems)
        for (int32_t samples : kPeerSamples) {
            // The lambdas capture this pointer by value, so the data outlives this function and
            // lasts until the benchmarks have run.
            auto bench = std::make_shared<CrispBench>();
            bench->peer = peerBench(systemsDir + "/" + system + ".json", samples);
            bench->module = module;
            bench->crisp = crispSystem(bench->peer->system);
            const std::string suffix = std::string(system) + "/" + std::to_string(samples);
            benchmark::RegisterBenchmark(("crisp/" + suffix).c_str(),
                                         [bench](benchmark::State& state) { crisp(state, *bench); });
            benchmark::RegisterBenchmark(("crispVsFuzzylite/" + suffix).c_str(),
                                         [bench](benchmark::State& state) { versus(state, *bench); });
            benchmark::RegisterBenchmark(("crispStages/" + suffix).c_str(),
                                         [bench](benchmark::State& state) { stages(state, *bench); });
        }
}

}  // namespace bench
