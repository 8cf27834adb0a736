#!/usr/bin/env bash
# bench/progress.sh for mardiko-cli.exe under Wine: its output on a Wine console (Wine run on a
# pseudo-terminal), the Linux simulator on COM5 of a prefix of the benchmark's own.
# Usage: bench/progress-wine.sh [WINDOWS_BUILD_DIR] [PAIRS] [LATENCY_MS] [READ_DELAY_MS]
# The Linux build (build/default) provides the benchmark and the simulator. Wine's start-up is
# in both runs of a pair; the prefix is made on first use (build/windows-x64/wine-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
windows=${1:-build/windows-x64}
bench=build/default/bin/bench_progress
cli="$PWD/$windows/bin/mardiko-cli.exe"
[ -x "$bench" ] || { echo "no executable at $bench (build the default preset first)" >&2; exit 2; }
[ -f "$cli" ] || { echo "no $cli (build a windows preset first)" >&2; exit 2; }
launcher=/usr/lib/wine/wine64
[[ "$windows" != *i686* ]] || launcher=/usr/lib/wine/wine
prefix="$PWD/$windows/wine-bench"
# Boots the prefix and starts its server, which then stays between the runs.
tests/wine/wine_run.sh "$prefix" "$launcher" cmd /c exit </dev/null >/dev/null 2>&1
status=0
"$bench" "$cli" "${2:-11}" "${3:-1}" "${4:-0}" "$prefix" "$launcher" || status=$?
WINEPREFIX="$prefix" "$(dirname "$launcher")/wineserver" -k 2>/dev/null || true
exit "$status"
