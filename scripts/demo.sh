#!/usr/bin/env bash
# The main job end to end on the SIMULATED adapter: flash the bundled example firmware
# with mardiko-cli, then ask the adapter for its firmware version.
# Usage: scripts/demo.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
cli="$build/bin/mardiko-cli"
devsim="$build/bin/mardiko-devsim"
example="examples/demo-firmware.hex"

for program in "$cli" "$devsim"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build first: cmake --preset default && cmake --build --preset default" >&2
    exit 1
  fi
done
if [ ! -f "$example" ]; then
  example="$(ls examples/*.hex examples/*.mot examples/*.srec 2>/dev/null | head -n 1 || true)"
  [ -n "$example" ] || { echo "demo: no example firmware under examples/" >&2; exit 1; }
fi

tmp="$(mktemp -d)"
devsim_pid=""
cleanup() {
  if [ -n "$devsim_pid" ]; then kill "$devsim_pid" 2>/dev/null || true; wait "$devsim_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

port="$tmp/adapter"
echo "== This demonstration talks to the SIMULATED adapter (mardiko-devsim), not to real hardware."
"$devsim" --link "$port" --save-image "$tmp/received.bin" >/dev/null 2>"$tmp/devsim.log" &
devsim_pid=$!
for _ in $(seq 50); do
  [ -e "$port" ] && break
  sleep 0.1
done
[ -e "$port" ] || { echo "demo: the simulator did not come up:" >&2; cat "$tmp/devsim.log" >&2; exit 1; }

echo
echo "\$ mardiko-cli flash $example --port <simulated adapter>"
"$cli" flash "$example" --port "$port"
echo
echo "\$ mardiko-cli version --port <simulated adapter>"
"$cli" version --port "$port"
echo
echo "== What the simulated adapter saw, one line per session:"
sleep 0.2  # its summary lines follow each session's end
sed 's/^/   /' "$tmp/devsim.log"
"$cli" image "$example" -o "$tmp/expected.bin" >/dev/null
if cmp -s "$tmp/expected.bin" "$tmp/received.bin"; then
  echo "== The simulated adapter received exactly the file's first 16 KB (0xFF where the file gives nothing)."
else
  echo "demo: the image the simulated adapter received differs from the file's first 16 KB" >&2
  exit 1
fi
echo
echo "== Done (simulated adapter). On a real adapter, plug it in and run:"
echo "     mardiko-cli flash FIRMWARE.hex            (finds the adapter by itself)"
echo "     mardiko-cli flash FIRMWARE.hex --port /dev/ttyACM0"
