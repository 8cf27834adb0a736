#!/usr/bin/env bash
# The window tests' display and Wine prefix, set up once for all of them (a CTest fixture).
#   display.sh start STATE PREFIX LAUNCHER   an Xvfb of its own; the prefix booted
#   display.sh stop STATE PREFIX LAUNCHER    the prefix's wine server ended, the Xvfb too
# STATE is a folder; DISPLAY is written to STATE/display.
set -euo pipefail
action=$1 state=$2 prefix=$3 launcher=$4
server="$(dirname "$launcher")/wineserver"
export WINEPREFIX="$prefix" WINEDEBUG=-all
case "$action" in
  start)
    mkdir -p "$state"
    "$0" stop "$state" "$prefix" "$launcher" || true
    exec 3>"$state/display.fd"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do [ -s "$state/display.fd" ] && break; sleep 0.1; done
    [ -s "$state/display.fd" ] || { echo "Xvfb did not start" >&2; exit 1; }
    echo ":$(head -n1 "$state/display.fd")" >"$state/display"
    export DISPLAY
    DISPLAY=$(cat "$state/display")
    # Boot the prefix with its streams away from CTest's pipe (see the notes on Wine's services).
    mkdir -p "$prefix"
    "$server" -p60 </dev/null >/dev/null 2>&1  # ends a minute after its last program
    /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
    # The adapter's interface on COM5, as the CLI's Wine tests register it; a Windows
    # path, since reg takes a leading '/' for an option.
    bash "$(dirname "$0")/../wine/registry.sh" "$state/adapter.reg" COM5
    reg=$(realpath "$state/adapter.reg")
    /usr/lib/wine/wine64 reg import "Z:${reg//\//\\}" </dev/null >/dev/null 2>&1 || {
      echo "reg import of the adapter's interface failed" >&2
      exit 1
    }
    bash "$(dirname "$0")/japanese_font.sh"
    echo "display $DISPLAY, prefix $prefix"
    ;;
  stop)
    "$server" -k </dev/null >/dev/null 2>&1 || true
    if [ -f "$state/xvfb.pid" ]; then
      kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
      rm -f "$state/xvfb.pid"
    fi
    ;;
esac
