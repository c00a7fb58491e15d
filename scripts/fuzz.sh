#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan in build-fuzz. Each target first runs every input
# that once found a fault (fuzz/regressions/<target>), then fuzzes from its seed corpus (fuzz/corpus/<target>)
# for a bounded time: FUZZ_SECONDS, 60 by default, FUZZ_JOBS targets at a time (2 by default). Prints the
# executions of each; fails on any crash, leak, sanitizer report or broken invariant, leaving the input in
# build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${build_packages[@]}" clang-14 libclang-rt-14-dev

seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-2}"
build=build-fuzz
targets=(valueFile record systemFile casesFile fllFile fclFile)
# The targets that read text: their dictionaries add the tokens they share, and their inputs may be long
# enough for tens of thousands of levels of nesting.
text_targets=" valueFile systemFile casesFile fllFile fclFile "
cmake -G Ninja -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVAN_SANITIZE=ON -DKORVAN_FUZZ=ON -DKORVAN_TESTS=OFF -DKORVAN_WERROR=ON
cmake --build "$build" --target "${targets[@]/%/Fuzz}"

# Allocations beyond 256 MiB fail as they would in a host short of memory: the module must report them.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Runs one target; its log is $build/<target>.log and its count of executions $build/<target>.runs.
fuzz_target() {
  local target=$1 work="$build/corpus/$1" log="$build/$1.log" status=0 options=()
  mkdir -p "$work"
  rm -f "$build/$target.runs"
  if [[ "$text_targets" == *" $target "* ]]; then
    cat "fuzz/$target.dict" fuzz/text.dict > "$build/$target.dict"
    options=("-dict=$build/$target.dict" -max_len=262144)
  fi
  local regressions=(fuzz/regressions/"$target"/*)
  if [ -e "${regressions[0]}" ]; then
    "$build/fuzz/${target}Fuzz" "${regressions[@]}" -timeout=25 > "$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
      tail -60 "$log" >&2
      echo "fuzz target $target: a regression input fails again" >&2
      return 1
    fi
  fi
  "$build/fuzz/${target}Fuzz" "$work" "fuzz/corpus/$target" "${options[@]}" -max_total_time="$seconds" \
      -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" > "$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
    tail -60 "$log" >&2
    echo "fuzz target $target failed (status $status); inputs in $build/artifacts" >&2
    return 1
  fi
  echo "fuzz target $target: $runs executions in ${seconds} s"
  echo "$runs" > "$build/$target.runs"
}

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_target "$target" &
done
wait
total=0
for target in "${targets[@]}"; do
  [ -f "$build/$target.runs" ] || exit 1
  total=$((total + $(cat "$build/$target.runs")))
done
echo "fuzz executions: $total"
