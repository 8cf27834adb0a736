#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64, runs their tests under Wine, makes the ZIP
# and the installer a Windows user downloads, and installs, runs and uninstalls the
# installer under Wine.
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
  # Boot the build's Wine prefix before CTest lists the tests: a new prefix takes
  # longer to boot than test discovery waits for a program.
  launcher=/usr/lib/wine/wine64
  [ "$preset" != windows-i686 ] || launcher=/usr/lib/wine/wine
  tests/wine/wine_run.sh "$PWD/build/$preset/wine" "$launcher" cmd /c exit </dev/null >/dev/null 2>&1 || true
  ctest --preset "$preset" || status=1
  # The tests' wine server would otherwise stay a minute after the last program.
  WINEPREFIX="$PWD/build/$preset/wine" /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX="$PWD/build/$preset/wine-window" /usr/lib/wine/wineserver -k 2>/dev/null || true

  rm -f "build/$preset"/mardiko-*-win*.zip "build/$preset"/mardiko-*-win*.exe
  (cd "build/$preset" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
  zip=$(ls "build/$preset"/mardiko-*-win*.zip)
  listing=$(unzip -Z1 "$zip")
  for name in mardiko-cli.exe MARDIKO.exe README.md LICENSE; do
    grep -q "/$name\$" <<<"$listing" || { echo "$zip lacks $name" >&2; status=1; }
  done
  installer=$(ls "build/$preset"/mardiko-*-win*.exe)
  launcher=/usr/lib/wine/wine64
  [ "$preset" != windows-i686 ] || launcher=/usr/lib/wine/wine
  bash tests/wine/installer.sh "$PWD/build/$preset/wine-installer" "$launcher" "$installer" || status=1
  echo "$preset: $zip $installer"
done
exit "$status"
