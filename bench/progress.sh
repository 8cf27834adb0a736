#!/usr/bin/env bash
# A flash with the progress bar on a pseudo-terminal against one with --quiet, in pairs, on one
# simulated adapter; prints both medians and the median ratio. Goal: the bar costs at most 5 %.
# Usage: bench/progress.sh [BUILD_DIR] [PAIRS] [LATENCY_MS] [READ_DELAY_MS]
# (READ_DELAY_MS: the terminal's reader waits this long between reads, as a slow console would)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
for program in "$build/bin/bench_progress" "$build/bin/mardiko-cli"; do
  [ -x "$program" ] || { echo "no executable at $program (build the default preset first)" >&2; exit 2; }
done
exec "$build/bin/bench_progress" "$build/bin/mardiko-cli" "${2:-11}" "${3:-1}" "${4:-0}"
