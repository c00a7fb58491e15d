#!/bin/sh
# Cases per second of `korvan run --jobs K` for K = 1, 2, 4, 8 and every core: crisp inputs of the
# service example (2 inputs, 4 rules, 61 samples) from a generated CSV file, results as CSV to /dev/null.
# Each K is timed REPEAT times in turn with the others (interleaved, so that the machine's load falls on
# all alike) and the fastest run counts.
#
#   scripts/scaling.sh [BUILD_DIR]      (default: build; CASES=200000 REPEAT=3 by default)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
cases=${CASES:-200000}
repeat=${REPEAT:-3}
korvan="$build/korvan"
[ -x "$korvan" ] || { echo "no $korvan: build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inputs spread over the ranges by a fixed linear congruential sequence, so every run reads the same file.
awk -v n="$cases" 'BEGIN {
    print "service,food"; x = 12345
    for (i = 0; i < n; i++) {
        x = (x * 1103515245 + 12345) % 2147483648; s = x / 2147483648 * 10
        x = (x * 1103515245 + 12345) % 2147483648; f = x / 2147483648 * 10
        printf "%.4f,%.4f\n", s, f
    }
}' > "$work/cases.csv"

cores=$(nproc)
jobs="1 2 4 8"
[ "$cores" -gt 8 ] && jobs="$jobs $cores"

now() { date +%s.%N; }
for k in $jobs; do echo 1000000 > "$work/best.$k"; done
round=0
while [ "$round" -lt "$repeat" ]; do
    for k in $jobs; do
        start=$(now)
        "$korvan" run examples/service.json --inputs "$work/cases.csv" --format csv --jobs "$k" --quiet > /dev/null
        end=$(now)
        awk -v s="$start" -v e="$end" -v b="$(cat "$work/best.$k")" \
            'BEGIN { t = e - s; print (t < b ? t : b) }' > "$work/best.$k.new"
        mv "$work/best.$k.new" "$work/best.$k"
    done
    round=$((round + 1))
done

one=$(cat "$work/best.1")
echo "$cases cases, fastest of $repeat runs, $cores cores"
echo
echo "| --jobs | seconds | cases/s | speed-up | of linear |"
echo "|---:|---:|---:|---:|---:|"
for k in $jobs; do
    awk -v k="$k" -v t="$(cat "$work/best.$k")" -v one="$one" -v n="$cases" \
        'BEGIN { printf "| %d | %.3f | %.0f | %.2f | %.2f |\n", k, t, n / t, one / t, one / t / k }'
done
