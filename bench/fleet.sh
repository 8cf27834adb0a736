#!/usr/bin/env bash
# Flashes N = 1, 4, 8 and 16 simulated adapters with one `mardiko-cli flash` each and prints
# the median wall time of each N against N = 1, with the CLI's peak memory.
# Targets: N = 8 within 1.3x and N = 16 within 1.6x of N = 1; memory growing by little per adapter.
# Usage: bench/fleet.sh [BUILD_DIR] [RUNS] [LATENCY_MS] [slow-log]   (LATENCY_MS: the simulator's wait
# before every answer; 1 by default, about what a real adapter over USB takes; 0 measures the bare ptys)
# With slow-log: 8 adapters with --log on a disk whose every sync takes 50 ms longer, against the
# same run without --log, paired; target: the transfers within 1.1x (the program's end also waits
# for the last records to reach the disk).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-5}
latency=${3:-1}
for program in "$build/bin/bench_fleet" "$build/bin/mardiko-cli"; do
  [ -x "$program" ] || { echo "no executable at $program (build the default preset first)" >&2; exit 2; }
done
if [ "${4:-}" = slow-log ]; then
  exec "$build/bin/bench_fleet" "$build/bin/mardiko-cli" "$runs" "$latency" "$build/tests/fleet/libmardiko_slow_sync.so"
fi
exec "$build/bin/bench_fleet" "$build/bin/mardiko-cli" "$runs" "$latency"
