#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/README.md), then times the same calls with `korvan call --repeat`.
#   scripts/bench.sh [--native] [benchmark options]
# The build is Release (-O3, -ffp-contract=off) in build-bench; --native builds build-native with
# -DKORVAN_NATIVE=ON (-march=native). Options after it go to the benchmark program, e.g.
# --benchmark_filter=endToEnd/large.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
native=OFF
if [[ "${1:-}" == "--native" ]]; then
  native=ON
  build="$root/build-native"
  shift
fi

cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVAN_NATIVE="$native" -DKORVAN_BENCH=ON >/dev/null
cmake --build "$build" --target korvan_bench korvan_bench_inputs korvan mamdani_module

"$build/korvan_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 "$@"

# The front end's own per-call times on the same systems (results thrown away).
inputs="$(mktemp -d)"
trap 'rm -rf "$inputs"' EXIT
"$build/korvan_bench_inputs" "$inputs"
echo
echo "korvan call --repeat 500:"
for size in small typical medium large; do
  for method in min prod; do
    file="$inputs/$size-$method.json"
    times="$("$build/korvan" call "$build/applyMamdaniImplicationMethod.zef" "$file" --repeat 500 2>&1 >/dev/null)"
    echo "  $size $method: $times"
  done
done
