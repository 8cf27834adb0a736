#!/usr/bin/env bash
# The About box's layout at one DPI, in a prefix of its own set to that DPI:
#   about_layout.sh STATE PREFIX LAUNCHER CHECKER MARDIKO.EXE DPI
# STATE/display is the window tests' display (their fixture).
set -euo pipefail
state=$1 prefix=$2 launcher=$3 checker=$4 exe=$5 dpi=$6
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
DISPLAY=$(cat "$state/display") || { echo "no display: the fixture did not start" >&2; exit 1; }
export DISPLAY
server="$(dirname "$launcher")/wineserver"
"$server" -k </dev/null >/dev/null 2>&1 || true
mkdir -p "$prefix"
"$server" -p10 </dev/null >/dev/null 2>&1
boot=(wineboot)
[ -f "$prefix/system.reg" ] || boot=(wineboot -i)
/usr/lib/wine/wine64 "${boot[@]}" </dev/null >/dev/null 2>&1
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  /usr/lib/wine/wine64 reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
done
bash "$(dirname "$0")/japanese_font.sh"
# The DPI is read when the server and its desktop start.
"$server" -k </dev/null >/dev/null 2>&1 || true
"$server" -p10 </dev/null >/dev/null 2>&1
work=$(mktemp -d)
trap 'rm -rf "$work"; "$server" -k </dev/null >/dev/null 2>&1 || true' EXIT
cp "$exe" "$work/MARDIKO.exe"
win() { echo "Z:${1//\//\\}"; }
"$launcher" "$(win "$checker")" "$(win "$work/MARDIKO.exe")" "$dpi" </dev/null
