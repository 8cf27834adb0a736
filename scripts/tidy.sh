#!/usr/bin/env bash
# clang-tidy with the compile database of a configured build (default: build/default).
#   scripts/tidy.sh [BUILD_DIR]          every library and program: the core libraries, the simulator,
#                                        the CLI, the window and start-up (what CI runs)
#   scripts/tidy.sh [BUILD_DIR] --core   only the core libraries, the window's controller and the
#                                        simulator (the CLI11 and Qt headers make the rest slower)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
patterns=('hexfile/*.cpp' 'signature/*.cpp' 'device/*.cpp' 'platform/*.cpp' 'sim/*.cpp' 'ui/core/*.cpp')
if [ "${2:-}" != "--core" ]; then patterns+=('cli/*.cpp' 'ui/*.cpp' 'app/*.cpp'); fi
fail() { echo "tidy.sh: $*" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] ||
  fail "no compile database $build/compile_commands.json: configure the build first (cmake --preset default)"
# Only what this build compiles (files for another system are not in its database). The list is
# made first, so that a database that can't be read stops the check instead of emptying it.
listed=$(git ls-files "${patterns[@]}" | python3 -c '
import json, os, sys
built = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1] + "/compile_commands.json"))}
for f in sys.stdin.read().split():
    if os.path.realpath(f) in built: print(f)' "$build") || fail "can't read the compile database of $build"
mapfile -t files <<<"$listed"
[ -n "$listed" ] || fail "the compile database of $build names none of the sources to check"
# clang-tidy is clang: give it the GCC build's commands without the flags only GCC knows
# (the loader's link-time optimisation among them).
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
sed -e 's/ -fno-gnu-unique//g' -e 's/ -flto=auto//g' -e 's/ -fno-fat-lto-objects//g' "$build/compile_commands.json" > "$db/compile_commands.json"
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 2 clang-tidy -p "$db" --quiet
