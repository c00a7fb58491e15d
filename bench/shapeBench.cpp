#include "shapeBench.h"

#include <benchmark/benchmark.h>
#include <korvan/host.hpp>

#include <algorithm>
#include <bit>
#include <chrono>
#include <map>
#include <vector>

#include "benchReporter.h"
#include "benchSystems.h"
#include "membership/shapes.h"
#include "shapeReference.h"

namespace bench {

namespace {

// Enough points that the per-call validation and sizing weigh little beside the per-sample work.
constexpr int32_t kSamples = 10001;
constexpr uint32_t kSeed = 7u;

using Row = DynamicArray<float>;
// A shape as the dispatcher calls it; psigmf also takes the caller's temporary row.
using ModuleShape = void (*)(const StackFrame*, const Row* x, const Row* params, Row* y, Row* temporary);

ModuleShape moduleShape(const std::string& name) {
    static const std::map<std::string, ModuleShape> shapes = {
        {"trimf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { trimf(f, x, p, y); }},
        {"trapmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { trapmf(f, x, p, y); }},
        {"gaussmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { gaussmf(f, x, p, y); }},
        {"gbellmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { gbellmf(f, x, p, y); }},
        {"sigmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { sigmf(f, x, p, y); }},
        {"smf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { smf(f, x, p, y); }},
        {"zmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { zmf(f, x, p, y); }},
        {"linsmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { linsmf(f, x, p, y); }},
        {"linzmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { linzmf(f, x, p, y); }},
        {"gauss2mf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { gauss2mf(f, x, p, y); }},
        {"dsigmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { dsigmf(f, x, p, y); }},
        {"psigmf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row* t) { psigmf(f, x, p, y, t); }},
        {"pimf", [](const StackFrame* f, const Row* x, const Row* p, Row* y, Row*) { pimf(f, x, p, y); }},
    };
    return shapes.at(name);
}

Row* rowOf(const StackFrame* f, const std::vector<float>& values) {
    Row* row = nullptr;
    initArray(f, &row, 2, nullptr, true);
    resize2D(f, row, 1, static_cast<int32_t>(values.size()), nullptr);
    std::copy(values.begin(), values.end(), row->data);
    return row;
}

bool sameBits(const float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
    return true;
}

void benchReference(benchmark::State& state, const std::string& name) {
    const std::vector<float> x = samplePoints(kSamples);
    const std::vector<float> p = shapeParameters(name, kSeed);
    std::vector<float> y(x.size());
    const ReferenceShape shape = referenceShape(name);
    for (auto _ : state) {
        shape(x.data(), p.data(), y.data(), kSamples);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// Runs `loop` with the module's shape ready on the same points and parameters as the reference loop,
// after checking that it gives the reference loop's bits. `evaluate()` evaluates it once.
template <typename Loop>
void withModuleShape(benchmark::State& state, const std::string& name, Loop loop) {
    const ModuleShape shape = moduleShape(name);
    const std::vector<float> p = shapeParameters(name, kSeed);
    std::vector<float> expected(kSamples);
    referenceShape(name)(samplePoints(kSamples).data(), p.data(), expected.data(), kSamples);
    korvan::runInContext([&](const StackFrame* f) {
        heapRefEnter(f);
        Row* x = rowOf(f, samplePoints(kSamples));
        Row* params = rowOf(f, p);
        Row* y = rowOf(f, {});
        Row* temporary = rowOf(f, {});
        const auto evaluate = [&] {
            shape(f, x, params, y, temporary);
            benchmark::DoNotOptimize(y->data);
            benchmark::ClobberMemory();
        };
        evaluate();
        if (!sameBits(y->data, expected.data(), kSamples)) state.SkipWithError("differs from the plain loop");
        loop(evaluate);
        freeArray(f, &temporary);
        freeArray(f, &y);
        freeArray(f, &params);
        freeArray(f, &x);
        heapRefLeave(f);
    });
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void benchShape(benchmark::State& state, const std::string& name) {
    withModuleShape(state, name, [&](const auto& evaluate) {
        for (auto _ : state) evaluate();
    });
}

// The module's shape and the reference loop in turn in every iteration, so that the machine's other work
// disturbs both alike; the counters are the medians over the iterations.
void benchShapePair(benchmark::State& state, const std::string& name) {
    const std::vector<float> x = samplePoints(kSamples);
    const std::vector<float> p = shapeParameters(name, kSeed);
    std::vector<float> y(x.size());
    const ReferenceShape reference = referenceShape(name);
    withModuleShape(state, name, [&](const auto& evaluate) {
        std::vector<double> module, plain;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            evaluate();
            const auto evaluated = std::chrono::steady_clock::now();
            reference(x.data(), p.data(), y.data(), kSamples);
            benchmark::DoNotOptimize(y.data());
            benchmark::ClobberMemory();
            const auto referenced = std::chrono::steady_clock::now();
            module.push_back(std::chrono::duration<double>(evaluated - start).count());
            plain.push_back(std::chrono::duration<double>(referenced - evaluated).count());
        }
        state.counters["module"] = median(module);
        state.counters["reference"] = median(plain);
        if (!plain.empty()) state.counters["vsReference"] = median(module) / median(plain);
    });
}

}  // namespace

void registerShapeBenchmarks() {
    for (const std::string& name : kShapeNames) {
        benchmark::RegisterBenchmark(("reference/" + name).c_str(), benchReference, name)
            ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("shape/" + name).c_str(), benchShape, name)
            ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("shapePair/" + name).c_str(), benchShapePair, name)
            ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
    }
}

}  // namespace bench
