#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those missing) and builds the project.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
ensure_packages "${build_packages[@]}"

cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=Release -DKORVAN_WERROR=ON
cmake --build build
