#!/usr/bin/env bash
# Takes the README's pictures of the Windows window and its About box under Wine and Xvfb:
#   scripts/screenshots-windows.sh [BUILD_DIR]   (default build/windows-i686; writes docs/screenshots/)
# As a user sees them: in a Wine virtual desktop, which draws the title bar, and in Wine's own
# fonts (Debian's fonts-wine), whose "MS Sans Serif" has the metrics of the dialogs' font. The
# fonts go into this script's prefix alone, so no other prefix's rendering changes: they come
# from an installed fonts-wine, or else from its package, fetched and unpacked here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows-i686}
[ -n "${NO_BUILD:-}" ] || cmake --build "$build" --target mardiko mardiko_win32_driver
launcher=/usr/lib/wine/wine
[ -f "$build/bin/mardiko_win32_driver.exe" ] || { echo "no driver in $build" >&2; exit 1; }
grep -q 'CMAKE_SIZEOF_VOID_P:INTERNAL=8' "$build/CMakeCache.txt" && launcher=/usr/lib/wine/wine64

state=$(mktemp -d) work=$(mktemp -d)
prefix="$state/prefix"
trap 'bash tests/win32_ui/display.sh stop "$state" "$prefix" "$launcher"; rm -rf "$state" "$work"' EXIT
bash tests/win32_ui/display.sh start "$state" "$prefix" "$launcher"
fonts=/usr/share/wine/fonts
if [ ! -f "$fonts/ms_sans_serif.ttf" ]; then
  (cd "$work" && apt-get download fonts-wine 2>&1 >/dev/null | { grep -v unsandboxed || true; } >&2; [ -f fonts-wine_*.deb ]) || {
    echo "fonts-wine is neither installed nor to be had (apt-get update first?)" >&2
    exit 1
  }
  dpkg-deb -x "$work"/fonts-wine_*.deb "$work/fonts-wine"
  fonts="$work/fonts-wine/usr/share/wine/fonts"
fi
cp "$fonts"/* "$prefix/drive_c/windows/Fonts/"
rm -rf "$work/fonts-wine" "$work"/fonts-wine_*.deb
WINEPREFIX="$prefix" "$(dirname "$launcher")/wineserver" -k || true  # its programs start again with the fonts
export WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY
DISPLAY=$(cat "$state/display")
cp "$build/bin/MARDIKO.exe" "$build/bin/mardiko_win32_driver.exe" "$work/"
mkdir -p docs/screenshots
desktop=640x400
# English with the caller's locale unless it is Japanese; main-ja in Japanese (Wine takes
# the UI language from LANG, which needs the ja_JP.UTF-8 locale that install-deps.sh makes).
for what in main about main-ja; do
  lang=${LANG:-C.UTF-8}
  case "$what" in *-ja) lang=ja_JP.UTF-8 ;; *) [[ "$lang" != ja* ]] || lang=C.UTF-8 ;; esac
  # The window outlives the driver and holds its output open: read the place from a file.
  LANG=$lang LC_ALL='' "$launcher" explorer "/desktop=MARDIKO,$desktop" "Z:${work//\//\\}\\mardiko_win32_driver.exe" \
    "Z:${work//\//\\}\\MARDIKO.exe" pose "${what%-ja}" </dev/null >"$work/pose.out" 2>&1 &
  for _ in $(seq 200); do grep -q '^rect: ' "$work/pose.out" && break; sleep 0.1; done
  read -r x y w h < <(sed -n 's/^rect: //p' "$work/pose.out" | tr -d '\r')
  [ -n "${h:-}" ] || { cat "$work/pose.out" >&2; exit 1; }
  # The virtual desktop is the top-left part of the screen; the window's place is in it.
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "docs/screenshots/windows-$what.png"
  "$(dirname "$launcher")/wineserver" -k || true
  wait
done
ls -l docs/screenshots/windows-*.png
