#!/usr/bin/env bash
# One scenario of the Windows window under Wine:
#   scenario.sh STATE PREFIX LAUNCHER DRIVER MARDIKO.EXE DEVSIM SCENARIO [ARGS...]
# MARDIKO.exe runs from a folder of its own, so its settings file beside it is
# this scenario's; as $MARDIKO_EXE_NAME when that is set (default MARDIKO.exe). DEVSIM (the Linux simulator) plays the adapter on COM5 when
# the scenario talks to it; "-" when it doesn't.
set -euo pipefail
state=$1 prefix=$2 launcher=$3 driver=$4 exe=$5 devsim=$6 scenario=$7
shift 7
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
DISPLAY=$(cat "$state/display") || { echo "no display: the fixture did not start" >&2; exit 1; }
export DISPLAY

# A server that had ended restarts Wine's services: boot them with their streams away
# from CTest's pipe, which they would otherwise hold open.
server="$(dirname "$launcher")/wineserver"
if "$server" -p60 </dev/null >/dev/null 2>&1; then
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
fi

work=$(mktemp -d)
sim=""
cleanup() {
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
name=${MARDIKO_EXE_NAME:-MARDIKO.exe}
cp "$exe" "$work/$name"

if [ "$devsim" != "-" ]; then
  [ -x "$devsim" ] || { echo "the simulator $devsim is missing: build the Linux preset first" >&2; exit 1; }
  rm -f "$prefix/dosdevices/com5"
  "$devsim" --link "$prefix/dosdevices/com5" --grace 100 --save-image "$work/image.bin" \
    >"$work/devsim.out" 2>"$work/devsim.err" &
  sim=$!
  for _ in $(seq 100); do [ -L "$prefix/dosdevices/com5" ] && break; sleep 0.05; done
  [ -L "$prefix/dosdevices/com5" ] || { echo "the simulator made no COM5" >&2; exit 1; }
fi

win() { echo "Z:${1//\//\\}"; }
status=0
"$launcher" "$(win "$driver")" "$(win "$work/$name")" "$scenario" "$@" </dev/null || status=$?

# What the adapter saw: each session (one summary line, once the window has let the
# line go) kept to the protocol, and a download delivered the file's image.
check() {
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; status=1; fi
}
if [ -n "$sim" ]; then
  for _ in $(seq 100); do [ -s "$work/devsim.err" ] && break; sleep 0.05; done
  what="the simulator saw a session, without protocol violations"
  check bash -c '[ -s "$1" ] && ! grep -v "no violations" "$1"' _ "$work/devsim.err"
fi
if [ "$scenario" = start-adapter ]; then
  { printf '\001\002\003\004'; head -c 16380 /dev/zero | tr '\0' '\377'; } >"$work/expected.bin"
  what="the simulator received the file's first 16 KB, 0xFF where it gives nothing"
  check cmp -s "$work/image.bin" "$work/expected.bin"
fi
exit "$status"
