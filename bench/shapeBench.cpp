/*
 * Times the module's evaluation of each catalogue shape beside a plain loop on the same points and
 * parameters. withModuleShape builds the module's arrays, compares one evaluation with the
 * reference, hands an evaluate closure to the caller's timing loop and frees the arrays
 * afterwards. benchShape times only the module in that loop, while benchShapePair alternates it
 * with the reference. Each reference is registered before its shape, because the reporter forms
 * the ratio when the shape's run arrives.
 */
#include "shapeBench.h"

#include <benchmark/benchmark.h>
#include <korvan/host.hpp>

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "benchReporter.h"
#include "membership/evaluateCommonMembershipFcn.h"
#include "membership/shapeCatalogue.h"
#include "shapeReference.h"
#include "support/benchSystems.h"
#include "support/bits.h"

namespace bench {

namespace {

using testing_support::samplePoints;
using testing_support::shapeParameters;

// Enough points that the per-call validation and sizing weigh little beside the per-sample work.
constexpr int32_t kSamples = 10001;
// One seed for all the benchmarks, so that each of them asks for the same parameters of a shape.
constexpr uint32_t kSeed = 7u;

using Row = DynamicArray<float>;

// Builds a 1 by n array that the caller must release with freeArray. The resize has to come before
// the copy, which writes straight into data; an empty vector gives a 1 by 0 array.
template <typename T>
DynamicArray<T>* rowOf(const StackFrame* f, const std::vector<T>& values) {
    DynamicArray<T>* row = nullptr;
    initArray(f, &row, 2, nullptr, true);
    resize2D(f, row, 1, static_cast<int32_t>(values.size()), nullptr);
    std::copy(values.begin(), values.end(), row->data);
    return row;
}

void benchReference(benchmark::State& state, const std::string& name) {
    const std::vector<float> x = samplePoints(kSamples);
    const std::vector<float> p = shapeParameters(name, kSeed);
    std::vector<float> y(x.size());
    const ReferenceShape shape = referenceShape(name);
    for (auto _ : state) {
        shape(x.data(), p.data(), y.data(), kSamples);
        // Together with ClobberMemory this makes the written values count as used; otherwise the
        // compiler could drop the loop's work.
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// Runs `loop` with the module's evaluation of the shape by its name (as the output cache makes it) ready on
// the same points and parameters as the reference loop, after checking that it gives the reference loop's
// bits. `evaluate()` evaluates it once.
template <typename Loop>
void withModuleShape(benchmark::State& state, const std::string& name, Loop loop) {
    const std::vector<float> p = shapeParameters(name, kSeed);
    std::vector<float> expected(kSamples);
    referenceShape(name)(samplePoints(kSamples).data(), p.data(), expected.data(), kSamples);
    korvan::runInContext([&](const StackFrame* f) {
        heapRefEnter(f);
        DynamicArray<uint8_t>* type = rowOf(f, std::vector<uint8_t>(name.begin(), name.end()));
        Row* x = rowOf(f, samplePoints(kSamples));
        Row* params = rowOf(f, p);
        // Starts empty and must have kSamples values after the first evaluation, since the check
        // below reads that many.
        Row* y = rowOf(f, std::vector<float>{});
        const auto evaluate = [&] {
            evaluateCommonMembershipFcn(f, type, x, params, y);
            benchmark::DoNotOptimize(y->data);
            benchmark::ClobberMemory();
        };
        // Untimed: it provides the values for the check and keeps the growth of y from empty out
        // of the measurement.
        evaluate();
        // Comparing bits makes even a difference in the last place fail. The loop is still called
        // after an error, but the state then yields no iterations, and the arrays are freed as
        // usual.
        if (testing_support::bitsOf(std::span<const float>(y->data, kSamples)) != testing_support::bitsOf(expected))
            state.SkipWithError("differs from the plain loop");
        loop(evaluate);
        freeArray(f, &y);
        freeArray(f, &params);
        freeArray(f, &x);
        freeArray(f, &type);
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
            // Kept inside the reference's interval because evaluate() contains the same two calls,
            // so both sides bear the same overhead.
            benchmark::DoNotOptimize(y.data());
            benchmark::ClobberMemory();
            const auto referenced = std::chrono::steady_clock::now();
            module.push_back(std::chrono::duration<double>(evaluated - start).count());
            plain.push_back(std::chrono::duration<double>(referenced - evaluated).count());
        }
        state.counters["module"] = median(module);
        state.counters["reference"] = median(plain);
        // After a failed check no iteration ran and both medians are 0, so the test avoids
        // dividing 0 by 0.
        if (!plain.empty()) state.counters["vsReference"] = median(module) / median(plain);
    });
}

}  // namespace

void registerShapeBenchmarks() {
    for (const ShapeInfo& shape : kShapeCatalogue) {
        const std::string name(shape.name);
        // The name "min" must equal the statistic the reporter compares; aggregates under another
        // name would get no ratios.
        benchmark::RegisterBenchmark(("reference/" + name).c_str(), benchReference, name)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("shape/" + name).c_str(), benchShape, name)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("shapePair/" + name).c_str(), benchShapePair, name)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", fastest);
    }
}

}  // namespace bench
