#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan in build-fuzz and runs each from its seed corpus
# (fuzz/corpus/<target>) for a bounded time: FUZZ_SECONDS, 60 by default. Prints the executions of each;
# fails on any crash, leak, sanitizer report or broken invariant, leaving the input in build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${build_packages[@]}" clang-14 libclang-rt-14-dev

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
cmake -G Ninja -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVAN_SANITIZE=ON -DKORVAN_FUZZ=ON -DKORVAN_TESTS=OFF -DKORVAN_WERROR=ON
cmake --build "$build" --target valueFileFuzz recordFuzz

# Allocations beyond 256 MiB fail as they would in a host short of memory: the module must report them.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

mkdir -p "$build/artifacts"
total=0
for target in valueFile record; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  dictionary=()
  [ -f "fuzz/$target.dict" ] && dictionary=("-dict=fuzz/$target.dict")
  log="$build/$target.log"
  status=0
  # First every input that once found a fault, each run once.
  regressions=(fuzz/regressions/"$target"/*)
  if [ -e "${regressions[0]}" ]; then
    "$build/fuzz/${target}Fuzz" "${regressions[@]}" -timeout=25 > "$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
      tail -60 "$log" >&2
      echo "fuzz target $target: a regression input fails again" >&2
      exit 1
    fi
  fi
  "$build/fuzz/${target}Fuzz" "$work" "fuzz/corpus/$target" "${dictionary[@]}" -max_total_time="$seconds" \
      -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" > "$log" 2>&1 || status=$?
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
    tail -60 "$log" >&2
    echo "fuzz target $target failed (status $status); inputs in $build/artifacts" >&2
    exit 1
  fi
  echo "fuzz target $target: $runs executions in ${seconds} s"
  total=$((total + runs))
done
echo "fuzz executions: $total"
