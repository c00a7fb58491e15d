#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer, UndefinedBehaviorSanitizer (no recovery) and
# LeakSanitizer in build-asan and runs it; with --thread, with ThreadSanitizer in build-tsan. Fails on a
# failing test and on any sanitizer report, including one from a program a test runs and whose exit
# status the test reads.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${build_packages[@]}"

build=build-asan
options=(-DKORVAN_SANITIZE=ON)
if [[ "${1:-}" == "--thread" ]]; then
  build=build-tsan
  options=(-DKORVAN_TSAN=ON)
fi
# The benchmarks are not run here, so they are not built.
cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" -DKORVAN_WERROR=ON -DKORVAN_BENCH=OFF
cmake --build "$build"

reports="$PWD/$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files as well as failing the process, with an exit status no program of ours uses.
common="exitcode=86:log_path=$reports/report:print_summary=1"
asan="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export ASAN_OPTIONS="$common:$asan:strict_string_checks=1"
export UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="$common"
export TSAN_OPTIONS="$common:halt_on_error=1:second_deadlock_stack=1"

status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=$?
if compgen -G "$reports/report*" > /dev/null; then
  echo "sanitizer reports:" >&2
  cat "$reports"/report* >&2
  exit 1
fi
exit "$status"
