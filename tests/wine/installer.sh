#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own:
#   installer.sh PREFIX LAUNCHER INSTALLER.EXE
# installs silently (/S), checks the programs, README, LICENSE, uninstaller and
# Start-menu entry, runs the installed mardiko-cli.exe --version and the installed
# window once, then uninstalls silently and checks that nothing is left.
# Wine lets root write under Program Files, as Windows lets no ordinary user: the
# window and its wine server run with the folder mounted read-only (a mount namespace
# of their own), so the window must keep its settings in %APPDATA%\mardiko\.
set -euo pipefail
prefix=$1 launcher=$2 installer=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
run() { "$here/wine_run.sh" "$prefix" "$launcher" "$@"; }
win() { echo "Z:${1//\//\\}"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

WINEPREFIX="$prefix" "$(dirname "$launcher")/wineserver" -k 2>/dev/null || true  # a fresh prefix
rm -rf "$prefix"
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  WINEPREFIX="$prefix" "$(dirname "$launcher")/wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own for every Wine program of the prefix, the window's included.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=":$(head -n1 "$work/display")"

run "$(win "$installer")" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed"
# 32-bit programs go to "Program Files (x86)" on 64-bit Windows.
folder=$(find "$prefix/drive_c" -maxdepth 2 -type d -path '*/Program Files*/MARDIKO' | head -n1)
[ -n "$folder" ] || fail "no MARDIKO folder under Program Files"
for name in MARDIKO.exe mardiko-cli.exe README.md LICENSE Uninstall.exe; do
  [ -f "$folder/$name" ] || fail "$name is not installed"
done
find "$prefix/drive_c" -ipath '*/Start Menu/Programs/MARDIKO/MARDIKO.lnk' | grep -q . || fail "no Start-menu entry"
echo "installed in ${folder#"$prefix/drive_c/"}"

windows_folder="C:\\${folder#"$prefix/drive_c/"}"
windows_folder=${windows_folder//\//\\}
version=$(run "$windows_folder\\mardiko-cli.exe" --version </dev/null 2>"$work/version.err" | tr -d '\r')
[[ "$version" == "mardiko-cli "[0-9]*" (MARDIKO Version "* ]] || fail "--version said: $version"
echo "$version"

# The window runs once, closed as the system would close it.
appdata=$(find "$prefix/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -n1)
[ -n "$appdata" ] || fail "no AppData\\Roaming in the prefix"
before=$(ls -A "$folder")
# The wine server opens the files for its programs: it must see the read-only folder too.
server="$(dirname "$launcher")/wineserver"
WINEPREFIX="$prefix" "$server" -k 2>/dev/null || true
unshare -m bash -c '
  mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 90
  exec "$2" "$3" "$4" "$5" </dev/null >/dev/null 2>&1' _ "$folder" "$here/wine_run.sh" "$prefix" "$launcher" \
  "$windows_folder\\MARDIKO.exe" &
window=$!
for _ in $(seq 120); do xdotool search --name '^MARDIKO$' >/dev/null 2>&1 && break; sleep 0.5; done
xdotool search --name '^MARDIKO$' >/dev/null 2>&1 || fail "the installed window did not open"
run taskkill /IM MARDIKO.exe </dev/null >/dev/null 2>&1 || true
code=0
wait "$window" || code=$?
[ "$code" != 90 ] || fail "could not mount the install folder read-only"
WINEPREFIX="$prefix" "$server" -k 2>/dev/null || true
settings="$appdata/mardiko/MARDIKO.ini"
[ -f "$settings" ] || fail "no settings in %APPDATA%\\mardiko\\"
grep -q '^Filename=' "$settings" || fail "the settings file holds no Filename="
[ "$(ls -A "$folder")" = "$before" ] || fail "the window wrote into its install folder"
echo "settings in ${settings#"$prefix/drive_c/"}"

run "$windows_folder\\Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall failed"
# The uninstaller runs on from a copy of itself: wait for it to finish.
for _ in $(seq 200); do [ -e "$folder" ] || break; sleep 0.1; done
[ ! -e "$folder" ] || fail "left behind: $(cd "$folder" && find . -mindepth 1 | tr '\n' ' ')"
! find "$prefix/drive_c" -ipath '*/Start Menu/Programs/MARDIKO*' | grep -q . || fail "the Start-menu entry is left"
echo "uninstalled: nothing left under Program Files or in the Start menu"
