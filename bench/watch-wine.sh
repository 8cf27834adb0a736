#!/usr/bin/env bash
# How long `mardiko-cli.exe flash --watch` under Wine takes from plug-in to the first byte
# on the adapter's port, for each kind of adapter: one whose USB device offers a COM port
# interface beside the adapter's ("com-port"), and one that offers the adapter's interface
# alone ("adapter-only"). A plug-in is the registry import of the interfaces: the time is
# counted from the start of `reg import`, which writes the keys at some moment before it
# returns (its own run time is printed too); the port is a pseudo-terminal behind COM5 that
# only notes when its first byte comes. Prints each run and the medians per kind, in seconds.
# Usage: bench/watch-wine.sh [WINDOWS_BUILD_DIR] [RUNS]
# The prefix is the build's wine-watch-bench, made on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
windows=$(realpath "${1:-build/windows-x64}")
runs=${2:-9}
cli="$windows/bin/mardiko-cli.exe"
[ -f "$cli" ] || { echo "no $cli (build a windows preset first)" >&2; exit 2; }
launcher=/usr/lib/wine/wine64
[[ "$windows" != *i686* ]] || launcher=/usr/lib/wine/wine
prefix="$windows/wine-watch-bench"
run() { tests/wine/wine_run.sh "$prefix" "$launcher" "$@"; }
run cmd /c exit </dev/null >/dev/null 2>&1
work=$(mktemp -d)
watch=""
cleanup() {
  [ -z "$watch" ] || kill "$watch" 2>/dev/null || true
  rm -f "$prefix/dosdevices/com5"
  rm -rf "$work"
  WINEPREFIX="$prefix" "$(dirname "$launcher")/wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
bash tests/wine/registry.sh "$work/none.reg"
cp examples/demo-firmware.hex "$work/fw.hex"

# first_byte LINK READY OUT: a pty behind LINK; writes READY once it is there, then the time
# (CLOCK_MONOTONIC, seconds) of the first byte to OUT.
first_byte() {
  python3 - "$@" <<'PY'
import os, pty, sys, time, select
link, ready, out = sys.argv[1:4]
master, slave = pty.openpty()
name = os.ttyname(slave)
try: os.unlink(link)
except FileNotFoundError: pass
os.symlink(name, link)
open(ready, "w").close()
while True:
    r, _, _ = select.select([master], [], [], 60)
    if not r: break
    try: data = os.read(master, 64)
    except OSError: time.sleep(0.001); continue
    if data:
        with open(out, "w") as f: f.write("%.6f\n" % time.clock_gettime(time.CLOCK_MONOTONIC))
        break
os.unlink(link)
PY
}

now() { python3 -c 'import time; print("%.6f" % time.clock_gettime(time.CLOCK_MONOTONIC))'; }

for kind in com-port adapter-only; do
  entry=COM5
  [ "$kind" = com-port ] || entry=only:COM5
  bash tests/wine/registry.sh "$work/plug.reg" "$entry"
  times=()
  imports=()
  for ((i = 0; i < runs; i++)); do
    run reg import "Z:${work//\//\\}\\none.reg" >/dev/null 2>&1
    rm -f "$work/ready" "$work/first"
    first_byte "$prefix/dosdevices/com5" "$work/ready" "$work/first" &
    responder=$!
    while [ ! -e "$work/ready" ]; do sleep 0.01; done
    run "$cli" flash "Z:${work//\//\\}\\fw.hex" --watch --quiet </dev/null >/dev/null 2>&1 &
    watch=$!
    # The watch is under way, with nothing to flash; plugged in at a random moment of its looks.
    sleep "$(python3 -c "import random; print(2.5 + 2 * random.random())")"
    plugged=$(now)
    run reg import "Z:${work//\//\\}\\plug.reg" >/dev/null 2>&1
    imported=$(now)
    wait "$responder" || true
    kill "$watch" 2>/dev/null || true
    wait "$watch" 2>/dev/null || true
    watch=""
    [ -s "$work/first" ] || { echo "$kind: no byte came" >&2; exit 1; }
    t=$(python3 -c "print('%.3f' % ($(cat "$work/first") - $plugged))")
    r=$(python3 -c "print('%.3f' % ($imported - $plugged))")
    echo "$kind run $((i + 1)): ${t} s (reg import ${r} s)"
    times+=("$t")
    imports+=("$r")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  import_median=$(printf '%s\n' "${imports[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  echo "$kind: median ${median} s of $runs (reg import alone: median ${import_median} s), min $(printf '%s\n' "${times[@]}" | sort -n | head -1), max $(printf '%s\n' "${times[@]}" | sort -n | tail -1)"
done
