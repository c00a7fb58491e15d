/*
 * Registers Google Benchmark cases that time the module's call, its two stages and a plain buffer
 * fill for each size in kSizes. Host inputs are built once per size and method, and the registered
 * lambdas hold them and the loaded module through shared pointers, because they run after
 * registration has returned. The stage cases import those inputs into module arrays inside a call
 * context, build the cache, and then apply the implication that reads it. The end-to-end cases
 * pass the same inputs to korvan::callModule instead. Allocations and page faults are tallied only
 * in loops that time one thing; the split loop reports medians.
 */
#include "systemBench.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <korvan/host.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "benchReporter.h"
#include "codegen/applyMamdaniImplicationMethod.h"
#include "codegen/outputMFCache.h"
#include "gateway/argumentLayer.h"
#include "gateway/importFisRecord.h"
#include "support/benchSystems.h"

namespace bench {

namespace {

using testing_support::benchSystem;
using testing_support::kSizes;
using testing_support::kSystemSeed;
using testing_support::SystemSize;

// The index into this array is the method number m used below: it selects System::inputs[m] and is
// what methodOf translates, so the orders must agree.
constexpr const char* kMethods[] = {"min", "prod"};

// A running total for the whole process since it started, so only the difference between two
// readings means anything.
int64_t minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Host allocations and page faults per iteration, counted over the measured loop.
struct Tally {
    // Both baselines are read when the Tally is constructed, so it has to be declared after the
    // set-up and directly before the measured loop.
    int64_t allocations = korvan::heapStats().allocations;
    int64_t faults = minorFaults();
    // Call it right after the loop, before any array is freed. kAvgIterations divides by the
    // iteration count: 3000 allocations over 1000 iterations are reported as 3.
    void report(benchmark::State& state) const {
        using benchmark::Counter;
        state.counters["allocations"] =
            Counter(static_cast<double>(korvan::heapStats().allocations - allocations), Counter::kAvgIterations);
        state.counters["faults"] = Counter(static_cast<double>(minorFaults() - faults), Counter::kAvgIterations);
    }
};

// The module's arrays of one call, imported from the host values the way the argument layer imports them.
struct StageArrays {
    // The pointers stay null until importStageArrays initialises them, and freeStageArrays must
    // run in the same context afterwards.
    FisRecord fis{};
    DynamicArray<float>* strengths = nullptr;
    DynamicArray<float>* points = nullptr;
    DynamicArray<float>* cache = nullptr;
    DynamicArray<float>* out = nullptr;
};

// The inputs are taken by position: 0 the strengths, 1 the fis struct, 2 the sample points. Each
// array or record is initialised before it is imported into. The cache and the result are only
// initialised here; buildCache and applyImplication fill them.
void importStageArrays(const StackFrame* f, const std::vector<korvan::Value>& inputs, StageArrays& a) {
    static constexpr int32_t bounds[2] = {-1, -1};
    static constexpr bool flags[2] = {true, true};
    static constexpr ValuePath strengthsPath{"antecedentOutputs", nullptr, false};
    static constexpr ValuePath fisPath{"fis", nullptr, false};
    static constexpr ValuePath pointsPath{"outputSamplePoints", nullptr, false};
    initArray(f, &a.strengths, 1, nullptr, true);
    importBorrowedSingle(f, inputs[0].get(), &strengthsPath, a.strengths, 1, bounds, flags);
    initFisRecord(f, &a.fis, nullptr);
    importFisRecord(f, aliasArray(inputs[1].get()), &fisPath, &a.fis);
    initArray(f, &a.points, 2, nullptr, true);
    importBorrowedSingle(f, inputs[2].get(), &pointsPath, a.points, 2, bounds, flags);
    initArray(f, &a.cache, 2, nullptr, true);
    initArray(f, &a.out, 2, nullptr, true);
}

// Releases in the reverse order of importStageArrays.
void freeStageArrays(const StackFrame* f, StageArrays& a) {
    freeArray(f, &a.out);
    freeArray(f, &a.cache);
    freeArray(f, &a.points);
    freeFisRecord(f, &a.fis);
    freeArray(f, &a.strengths);
}

// The first stage. It writes into the same a.cache on every call, and applyImplication reads that
// array, so it must have run once before any implication.
void buildCache(const StackFrame* f, StageArrays& a) {
    createMamdaniOutputMFCache(f, a.fis.outputMF, a.fis.numSamples, a.fis.numOutputs, a.fis.numOutputMFs,
                               a.fis.numCumOutputMFs, a.points, a.cache);
}

// Runs the stage loop inside a call context, on arrays imported from the system's host values.
template <typename Stage>
void inStageContext(benchmark::State& state, const std::vector<korvan::Value>& inputs, Stage stage) {
    // The catch sits outside runInContext, so an error raised by the import or by a stage leaves
    // the context first. SkipWithError then marks just this benchmark as failed and the remaining
    // ones still run.
    try {
        korvan::runInContext([&](const StackFrame* f) {
            // Entered before the arrays are created and left after they are freed, so the pair
            // encloses their whole life.
            heapRefEnter(f);
            StageArrays arrays;
            importStageArrays(f, inputs, arrays);
            stage(f, arrays);
            freeStageArrays(f, arrays);
            heapRefLeave(f);
        });
    } catch (const korvan::HostError& error) {
        state.SkipWithError(error.what());
    }
}

// Seconds per call of each part, and the share of the end-to-end time that is neither stage.
void reportSplit(benchmark::State& state, double endToEnd, double cache, double implication) {
    // The counters are in seconds whatever time unit the benchmark prints. With 10 s end to end, 4
    // s cache and 5 s implication the share is (10 - 4 - 5) / 10 = 0.1. The three values are
    // separate medians, so the share can fall below 0 when the stages together exceed the call. A
    // zero end-to-end time leaves the counter out rather than dividing by it.
    state.counters["endToEnd"] = endToEnd;
    state.counters["cache"] = cache;
    state.counters["implication"] = implication;
    if (endToEnd > 0.0) state.counters["fixedShare"] = (endToEnd - cache - implication) / endToEnd;
}

// Shared by all the benchmarks of one size and only read by them, so one case cannot change what
// another measures.
struct System {
    SystemSize size;
    std::vector<korvan::Value> inputs[2];  // per method
};

ImplicationMethod methodOf(int32_t m) { return m == 0 ? ImplicationMethod::Minimum : ImplicationMethod::Product; }

void registerSize(const std::shared_ptr<korvan::LoadedModule>& module, const std::shared_ptr<System>& system) {
    const std::string size = system->size.name;
    // The element count of the result, one column of samples per rule and output: 100 samples, 10
    // rules and 2 outputs give 2000. The first factor is widened so that the whole product is
    // computed in 64 bits.
    const int64_t elements = int64_t{system->size.samples} * system->size.rules * system->size.outputs;

    benchmark::RegisterBenchmark(("limit/" + size).c_str(),
                                 [elements](benchmark::State& state) {
                                     // Constructing the vector writes every element, so its pages
                                     // are already touched when the timed loop begins.
                                     std::vector<float> buffer(static_cast<size_t>(elements), 1.0f);
                                     float value = 0.0f;
                                     for (auto _ : state) {
                                         // The fill value changes each iteration, and the two
                                         // calls after it make the compiler treat the buffer as
                                         // read, so the stores cannot be dropped.
                                         std::fill(buffer.begin(), buffer.end(), value);
                                         benchmark::DoNotOptimize(buffer.data());
                                         benchmark::ClobberMemory();
                                         value += 1.0f;
                                     }
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", fastest);

    benchmark::RegisterBenchmark(("cache/" + size).c_str(),
                                 [system](benchmark::State& state) {
                                     // Building the cache takes no method, so the inputs of method
                                     // 0 serve for both.
                                     inStageContext(state, system->inputs[0], [&](const StackFrame* f, StageArrays& a) {
                                         Tally tally;
                                         for (auto _ : state) {
                                             buildCache(f, a);
                                             benchmark::DoNotOptimize(a.cache->data);
                                         }
                                         tally.report(state);
                                     });
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", fastest);

    for (int32_t m = 0; m < 2; ++m) {
        const std::string method = kMethods[m];
        benchmark::RegisterBenchmark(
            ("implication/" + size + "/" + method).c_str(),
            [system, m](benchmark::State& state) {
                inStageContext(state, system->inputs[m], [&](const StackFrame* f, StageArrays& a) {
                    // Built before the Tally starts, so neither the time nor the counters of this
                    // case include the cache.
                    buildCache(f, a);
                    Tally tally;
                    for (auto _ : state) {
                        applyImplication(f, methodOf(m), a.strengths, &a.fis, a.cache, a.out);
                        benchmark::DoNotOptimize(a.out->data);
                    }
                    tally.report(state);
                });
            })
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", fastest);

        // The three timed in turn in every iteration, so that the machine's other work disturbs them alike;
        // the counters are the medians over the iterations.
        benchmark::RegisterBenchmark(
            ("split/" + size + "/" + method).c_str(),
            [module, system, m](benchmark::State& state) {
                // The handles are borrowed from the values in system, which the lambda's shared
                // pointer keeps alive during the loop.
                std::vector<HostArray> handles;
                for (const korvan::Value& input : system->inputs[m]) handles.push_back(input.get());
                inStageContext(state, system->inputs[m], [&](const StackFrame* f, StageArrays& a) {
                    std::vector<double> endToEnd, cache, implication;
                    for (auto _ : state) {
                        const auto start = std::chrono::steady_clock::now();
                        {
                            // The inner scope destroys the result before the next clock reading,
                            // so freeing the outputs counts as part of the call.
                            korvan::CallResult result = korvan::callModule(*module, 1, handles);
                            benchmark::DoNotOptimize(result.outputs.data());
                        }
                        const auto called = std::chrono::steady_clock::now();
                        buildCache(f, a);
                        benchmark::DoNotOptimize(a.cache->data);
                        const auto cached = std::chrono::steady_clock::now();
                        applyImplication(f, methodOf(m), a.strengths, &a.fis, a.cache, a.out);
                        benchmark::DoNotOptimize(a.out->data);
                        const auto implied = std::chrono::steady_clock::now();
                        // Stored after the last clock reading, so growth of these vectors falls in
                        // none of the three durations.
                        endToEnd.push_back(std::chrono::duration<double>(called - start).count());
                        cache.push_back(std::chrono::duration<double>(cached - called).count());
                        implication.push_back(std::chrono::duration<double>(implied - cached).count());
                    }
                    reportSplit(state, median(endToEnd), median(cache), median(implication));
                });
            })
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", fastest);

        benchmark::RegisterBenchmark(("endToEnd/" + size + "/" + method).c_str(),
                                     [module, system, m](benchmark::State& state) {
                                         std::vector<HostArray> handles;
                                         for (const korvan::Value& input : system->inputs[m])
                                             handles.push_back(input.get());
                                         Tally tally;
                                         for (auto _ : state) {
                                             // The result dies at the end of each iteration, so
                                             // its release is inside both the timing and the
                                             // tally.
                                             korvan::CallResult result = korvan::callModule(*module, 1, handles);
                                             benchmark::DoNotOptimize(result.outputs.data());
                                         }
                                         tally.report(state);
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", fastest);
    }
}

}  // namespace

void registerSystemBenchmarks(const std::string& modulePath) {
    const std::shared_ptr<korvan::LoadedModule> module = korvan::loadModule(modulePath);
    for (const SystemSize& size : kSizes) {
        auto system = std::make_shared<System>();
        // The size has to be set before registerSize, which reads it at once for the names and the
        // element count.
        system->size = size;
        for (int32_t m = 0; m < 2; ++m)
            system->inputs[m] = testing_support::buildInputs(benchSystem(size, kMethods[m], kSystemSeed));
        registerSize(module, system);
    }
}

}  // namespace bench
