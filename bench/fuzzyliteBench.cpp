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

constexpr const char* kSystems[] = {"tipper", "controller49"};
constexpr int32_t kSamples[] = {101, 1001};
constexpr size_t kCases = 1024;

// kCases crisp cases spread over the inputs' ranges by a golden-ratio sequence per input, so that every
// run evaluates the same cases and each case fires a different mix of rules.
std::vector<std::vector<float>> benchCases(const SystemSpec& system) {
    std::vector<std::vector<float>> cases(kCases);
    for (size_t c = 0; c < kCases; ++c)
        for (size_t i = 0; i < system.inputs.size(); ++i) {
            const double step = 0.6180339887498949 * static_cast<double>(i + 1);
            const double fraction = std::fmod(static_cast<double>(c) * step, 1.0);
            const auto& input = system.inputs[i];
            cases[c].push_back(input.low + static_cast<float>(fraction) * (input.high - input.low));
        }
    return cases;
}

struct Bench {
    fuzzylite_peer::PeerSystem peer;
    std::vector<std::vector<float>> cases;
};

std::shared_ptr<Bench> benchOf(const std::string& path, int32_t samples) {
    SystemSpec system = korvan::frontend::readSystemFile(path);
    system.numSamples = samples;
    auto bench = std::make_shared<Bench>();
    bench->cases = benchCases(system);
    bench->peer = fuzzylite_peer::buildPeer(system);
    return bench;
}

void setInputs(const Bench& bench, size_t c) {
    for (size_t i = 0; i < bench.cases[c].size(); ++i)
        bench.peer.engine->getInputVariable(i)->setValue(bench.cases[c][i]);
}

void process(benchmark::State& state, const Bench& bench) {
    size_t c = 0;
    for (auto _ : state) {
        setInputs(bench, c);
        bench.peer.engine->process();
        benchmark::DoNotOptimize(bench.peer.engine->getOutputVariable(0)->getValue());
        c = (c + 1) % kCases;
    }
    state.SetItemsProcessed(state.iterations());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Engine::process's steps in its order: clear the outputs' sets, activate the rules, defuzzify.
void split(benchmark::State& state, const Bench& bench) {
    fl::Engine& engine = *bench.peer.engine;
    std::vector<double> rules;
    std::vector<double> defuzzify;
    size_t c = 0;
    for (auto _ : state) {
        setInputs(bench, c);
        for (size_t o = 0; o < engine.numberOfOutputVariables(); ++o)
            engine.getOutputVariable(o)->fuzzyOutput()->clear();
        const auto start = std::chrono::steady_clock::now();
        bench.peer.rules->activate();
        rules.push_back(secondsSince(start));
        const auto middle = std::chrono::steady_clock::now();
        for (size_t o = 0; o < engine.numberOfOutputVariables(); ++o) engine.getOutputVariable(o)->defuzzify();
        defuzzify.push_back(secondsSince(middle));
        benchmark::DoNotOptimize(engine.getOutputVariable(0)->getValue());
        c = (c + 1) % kCases;
    }
    state.counters["rules"] = median(rules);
    state.counters["defuzzify"] = median(defuzzify);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

void registerFuzzyliteBenchmarks(const std::string& systemsDir) {
    for (const char* system : kSystems)
        for (int32_t samples : kSamples) {
            const std::shared_ptr<Bench> bench = benchOf(systemsDir + "/" + system + ".json", samples);
            const std::string suffix = std::string(system) + "/" + std::to_string(samples);
            benchmark::RegisterBenchmark(("fuzzylite/" + suffix).c_str(),
                                         [bench](benchmark::State& state) { process(state, *bench); });
            benchmark::RegisterBenchmark(("fuzzyliteSplit/" + suffix).c_str(),
                                         [bench](benchmark::State& state) { split(state, *bench); });
        }
}

}  // namespace bench
