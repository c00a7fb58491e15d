#!/usr/bin/env bash
# Instructions per module call for the benchmark systems, counted by valgrind's callgrind: the same count
# on every run of the same build, however busy the machine is (bench/README.md).
#   scripts/instructions.sh [BUILD_DIR]    (default build-bench, built by scripts/bench.sh)
# For each system: the instructions of `korvan call --repeat N+1` minus those of `--repeat 1`, over N.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-bench}" && pwd)"
. "$root/scripts/packages.sh"
ensure_packages valgrind

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/korvan_bench_inputs" "$work"

# Instructions of one run of korvan call with `repeat` calls.
instructions() {
  local file="$1" repeat="$2"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$build/korvan" call "$build/applyMamdaniImplicationMethod.zef" "$file" --repeat "$repeat" \
    >/dev/null 2>"$work/valgrind.log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.log"
}

echo "| size | method | instructions per call |"
echo "|---|---|---|"
for size in small typical medium large; do
  calls=200
  [[ "$size" == medium ]] && calls=20
  [[ "$size" == large ]] && calls=2
  for method in min prod; do
    file="$work/$size-$method.json"
    one="$(instructions "$file" 1)"
    many="$(instructions "$file" $((calls + 1)))"
    echo "| $size | $method | $(( (many - one) / calls )) |"
  done
done
