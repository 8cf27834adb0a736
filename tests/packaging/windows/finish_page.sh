#!/usr/bin/env bash
# The installer's finish page under Wine, walked as a user walks it (not /S), in a
# prefix and on an Xvfb display of their own, both gone afterwards:
#   finish_page.sh PREFIX LAUNCHER DRIVER.EXE INSTALLER.EXE
# installs with "Run MARDIKO" unticked (nothing may start), then again over that install
# with it left ticked (the installed MARDIKO.exe must start and open its window); then the
# uninstaller's components page (its one label whole), cancelled.
set -euo pipefail
prefix=$(realpath -m "$1") launcher=$2 driver=$(realpath "$3") installer=$(realpath "$4")
wine_run=$(cd "$(dirname "$0")/../../wine" && pwd)/wine_run.sh
server="$(dirname "$launcher")/wineserver"
win() { echo "Z:${1//\//\\}"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$installer" ] || fail "no installer at $installer"

WINEPREFIX="$prefix" "$server" -k 2>/dev/null || true
rm -rf "$prefix"
work=$(mktemp -d)
xvfb=""
cleanup() {
  WINEPREFIX="$prefix" "$server" -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$prefix" "$prefix.lock" "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
"$wine_run" "$prefix" "$launcher" cmd /c exit </dev/null >/dev/null 2>&1 || fail "the Wine prefix did not boot"

# 32-bit programs go to "Program Files (x86)" on 64-bit Windows.
folder='C:\Program Files (x86)\MARDIKO'
[[ "$installer" != *-win64.exe ]] || folder='C:\Program Files\MARDIKO'
status=0
for choice in no-run run; do
  how=unticked
  [ "$choice" = no-run ] || how=ticked
  echo "--- the installer, finished with \"Run MARDIKO\" $how"
  # In the background, so that a signal ends the walk (through the cleanup) at once.
  timeout 90 "$wine_run" "$prefix" "$launcher" "$(win "$driver")" "$(win "$installer")" "$folder\\MARDIKO.exe" \
    "$choice" </dev/null &
  code=0
  wait $! || code=$?
  [ "$code" != 124 ] || echo "FAIL: the walk to finish with \"Run MARDIKO\" $how did not end within 90 s"
  [ "$code" = 0 ] || status=1
done
echo "--- the uninstaller's components page"
timeout 90 "$wine_run" "$prefix" "$launcher" "$(win "$driver")" "$folder\\Uninstall.exe" components </dev/null &
code=0
wait $! || code=$?
[ "$code" != 124 ] || echo "FAIL: the walk to the uninstaller's components did not end within 90 s"
[ "$code" = 0 ] || status=1
exit "$status"
