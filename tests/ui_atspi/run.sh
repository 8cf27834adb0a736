#!/usr/bin/env bash
# The Qt window through AT-SPI, as a screen reader reads it, in one locale:
#   run.sh MARDIKO TS LANGUAGE [VAR=VALUE...]
# An Xvfb and a D-Bus session of their own (the accessibility bus starts in it);
# the locale is VAR=VALUE alone, whatever the caller's was. LANGUAGE (en or ja)
# names the texts expected.
set -euo pipefail
exe=$1 ts=$2 language=$3
shift 3
here=$(dirname "$0")
for tool in Xvfb dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' || { echo "python3-pyatspi is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

state=$(mktemp -d)
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT
exec 3>"$state/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$state/display" ] && break; sleep 0.1; done
[ -s "$state/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

unset LANG LC_ALL LC_MESSAGES LANGUAGE MARDIKO_LANGUAGE
export DISPLAY=":$(head -n1 "$state/display")" XDG_CONFIG_HOME="$state/config" XDG_RUNTIME_DIR="$state/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
env "$@" dbus-run-session -- /usr/bin/python3 "$here/window_atspi.py" "$exe" "$ts" "$language" 2> >(grep -v -e 'fd limit' -e 'dbus-daemon\[' -e 'SpiRegistry daemon' >&2)
