#!/usr/bin/env bash
# Builds the program and runs the main job on the embedded default database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target quenda
exec ./build/quenda demo "$@"
