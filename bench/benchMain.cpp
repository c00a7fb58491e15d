// The benchmark program: whole systems through the module file and their stages, then the shapes.
// Usage: korvan_bench [MODULE] [benchmark options]; MODULE defaults to the module file of this build.
#include <benchmark/benchmark.h>

#include <string>

#include "benchReporter.h"
#if defined(KORVAN_BENCH_SYSTEMS_DIR)
#include "crispBench.h"
#include "fuzzyliteBench.h"
#include "versusBench.h"
#endif
#include "shapeBench.h"
#include "systemBench.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string modulePath = argc > 1 ? argv[1] : KORVAN_MODULE_PATH;
    bench::registerSystemBenchmarks(modulePath);
    bench::registerShapeBenchmarks();
#if defined(KORVAN_BENCH_SYSTEMS_DIR)
    bench::registerFuzzyliteBenchmarks(KORVAN_BENCH_SYSTEMS_DIR);
    bench::registerCrispBenchmarks(KORVAN_BENCH_SYSTEMS_DIR, modulePath);
    bench::registerVersusBenchmarks(modulePath);
#endif
    bench::BenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
