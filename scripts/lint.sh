#!/usr/bin/env bash
# clang-tidy over the C++ files a change touches (against BASE, by default origin/main or main), with the
# root .clang-tidy; clang-format --dry-run over the same files. Needs a configured build folder for the
# compile commands (BUILD_DIR, default build). Usage: scripts/lint.sh [BASE]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
base=${1:-$(git rev-parse --verify -q origin/main >/dev/null && echo origin/main || echo main)}
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" >/dev/null
mapfile -t files < <( { git diff --name-only --diff-filter=AM "$base" -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h';
                        git ls-files --others --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h'; } | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "lint: no C++ files changed against $base"
  exit 0
fi
status=0
clang-format --dry-run --Werror "${files[@]}" || status=1
for f in "${files[@]}"; do
  case "$f" in *.cpp) ;; *) continue ;; esac
  # The compile commands carry g++'s flags; clang does not know all of them.
  clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option "$f" || status=1
done
exit $status
