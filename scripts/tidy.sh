#!/usr/bin/env bash
# clang-tidy over the core libraries, the simulator and the command line, using the
# compile database of a configured build (default: build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
mapfile -t files < <(git ls-files 'hexfile/*.cpp' 'device/*.cpp' 'platform/*.cpp' 'cli/*.cpp' 'sim/*.cpp' 'ui/*.cpp' 'app/*.cpp')
[ "${#files[@]}" -gt 0 ] || exit 0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
