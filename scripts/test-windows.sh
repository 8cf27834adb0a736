#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64, runs their tests under Wine and makes the
# ZIP a Windows user downloads.
# Usage: scripts/test-windows.sh [PRESET ...]   (default: windows-i686 windows-x64)
# The tests against the adapter use the Linux build's simulator (build/default), which
# is built here when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(windows-i686 windows-x64)

if [ ! -x build/default/bin/mardiko-devsim ]; then
  cmake --preset default
  cmake --build --preset default --target mardiko-devsim
fi

status=0
for preset in "${presets[@]}"; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" || status=1
  # The tests' wine server would otherwise stay a minute after the last program.
  WINEPREFIX="$PWD/build/$preset/wine" /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX="$PWD/build/$preset/wine-window" /usr/lib/wine/wineserver -k 2>/dev/null || true

  (cd "build/$preset" && cpack -G ZIP >/dev/null)
  zip=$(ls "build/$preset"/mardiko-*-win*.zip)
  listing=$(unzip -Z1 "$zip")
  for name in mardiko-cli.exe MARDIKO.exe README.md LICENSE; do
    grep -q "/$name\$" <<<"$listing" || { echo "$zip lacks $name" >&2; status=1; }
  done
  echo "$preset: $zip"
done
exit "$status"
