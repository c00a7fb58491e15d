#!/usr/bin/env bash
# Sets up (packages, build) and runs the heating example through the module: prints the implied output
# sets as a table and writes the picture heating.svg.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build/korvan run examples/heating.json --plot heating.svg
echo "wrote heating.svg"
