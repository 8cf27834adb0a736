#!/usr/bin/env bash
# The host's cost of a flash: the CLI's CPU time for 1, 16 and 64 simulated adapters flashed by one
# `mardiko-cli flash --port ... --port ...` (bench_fleet), then the system calls of one flash to one
# port, counted by strace -c -f when strace is installed.
# Targets: one flash at most 2,500 system calls; 64 adapters under 0.3 s of the CLI's CPU in all.
# Usage: bench/host-cpu.sh [BUILD_DIR] [RUNS] [LATENCY_MS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-5}
latency=${3:-1}
for program in "$build/bin/bench_fleet" "$build/bin/mardiko-cli" "$build/bin/mardiko-devsim"; do
  [ -x "$program" ] || { echo "no executable at $program (build the default preset first)" >&2; exit 2; }
done
echo "processes on this host: $(ls -d /proc/[0-9]* | wc -l)"
"$build/bin/bench_fleet" "$build/bin/mardiko-cli" "$runs" "$latency" 1,16,64
if ! command -v strace > /dev/null; then
  echo "strace is not installed: no system-call count"
  exit 0
fi
scratch=$(mktemp -d /tmp/mardiko-host-cpu-XXXXXX)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2> /dev/null && wait "$sim" 2> /dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
"$build/bin/mardiko-devsim" --link "$scratch/adapter" > /dev/null 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$scratch/adapter" ] && break; sleep 0.05; done
strace -c -f -o "$scratch/calls" "$build/bin/mardiko-cli" flash examples/demo-firmware.hex --port "$scratch/adapter" \
  --quiet > /dev/null
echo "system calls of one flash (strace -c -f): $(awk '$NF == "total" {print $4}' "$scratch/calls")"
sort -k4 -n -r "$scratch/calls" | awk 'NF >= 5 && $NF != "total" && $NF != "syscall"' | head -5
