#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own:
#   installer.sh PREFIX LAUNCHER INSTALLER.EXE [EARLIER.EXE]
# installs silently (/S), over EARLIER.EXE's install when given (the other architecture's
# installer), checks that the earlier install is gone wholly, checks the programs, README,
# LICENSE, uninstaller, Start-menu entry and uninstall entry, runs the installed
# mardiko-cli.exe --version and the installed window once, then uninstalls silently with
# the entry's QuietUninstallString and checks that nothing is left but the user's
# settings; a second install and uninstall with /RemoveSettings takes those too.
# With MARDIKO_SIGN_CAFILE set, the installed programs and uninstaller must carry a
# signature that osslsigncode verifies against it.
# Wine lets root write under Program Files, as Windows lets no ordinary user: the
# window and its wine server run with the folder mounted read-only (a mount namespace
# of their own), so the window must keep its settings in %APPDATA%\mardiko\.
set -euo pipefail
prefix=$1 launcher=$2 installer=$(realpath "$3") earlier=${4:+$(realpath "$4")}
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

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MARDIKO'
vendor_key='HKLM\Software\The MARDIKO developers'
# A value of a key in registry view 32 or 64; fails when there is none.
reg_value() {
  run reg query "$2" /v "$3" "/reg:$1" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$3 *REG_[A-Z_]* *//p" | grep .
}
reg_key_exists() { run reg query "$2" "/reg:$1" </dev/null >/dev/null 2>&1; }
mardiko_folders() { find "$prefix/drive_c" -maxdepth 2 -type d -path '*/Program Files*/MARDIKO'; }

earlier_folder=""
if [ -n "$earlier" ]; then
  run "$(win "$earlier")" /S </dev/null >/dev/null 2>&1 || fail "the earlier silent install failed"
  earlier_folder=$(mardiko_folders | head -n1)
  [ -n "$earlier_folder" ] || fail "the earlier installer made no MARDIKO folder"
  # What a run with administrator rights leaves beside the program.
  printf '[Setting]\r\nFilename=C:\\fw.hex\r\n' >"$earlier_folder/MARDIKO.ini"
fi

run "$(win "$installer")" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed"
# 32-bit programs go to "Program Files (x86)" on 64-bit Windows.
[ "$(mardiko_folders | wc -l)" -le 1 ] || fail "MARDIKO is installed twice: $(mardiko_folders | tr '\n' ' ')"
folder=$(mardiko_folders | head -n1)
[ -n "$folder" ] || fail "no MARDIKO folder under Program Files"
if [ -n "$earlier_folder" ] && [ "$earlier_folder" != "$folder" ]; then
  [ ! -e "$earlier_folder" ] || fail "the earlier install is left: $(find "$earlier_folder" | tr '\n' ' ')"
  echo "the earlier install in ${earlier_folder#"$prefix/drive_c/"} is gone"
fi
for name in MARDIKO.exe mardiko-cli.exe README.md LICENSE Uninstall.exe; do
  [ -f "$folder/$name" ] || fail "$name is not installed"
done
find "$prefix/drive_c" -ipath '*/Start Menu/Programs/MARDIKO/MARDIKO.lnk' | grep -q . || fail "no Start-menu entry"
echo "installed in ${folder#"$prefix/drive_c/"}"

windows_folder="C:\\${folder#"$prefix/drive_c/"}"
windows_folder=${windows_folder//\//\\}

# One uninstall entry, in the view of the installer's architecture.
own_view=32 other_view=64
[[ "$installer" != *-win64.exe ]] || { own_view=64 other_view=32; }
reg_key_exists "$own_view" "$uninstall_key" || fail "no uninstall entry in the $own_view-bit registry view"
! reg_key_exists "$other_view" "$uninstall_key" || fail "an uninstall entry is left in the $other_view-bit registry view"
location=$(reg_value "$own_view" "$uninstall_key" InstallLocation) || fail "the uninstall entry has no InstallLocation"
[ "$location" = "$windows_folder" ] || fail "InstallLocation is $location, not $windows_folder"
quiet=$(reg_value "$own_view" "$uninstall_key" QuietUninstallString) || fail "the entry has no QuietUninstallString"
[ "$quiet" = "\"$windows_folder\\Uninstall.exe\" /S" ] || fail "QuietUninstallString is $quiet"
size=$(reg_value "$own_view" "$uninstall_key" EstimatedSize) || fail "the uninstall entry has no EstimatedSize"
size=$((size))
actual=$(du -sk --apparent-size "$folder" | cut -f1)
[ "$size" -ge $((actual * 9 / 10)) ] && [ "$size" -le $((actual * 11 / 10 + 8)) ] ||
  fail "EstimatedSize is $size KB, the folder holds $actual KB"
echo "uninstall entry: InstallLocation, QuietUninstallString, EstimatedSize $size KB"

if [ -n "${MARDIKO_SIGN_CAFILE:-}" ]; then
  for name in MARDIKO.exe mardiko-cli.exe Uninstall.exe; do
    osslsigncode verify -CAfile "$MARDIKO_SIGN_CAFILE" -in "$folder/$name" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log" >&2; fail "the installed $name carries no valid signature"; }
  done
  echo "the installed programs and uninstaller are signed"
fi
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

# What a run with administrator rights leaves beside the program.
printf '[Setting]\r\nFilename=C:\\fw.hex\r\n' >"$folder/MARDIKO.ini"

# Uninstalls with the entry's quiet command line, plus ARGS, and waits for it: the
# uninstaller runs on from a copy of itself.
uninstall() {
  local program=${quiet% /S}
  program=${program#\"}
  run "${program%\"}" /S "$@" </dev/null >/dev/null 2>&1 || fail "the silent uninstall failed"
  for _ in $(seq 200); do [ -e "$folder" ] || break; sleep 0.1; done
  [ ! -e "$folder" ] || fail "left behind: $(cd "$folder" && find . -mindepth 1 | tr '\n' ' ')"
}
uninstall
! find "$prefix/drive_c" -ipath '*/Start Menu/Programs/MARDIKO*' | grep -q . || fail "the Start-menu entry is left"
for view in 32 64; do
  ! reg_key_exists "$view" "$uninstall_key" || fail "the uninstall entry is left ($view-bit view)"
  ! reg_key_exists "$view" "$vendor_key" || fail "the vendor's registry key is left ($view-bit view)"
done
[ -f "$settings" ] || fail "the uninstall took the user's settings in %APPDATA%\\mardiko\\"
echo "uninstalled: nothing left under Program Files, in the Start menu or the registry; the user's settings kept"

run "$(win "$installer")" /S </dev/null >/dev/null 2>&1 || fail "the second silent install failed"
uninstall /RemoveSettings
[ ! -e "$appdata/mardiko" ] || fail "uninstall /RemoveSettings left %APPDATA%\\mardiko\\"
echo "uninstall /RemoveSettings: the user's settings removed too"
