#!/usr/bin/env bash
# Installs the dependencies, builds with warnings as errors and runs every test.
# BUILD_DIR and QUENDA_SANITIZE=ON select a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DQUENDA_SANITIZE=${QUENDA_SANITIZE:-OFF} >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
