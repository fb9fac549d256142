#!/usr/bin/env bash
# Installs the dependencies, builds with warnings as errors and runs every test, on the embedded engine
# and on a PostgreSQL server started for the run.
# BUILD_DIR and QUENDA_SANITIZE=ON select a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DQUENDA_SANITIZE=${QUENDA_SANITIZE:-OFF} >/dev/null
cmake --build "$build" -j"$(nproc)"
# Every engine-parameterised test also runs on a throwaway PostgreSQL server, stopped however the run ends.
if ! pg_dir=$(bash scripts/pg-server.sh start); then
  echo "test.sh: the PostgreSQL server for the tests did not start (the reason is above)" >&2
  exit 1
fi
trap 'bash scripts/pg-server.sh stop "$pg_dir"' EXIT
QUENDA_PG_DSN=$(cat "$pg_dir/dsn")
export QUENDA_PG_DSN
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
