#!/usr/bin/env bash
# clang-tidy with the compile database of a configured build (default: build/default).
#   scripts/tidy.sh [BUILD_DIR]          the core libraries, the window's controller and the simulator (what CI runs)
#   scripts/tidy.sh [BUILD_DIR] --all    also the CLI, the window and start-up (their CLI11 and
#                                        Qt headers make this several times slower)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
patterns=('hexfile/*.cpp' 'device/*.cpp' 'platform/*.cpp' 'sim/*.cpp' 'ui/core/*.cpp')
if [ "${2:-}" = "--all" ]; then patterns+=('cli/*.cpp' 'ui/*.cpp' 'app/*.cpp'); fi
# Files for Windows only are not in a Linux build's compile database.
mapfile -t files < <(git ls-files "${patterns[@]}" | grep -v '_win32\.cpp$')
[ "${#files[@]}" -gt 0 ] || exit 0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 2 clang-tidy -p "$build" --quiet
