#!/usr/bin/env bash
# Sets up (packages, build) and runs the heating example through the module: prints the crisp outputs of
# the file's cases and of inputs given on the command line, and writes the picture heating.svg of the
# first case's implied output sets.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build/korvan run examples/heating.json --plot heating.svg
build/korvan run examples/heating.json --inputs temperature=17,trend=1
echo "wrote heating.svg"
