#!/usr/bin/env bash
# Runs a Windows program of a cross build under Wine, in that build's own prefix.
# Usage: wine_run.sh PREFIX LAUNCHER PROGRAM [ARGS...]
#   PREFIX    the Wine prefix (made on first use)
#   LAUNCHER  /usr/lib/wine/wine64 for x64 programs, /usr/lib/wine/wine for i686 ones
# The first call starts a wine server that stays 60 s after its last program ends, and
# boots the prefix, both with their streams on /dev/null: services that a program
# started would otherwise keep the caller's output pipe (CTest's) open.
set -euo pipefail
prefix="$1" launcher="$2"
shift 2
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d}"
server="$(dirname "$launcher")/wineserver"
mkdir -p "$prefix"
{
  flock 9
  # 9>&-: the server and the services must not keep the lock.
  if "$server" -p60 </dev/null >/dev/null 2>&1 9>&-; then
    boot=(wineboot)
    [ -f "$prefix/system.reg" ] || boot=(wineboot -i)
    /usr/lib/wine/wine64 "${boot[@]}" </dev/null >/dev/null 2>&1 9>&-
  fi
} 9>"$prefix.lock"
exec "$launcher" "$@"
