/*
 * Runs fuzzylite's engine one case at a time, either as complete process() calls or with rule
 * activation and defuzzification timed apart. peerBench reads a system, sets its sample count, and
 * derives the cases and the engine from it. Inputs and outputs are state inside the engine, so
 * each evaluation first writes its inputs, and a PeerBench can serve only one evaluation at a
 * time.
 */
#include "fuzzyliteBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "benchReporter.h"
#include "support/fuzzylitePeer.h"

namespace bench {

namespace {

using korvan::frontend::SystemSpec;

// kPeerCases crisp cases spread over the inputs' ranges by a golden-ratio sequence per input, so that every
// run evaluates the same cases and each case fires a different mix of rules.
std::vector<std::vector<float>> benchCases(const SystemSpec& system) {
    std::vector<std::vector<float>> cases(kPeerCases);
    for (size_t c = 0; c < kPeerCases; ++c)
        for (size_t i = 0; i < system.inputs.size(); ++i) {
            // In case 1 the first input gets the fraction 0.618 and the second 1.236 mod 1 =
            // 0.236; on a range from 0 to 10 these are 6.18 and 2.36. Case 0 puts every input at
            // its low end.
            const double step = 0.6180339887498949 * static_cast<double>(i + 1);
            const double fraction = std::fmod(static_cast<double>(c) * step, 1.0);
            const auto& input = system.inputs[i];
            cases[c].push_back(input.low + static_cast<float>(fraction) * (input.high - input.low));
        }
    return cases;
}

// Relies on the engine's input variables having the same order as the system's inputs, since
// values are matched by index.
void setInputs(const PeerBench& bench, size_t c) {
    for (size_t i = 0; i < bench.cases[c].size(); ++i)
        bench.peer.engine->getInputVariable(i)->setValue(static_cast<double>(bench.cases[c][i]));
}

void process(benchmark::State& state, const PeerBench& bench) {
    size_t c = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(processPeerCase(bench, c));
        c = (c + 1) % kPeerCases;
    }
    state.SetItemsProcessed(state.iterations());
}

// Engine::process's steps in its order: clear the outputs' sets, activate the rules, defuzzify.
void split(benchmark::State& state, const PeerBench& bench) {
    fl::Engine& engine = *bench.peer.engine;
    std::vector<double> rules;
    std::vector<double> defuzzify;
    size_t c = 0;
    for (auto _ : state) {
        setInputs(bench, c);
        // Activation adds its terms to the output sets, so without clearing them the previous
        // case's terms would remain. Clearing and setting the inputs lie outside both measured
        // intervals.
        for (size_t o = 0; o < engine.numberOfOutputVariables(); ++o)
            engine.getOutputVariable(o)->fuzzyOutput()->clear();
        const auto start = std::chrono::steady_clock::now();
        bench.peer.rules->activate();
        rules.push_back(secondsSince(start));
        const auto middle = std::chrono::steady_clock::now();
        for (size_t o = 0; o < engine.numberOfOutputVariables(); ++o) engine.getOutputVariable(o)->defuzzify();
        defuzzify.push_back(secondsSince(middle));
        benchmark::DoNotOptimize(engine.getOutputVariable(0)->getValue());
        c = (c + 1) % kPeerCases;
    }
    state.counters["rules"] = median(rules);
    state.counters["defuzzify"] = median(defuzzify);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

std::shared_ptr<PeerBench> peerBench(const std::string& path, int32_t samples) {
    auto bench = std::make_shared<PeerBench>();
    bench->system = korvan::frontend::readSystemFile(path);
    // Replaces the file's sample count, and must come before buildPeer, which receives the system
    // with this count.
    bench->system.numSamples = samples;
    bench->cases = benchCases(bench->system);
    bench->peer = fuzzylite_peer::buildPeer(bench->system);
    return bench;
}

double processPeerCase(const PeerBench& bench, size_t c) {
    setInputs(bench, c);
    bench.peer.engine->process();
    return bench.peer.engine->getOutputVariable(0)->getValue();
}

void registerFuzzyliteBenchmarks(const std::string& systemsDir) {
    for (const char* system : kPeerSystems)
        for (int32_t samples : kPeerSamples) {
            // Both benchmarks share this one engine. That works because they run one after the
            // other and set all inputs before each evaluation.
            const std::shared_ptr<PeerBench> bench = peerBench(systemsDir + "/" + system + ".json", samples);
            const std::string suffix = std::string(system) + "/" + std::to_string(samples);
            benchmark::RegisterBenchmark(("fuzzylite/" + suffix).c_str(),
                                         [bench](benchmark::State& state) { process(state, *bench); });
            benchmark::RegisterBenchmark(("fuzzyliteSplit/" + suffix).c_str(),
                                         [bench](benchmark::State& state) { split(state, *bench); });
        }
}

}  // namespace bench
