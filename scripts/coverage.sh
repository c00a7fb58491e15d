#!/usr/bin/env bash
# Builds the tests with gcov instrumentation in build-cov, runs them, and reports line and branch coverage
# of the module (runtime/ gateway/ codegen/ membership/) and the host library (host/) with gcovr:
# build-cov/coverage/lines.txt and branches.txt per file, summary.txt with the totals, index.html to browse.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${build_packages[@]}" gcovr

build=build-cov
cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKORVAN_COVERAGE=ON -DKORVAN_BENCH=OFF
cmake --build "$build"
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

out="$build/coverage"
rm -rf "$out"
mkdir -p "$out"
module=(--filter 'runtime/' --filter 'gateway/' --filter 'codegen/' --filter 'membership/')
host=(--filter 'host/')
# Branches the compiler adds for exceptions and for code it proves unreachable are not the program's. The
# build identity test's extra builds of the module are left out: the build's own objects are what is measured.
gcovr --root . --object-directory "$build" \
      --exclude-directories "$build/tests/reliability/CMakeFiles/mamdani_module_" --exclude-throw-branches \
      --exclude-unreachable-branches "${module[@]}" "${host[@]}" --json "$out/coverage.json"
report() { gcovr --root . --add-tracefile "$out/coverage.json" "$@"; }
report "${module[@]}" "${host[@]}" --txt "$out/lines.txt" --html-details "$out/index.html"
report "${module[@]}" "${host[@]}" --branches --txt "$out/branches.txt"
{
  echo "module (runtime/ gateway/ codegen/ membership/):"
  report "${module[@]}" --print-summary --txt /dev/null
  echo "host (host/):"
  report "${host[@]}" --print-summary --txt /dev/null
} > "$out/summary.txt"
cat "$out/summary.txt"
