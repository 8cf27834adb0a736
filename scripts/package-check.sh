#!/usr/bin/env bash
# Builds the .deb from a configured and built BUILD_DIR (or takes a .deb built
# before, on another release), installs it with apt-get, checks the installed
# programs as a user would meet them, and removes it again.
#
#   bash scripts/package-check.sh build/default
#   bash scripts/package-check.sh mardiko_1.2.3.4-1_amd64.deb
#
# Needs root (apt-get, a throwaway user), Xvfb and xdotool (scripts/install-deps.sh).
# Exits non-zero when any check fails; the machine is left as it was found.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR|DEB" >&2
  exit 64
fi
given_deb=""
if [ -f "$1" ] && [[ $1 == *.deb ]]; then
  given_deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  build_dir=$(cd "$1" && pwd)
fi
if [ -z "$given_deb" ] && [ ! -f "$build_dir/CPackConfig.cmake" ]; then
  echo "package-check: $build_dir/CPackConfig.cmake is missing: configure and build $1 first" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "package-check: must run as root (it installs the package and adds a throwaway user)" >&2
  exit 1
fi

failures=0
ok() { printf 'ok:   %s\n' "$*"; }
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
fatal() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

work=$(mktemp -d /tmp/mardiko-package-check.XXXXXX)
chmod 755 "$work"
user="mdkchk$$"
installed=no
user_added=no
pids=()

cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$user_added" = yes ]; then userdel -r "$user" >/dev/null 2>&1 || true; fi
  if [ "$installed" = yes ]; then
    # --purge: no record of the package is left behind either.
    if apt-get remove --purge -y mardiko >"$work/remove.log" 2>&1 && [ ! -e /usr/bin/mardiko-cli ]; then
      echo "ok:   apt-get remove --purge -y mardiko"
    else
      cat "$work/remove.log" >&2
      echo "FAIL: apt-get remove --purge -y mardiko" >&2
      status=1
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# A first line on stdout of a background program, within a time limit (seconds).
first_line() {
  local file=$1 limit=$2 i
  for ((i = 0; i < limit * 10; i++)); do
    if [ -s "$file" ] && [ "$(wc -l <"$file")" -ge 1 ]; then
      head -n 1 "$file"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Background programs run under timeout(1), so waiting for one is bounded: exit_code
# is its status, 124 when it had to be stopped.
wait_exit() {
  exit_code=0
  wait "$1" || exit_code=$?
}

if [ -n "$given_deb" ]; then
  deb=$given_deb
  ok "given $(basename "$deb")"
else
  echo "== Building the .deb"
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$build_dir/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fatal "cpack could not build the package"; }
  shopt -s nullglob
  debs=("$build_dir"/package/mardiko_*.deb)
  shopt -u nullglob
  [ ${#debs[@]} -eq 1 ] || fatal "expected one mardiko_*.deb in $build_dir/package, found ${#debs[@]}"
  deb=${debs[0]}
  ok "built $(basename "$deb")"
fi

# lintian as Debian's archive would run it: an error fails the check, warnings are shown.
command -v lintian >/dev/null || fatal "lintian is needed (scripts/install-deps.sh)"
if lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
  ok "lintian finds no error in $(basename "$deb") ($(grep -c '^W: ' "$work/lintian.log") warnings)"
  grep '^W: ' "$work/lintian.log" || true
else
  grep -v 'running with root privileges' "$work/lintian.log" >&2
  fail "lintian reports errors in $(basename "$deb")"
fi

echo "== Installing it"
if dpkg-query -W -f='${Status}' mardiko 2>/dev/null | grep -q 'install ok installed'; then
  fatal "mardiko is already installed on this machine; remove it first (apt-get remove mardiko)"
fi
installed=yes # from here on, cleanup removes it again, also after a half-done install
(cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive apt-get install -y "./$(basename "$deb")") \
  >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fatal "apt-get install ./$(basename "$deb")"; }
package_version=$(dpkg-query -W -f='${Version}' mardiko)
version=${package_version%-*}  # the programs' own version, without the Debian revision
ok "apt-get install ./$(basename "$deb") (version $package_version)"

echo "== The installed command line and simulator"
out=$(/usr/bin/mardiko-cli --version 2>&1) && code=0 || code=$?
if [ "$code" -eq 0 ] && [[ $out == "mardiko-cli $version "* ]]; then
  ok "mardiko-cli --version: $out"
else
  fail "mardiko-cli --version (exit $code) should start with 'mardiko-cli $version': $out"
fi

timeout 60 /usr/bin/mardiko-devsim --once --kind 2 --fw-version V9.87 >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
pids+=("$sim")
if port=$(first_line "$work/sim.out" 10); then
  out=$(/usr/bin/mardiko-cli version --port "$port" 2>&1) && code=0 || code=$?
  if [ "$code" -eq 0 ] && [ "$out" = "Dorvel OCD F/W V9.87" ]; then
    ok "mardiko-cli version --port $port: $out"
  else
    fail "mardiko-cli version --port $port (exit $code, expected 0 and 'Dorvel OCD F/W V9.87'): $out"
  fi
  wait_exit "$sim"
  [ "$exit_code" -eq 0 ] && ok "mardiko-devsim --once: $(cat "$work/sim.err")" ||
    fail "mardiko-devsim --once ended with $exit_code: $(cat "$work/sim.err")"
else
  fail "mardiko-devsim printed no port within 10 s: $(cat "$work/sim.err")"
fi

# No adapter here: discovery asks udev and finds nothing. "Setup error" would mean
# the installed program could not load libudev.
out=$(/usr/bin/mardiko-cli version 2>&1) && code=0 || code=$?
if [ "$code" -eq 2 ] && [ "$out" = "Can not open Virtual UART COM driver" ]; then
  ok "mardiko-cli version without --port: $out (udev asked)"
else
  fail "mardiko-cli version without --port (exit $code, expected 2 and 'Can not open Virtual UART COM driver'): $out"
fi

echo "== Desktop entry, man pages, udev rules"
if out=$(desktop-file-validate /usr/share/applications/mardiko.desktop 2>&1) && [ -z "$out" ]; then
  ok "desktop-file-validate mardiko.desktop"
else
  fail "desktop-file-validate /usr/share/applications/mardiko.desktop: $out"
fi
for page in mardiko mardiko-cli mardiko-devsim; do
  file=$(man -w "$page" 2>/dev/null) || {
    fail "man -w $page finds no page (a dpkg path-exclude for /usr/share/man?)"
    continue
  }
  if MANROFFOPT=-ww man -l -Tutf8 "$file" >"$work/man.out" 2>"$work/man.err" && [ ! -s "$work/man.err" ] &&
    grep -q "MARDIKO $version" "$work/man.out"; then
    ok "man $page renders ($file)"
  else
    fail "man -l $file: $(cat "$work/man.err")"
  fi
done
[ -f /usr/lib/udev/rules.d/60-mardiko.rules ] && ok "udev rules in /usr/lib/udev/rules.d" ||
  fail "/usr/lib/udev/rules.d/60-mardiko.rules is missing"

echo "== The window, as a user without root"
# Escape closes the window the way a user does, so it saves its settings; a
# signal would end it without. The install folder is not the user's to write.
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  fatal "Xvfb and xdotool are needed (scripts/install-deps.sh)"
useradd --create-home --home-dir "$work/home" --shell /bin/sh "$user"
user_added=yes
# -ac: the throwaway user may use this local-only display (no TCP) without an X cookie.
Xvfb -displayfd 3 -ac -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=("$!")
display=$(first_line "$work/display" 10) || fatal "Xvfb did not start: $(cat "$work/xvfb.log")"
timeout 90 runuser -u "$user" -- env -i HOME="$work/home" PATH=/usr/bin:/bin DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
  /usr/bin/mardiko >"$work/window.log" 2>&1 &
window=$!
pids+=("$window")
# Qt may replace its native window while it starts up, so a window id found
# early can die under xdotool: find it afresh on each try until the program ends.
closed=no
for ((try = 0; try < 30; try++)); do
  if ! kill -0 "$window" 2>/dev/null; then break; fi
  wid=$(DISPLAY=":$display" xdotool search --onlyvisible --name '^MARDIKO$' 2>/dev/null | tail -n 1) || true
  if [ -n "$wid" ]; then
    sleep 0.3
    DISPLAY=":$display" timeout 5 xdotool windowfocus --sync "$wid" key Escape >>"$work/xdotool.log" 2>&1 || true
  fi
  for ((i = 0; i < 10; i++)); do
    kill -0 "$window" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$window" 2>/dev/null || {
    closed=yes
    break
  }
done
if [ "$closed" = yes ]; then
  wait_exit "$window"
  settings="$work/home/.config/mardiko/mardiko.ini"
  if [ "$exit_code" -ne 0 ]; then
    fail "the window ended with $exit_code after Escape: $(cat "$work/window.log")"
  elif [ ! -f "$settings" ]; then
    fail "the window left no settings file at ~/.config/mardiko/mardiko.ini: $(find "$work/home" -name '*.ini')"
  elif [ "$(stat -c %U "$settings")" != "$user" ] || ! grep -qx '\[Setting\]' "$settings" ||
    ! grep -q '^Filename=' "$settings"; then
    fail "unexpected settings file $settings: $(ls -l "$settings"; cat "$settings")"
  else
    ok "the window keeps its settings in ~/.config/mardiko/mardiko.ini"
  fi
  [ ! -e /usr/bin/mardiko.ini ] || fail "a settings file appeared in /usr/bin"
else
  fail "the window did not close on Escape within 30 tries: $(cat "$work/xdotool.log" "$work/window.log")"
fi

echo "== Removing it"
# (cleanup removes the package and the user, and reports)
if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures check(s) failed" >&2
  exit 1
fi
echo "package-check: all checks passed"
