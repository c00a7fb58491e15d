/*
 * Times three ways of doing one job, one after the other in each iteration: the module call, a
 * plain loop in float, and fuzzylite in double. versusOf builds the system, its host inputs, the
 * fuzzylite terms and the result buffers once, and run then reuses them. Both hand-driven versions
 * first fill a cache with one row of samples per output function, then walk the rules' columns
 * through forEachColumn, so they share the layout and differ only in the arithmetic passed in.
 */
#include "versusBench.h"

#include <benchmark/benchmark.h>
#include <korvan/host.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "benchReporter.h"
#include "shapeReference.h"
#include "support/benchSystems.h"
#include "support/fuzzylitePeer.h"

namespace bench {

namespace {

using testing_support::FisSpec;

// One benchmark system with what each of the three needs, built once.
struct Versus {
    // Everything else here is derived from spec, so changing it later would leave the inputs,
    // terms and buffer sizes out of step.
    FisSpec spec;
    std::vector<korvan::Value> inputs;
    std::vector<std::unique_ptr<fl::Term>> terms;  // fuzzylite's, output-major like the cache rows
    std::vector<float> cache;                      // plain loop: one row of samples per output function
    std::vector<float> out;                        // plain loop: samples x (outputs x rules)
    std::vector<double> peerCache;
    std::vector<double> peerOut;
};

// Taken from output 0 and used for all outputs: there must be at least one, and each must have
// this many sample points, because rows and columns are laid out with this one stride.
int32_t samplesOf(const FisSpec& spec) { return static_cast<int32_t>(spec.samplePoints[0].size()); }

// Function k of output o's row of the caches.
size_t rowOf(const FisSpec& spec, size_t o, size_t k) {
    // The functions of earlier outputs come first. With 3 functions on output 0 and 2 on output 1,
    // function 1 of output 1 is row 3 + 1 = 4.
    size_t row = k;
    for (size_t before = 0; before < o; ++before) row += spec.outputMFs[before].size();
    return row;
}

// Rule r's output set for output o: its cache row and whether it is complemented.
struct RuleSet {
    size_t row;
    bool complemented;
};

// The consequents are stored column-major, rules by outputs, as 1-based function numbers whose
// sign marks the complement. With 4 rules, rule 2 of output 1 is element 2 + 1 * 4 = 6; a value of
// -2 there means function 1 of that output, complemented. The magnitude must be at least 1, since
// 0 would wrap in the subtraction.
RuleSet ruleSet(const FisSpec& spec, size_t o, size_t r) {
    const float c = spec.consequent[r + o * static_cast<size_t>(spec.numRules)];
    return RuleSet{rowOf(spec, o, static_cast<size_t>(std::abs(c)) - 1), c < 0.0f};
}

// 1 - v where that is above 0, else 0: a complemented consequent's set.
template <typename T>
T complement(T v) {
    // The difference comes first because std::max returns its first argument when the comparison
    // is false, so a NaN stays NaN instead of turning into 0.
    return std::max(T{1} - v, T{0});
}

// Every rule's column for every output, in the result's order: column(target, its function's cached
// samples, whether complemented, the rule's strength, the sample count).
template <typename T, typename Column>
void forEachColumn(const FisSpec& spec, const std::vector<T>& cache, std::vector<T>& out, Column column) {
    const auto samples = static_cast<size_t>(samplesOf(spec));
    // Advances by one column per rule and is not reset between outputs, so rule r of output o is
    // column o * numRules + r. With 3 samples and 4 rules, rule 2 of output 1 is column 6 and
    // starts at element 18. The vector must already be large enough.
    T* target = out.data();
    for (size_t o = 0; o < spec.outputMFs.size(); ++o)
        for (size_t r = 0; r < static_cast<size_t>(spec.numRules); ++r, target += samples) {
            const RuleSet set = ruleSet(spec, o, r);
            column(target, cache.data() + set.row * samples, set.complemented, T(spec.firingStrengths[r]), samples);
        }
}

// The arithmetic of the call, written plainly: the shapes' loops into the cache, then the columns.
void plainLoop(Versus& v, bool product) {
    const FisSpec& spec = v.spec;
    const int32_t n = samplesOf(spec);
    for (size_t o = 0; o < spec.outputMFs.size(); ++o)
        for (size_t k = 0; k < spec.outputMFs[o].size(); ++k) {
            const testing_support::MFSpec& mf = spec.outputMFs[o][k];
            // Each shape writes its n samples straight into its own cache row, and all rows must
            // be filled before the columns below read them.
            referenceShape(mf.type)(spec.samplePoints[o].data(), mf.params.data(),
                                    v.cache.data() + rowOf(spec, o, k) * static_cast<size_t>(n), n);
        }
    forEachColumn(spec, v.cache, v.out,
                  [product](float* column, const float* values, bool complemented, float w, size_t samples) {
                      for (size_t s = 0; s < samples; ++s) {
                          // The cache keeps the uncomplemented values, because several rules may
                          // use the same function with different signs.
                          const float x = complemented ? complement(values[s]) : values[s];
                          column[s] = product ? x * w : std::min(x, w);
                      }
                  });
}

// The same job through fuzzylite: each term evaluated once per sample point, each column through its norm.
void fuzzyliteJob(Versus& v, const fl::TNorm& norm) {
    const FisSpec& spec = v.spec;
    const auto samples = static_cast<size_t>(samplesOf(spec));
    for (size_t o = 0; o < spec.outputMFs.size(); ++o)
        for (size_t k = 0; k < spec.outputMFs[o].size(); ++k) {
            // The same number indexes both the cache row and v.terms, which relies on versusOf
            // pushing the terms in rowOf's order.
            const size_t row = rowOf(spec, o, k);
            for (size_t s = 0; s < samples; ++s)
                v.peerCache[row * samples + s] = v.terms[row]->membership(spec.samplePoints[o][s]);
        }
    forEachColumn(spec, v.peerCache, v.peerOut,
                  [&norm](double* column, const double* values, bool complemented, double w, size_t count) {
                      for (size_t s = 0; s < count; ++s)
                          column[s] = norm.compute(w, complemented ? complement(values[s]) : values[s]);
                  });
}

std::shared_ptr<Versus> versusOf(const testing_support::SystemSize& size, const char* method) {
    auto v = std::make_shared<Versus>();
    v->spec = testing_support::benchSystem(size, method, testing_support::kSystemSeed);
    v->inputs = testing_support::buildInputs(v->spec);
    size_t functions = 0;
    for (const auto& mfs : v->spec.outputMFs)
        for (const testing_support::MFSpec& mf : mfs) {
            // Visiting output by output and function by function gives each term the index that
            // rowOf computes. The running count also serves as the term's distinct name.
            v->terms.push_back(fuzzylite_peer::peerTerm({"", mf.type, mf.params}, std::to_string(functions)));
            ++functions;
        }
    const auto samples = static_cast<size_t>(samplesOf(v->spec));
    const size_t columns = v->spec.outputMFs.size() * static_cast<size_t>(v->spec.numRules);
    // Sized here, outside the timed loop, so neither the plain loop nor the fuzzylite job has to
    // allocate its buffers while being measured. Two outputs with 10 rules need 20 columns of
    // samples.
    v->cache.resize(functions * samples);
    v->out.resize(columns * samples);
    v->peerCache.resize(functions * samples);
    v->peerOut.resize(columns * samples);
    return v;
}

void run(benchmark::State& state, korvan::LoadedModule& module, Versus& v, bool product) {
    std::vector<HostArray> handles;
    for (const korvan::Value& input : v.inputs) handles.push_back(input.get());
    const fl::Minimum minimum;
    const fl::AlgebraicProduct algebraicProduct;
    // The cast gives both branches the common type const fl::TNorm&, so the reference binds to one
    // of the two local norms without a copy; both outlive the loop.
    const fl::TNorm& norm = product ? static_cast<const fl::TNorm&>(algebraicProduct) : minimum;
    std::vector<double> ours, plain, peer, oursOverPlain, oursOverPeer;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            // Scoped so that the outputs are freed before secondsSince reads the clock.
            korvan::CallResult result = korvan::callModule(module, 1, handles);
            benchmark::DoNotOptimize(result.outputs.data());
        }
        const double call = secondsSince(start);
        const auto plainStart = std::chrono::steady_clock::now();
        plainLoop(v, product);
        // Nothing else reads the buffer, so these two calls keep the compiler from discarding the
        // loop's stores.
        benchmark::DoNotOptimize(v.out.data());
        benchmark::ClobberMemory();
        const double loop = secondsSince(plainStart);
        const auto peerStart = std::chrono::steady_clock::now();
        fuzzyliteJob(v, norm);
        benchmark::DoNotOptimize(v.peerOut.data());
        benchmark::ClobberMemory();
        const double fuzzylite = secondsSince(peerStart);
        ours.push_back(call);
        plain.push_back(loop);
        peer.push_back(fuzzylite);
        // Dividing within the iteration cancels a slowdown that hits both parts: 2 against 1 and 4
        // against 2 both give 2.
        oursOverPlain.push_back(call / loop);
        oursOverPeer.push_back(call / fuzzylite);
    }
    state.counters["ours"] = median(ours);
    state.counters["plain"] = median(plain);
    state.counters["fuzzylite"] = median(peer);
    state.counters["oursOverPlain"] = median(oursOverPlain);
    state.counters["oursOverFuzzylite"] = median(oursOverPeer);
}

}  // namespace

void registerVersusBenchmarks(const std::string& modulePath) {
    const std::shared_ptr<korvan::LoadedModule> module = korvan::loadModule(modulePath);
    for (const testing_support::SystemSize& size : testing_support::kSizes)
        for (const char* method : {"min", "prod"}) {
            const std::shared_ptr<Versus> v = versusOf(size, method);
            // Converted to std::string so that the text is compared, not the pointers.
            const bool product = std::string(method) == "prod";
            benchmark::RegisterBenchmark(
                ("versus/" + std::string(size.name) + "/" + method).c_str(),
                [module, v, product](benchmark::State& state) { run(state, *module, *v, product); })
                ->Unit(benchmark::kMicrosecond);
        }
}

}  // namespace bench
