#!/usr/bin/env bash
# Redraws the pictures of docs/shapes.md, one SVG per built-in shape with its example parameters, sampled
# through the module by `korvan shapes NAME --plot`.
# Usage: scripts/shapePictures.sh [KORVAN [FOLDER]]: without KORVAN, builds build/korvan and the module
# first; FOLDER defaults to docs/shapes.
set -euo pipefail
cd "$(dirname "$0")/.."
korvan=${1:-}
folder=${2:-docs/shapes}
if [ -z "$korvan" ]; then
  cmake --build build -j6 --target korvan mamdani_module
  korvan=build/korvan
fi
mkdir -p "$folder"
# The table names each shape at the start of a line; every other line starts with a space or a capital.
for name in $("$korvan" shapes | awk '/^[a-z]/ {print $1}'); do
  "$korvan" shapes "$name" --plot "$folder/$name.svg" >/dev/null
done
