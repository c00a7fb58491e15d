#!/usr/bin/env bash
# Sets up (packages, build) and writes docs/explorer/NAME.png: the page of `korvan serve` for each example
# system with inputs, in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
/usr/bin/python3 scripts/screenshots.py build/korvan examples docs/explorer
