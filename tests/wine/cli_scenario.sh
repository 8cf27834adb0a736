#!/usr/bin/env bash
# One scenario of mardiko-cli.exe under Wine against the Linux simulator on COM5, the
# adapter found through Wine's own setupapi (no --port unless the scenario says so):
#   cli_scenario.sh PREFIX LAUNCHER CLI.EXE DEVSIM SOURCE_DIR SCENARIO [CONSOLE_PROBE.EXE]
# Wine does not hold a COM port for one program (a second open of an open port
# succeeds), so a port held by another program can't be shown here; the Linux suite
# covers it.
set -euo pipefail
prefix=$1 launcher=$2 cli=$3 devsim=$4 source=$5 scenario=$6 probe=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
run() { "$here/wine_run.sh" "$prefix" "$launcher" "$@"; }
win() { echo "Z:${1//\//\\}"; }
[ -x "$devsim" ] || { echo "the simulator $devsim is missing: build the Linux preset (default) first" >&2; exit 1; }

work=$(mktemp -d)
sim=""
cleanup() {
  [ -z "$sim" ] || { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
  rm -f "$prefix/dosdevices/com4" "$prefix/dosdevices/com5" "$prefix/dosdevices/com12" "$prefix/dosdevices/usb#"*
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.txt; do echo "--- $(basename "$f")"; cat "$f"; done >&2; exit 1; }

register() {  # register COMn ...: the interfaces Wine's setupapi will list
  bash "$here/registry.sh" "$work/adapter.reg" "$@"
  run reg import "$(win "$work/adapter.reg")" >/dev/null 2>&1 || fail "reg import"
}

sim_port=com5
start_sim() {  # start_sim ARGS...: the simulator on $sim_port (COM5), one session
  rm -f "$prefix/dosdevices/com4" "$prefix/dosdevices/com5" "$prefix/dosdevices/com12"
  "$devsim" --once --grace 200 --link "$prefix/dosdevices/$sim_port" "$@" >"$work/devsim-out.txt" 2>"$work/devsim.txt" &
  sim=$!
  for _ in $(seq 100); do [ -L "$prefix/dosdevices/$sim_port" ] && return; sleep 0.05; done
  fail "the simulator made no $sim_port"
}

wait_sim() {  # waits for the simulator's one session; its exit code in $sim_code
  sim_code=0
  wait "$sim" || sim_code=$?
  sim=""
}

cli() {  # cli ARGS...: mardiko-cli.exe; its exit code in $code, output in out.txt / err.txt
  code=0
  run "$cli" "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt" || code=$?
  tr -d '\r' <"$work/out.txt" >"$work/out"; mv "$work/out" "$work/out.txt"
  tr -d '\r' <"$work/err.txt" >"$work/err"; mv "$work/err" "$work/err.txt"
}

# on_console HANDLE ARGS...: mardiko-cli.exe on a Wine console, run by the probe; wine runs on
# a pseudo-terminal (script), so Wine's console serves it. What the console holds afterwards
# is in console.txt, its rows in $rows (see console_probe.cpp).
on_console() {
  [ -x "$probe" ] || fail "no console probe given"
  local handle=$1
  shift
  local command
  command=$(printf '%q ' "$here/wine_run.sh" "$prefix" "$launcher" "$probe" "$handle" "$(win "$work/console.txt")" \
    "$(win "$cli")" "$@")
  script -qfec "stty cols 100 rows 24; $command" /dev/null </dev/null >/dev/null 2>&1 || fail "the console probe failed"
  rows=$(sed -n 's/^row //p' "$work/console.txt")
}
# The bar's last drawing, once, on the first row; the results below it.
bar_rows() {
  printf '%s\n' "image data   \[#{30}\] 17284/17284 bytes 100% +[0-9]+\.[0-9]s$1" 'success' \
    'Please exit this program and remove a USB cable\.'
}
expect_rows() {
  local expected
  expected=$(bar_rows "$1")
  [ "$(wc -l <<<"$rows")" = "$(wc -l <<<"$expected")" ] || fail "the console's rows are not the bar's one and the results"
  paste -d '\n' <(echo "$expected") <(echo "$rows") | while IFS= read -r pattern && IFS= read -r row; do
    grep -qxE -- "$pattern" <<<"$row" || { echo "row \"$row\" is not /$pattern/" >&2; exit 1; }
  done || fail "the console's rows"
}

# use_locale LOCALE CODEPAGE: Wine runs in LOCALE (made here), whose ANSI code page is CODEPAGE.
use_locale() {
  export LOCPATH="$work/locale"
  mkdir -p "$LOCPATH"
  localedef -i "${1%.*}" -f UTF-8 "$LOCPATH/$1" 2>/dev/null || fail "no $1 locale to run Wine in"
  export LANG=$1 LC_ALL=$1
  run reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP </dev/null >"$work/acp.txt" 2>&1 || true
  grep -q "ACP *REG_SZ *$2" "$work/acp.txt" || fail "$1: Wine runs on another code page than $2"
}

expect_code() { [ "$code" = "$1" ] || fail "${2:-}${2:+: }exit code $code, expected $1"; }
expect_out() { [ "$(cat "$work/out.txt")" = "$1" ] || fail "stdout is not: $1"; }
expect_err() { grep -qxF -- "$1" "$work/err.txt" || fail "stderr lacks: $1"; }

firmware="$source/examples/demo-firmware.hex"
flash_succeeds() {  # what a complete download gives, on the wire too
  cli flash "$(win "$firmware")" "$@"
  expect_code 0
  expect_out $'success\nPlease exit this program and remove a USB cable.'
  wait_sim
  [ "$sim_code" = 0 ] || fail "the simulator saw an unclean session"
  grep -qF "download: 17284 bytes received, complete, 271 pieces; no violations" "$work/devsim.txt" ||
    fail "the wire was not 271 pieces, 17,284 bytes"
  cli image "$(win "$firmware")" -o "$(win "$work/expected.bin")"
  expect_code 0
  cmp -s "$work/expected.bin" "$work/received.bin" || fail "the adapter received another image"
}

case "$scenario" in
  flash)
    register COM5
    start_sim --save-image "$work/received.bin"
    flash_succeeds
    ;;
  flash-second-interface)  # the first registered interface's port is missing: the second wins
    register COM4 COM5
    start_sim --save-image "$work/received.bin"
    flash_succeeds
    ;;
  flash-port)  # by name, without discovery: COM5, \\.\COM5, and COM12 (above COM9)
    register
    start_sim --save-image "$work/received.bin"
    flash_succeeds --port COM5
    start_sim --save-image "$work/received.bin"
    flash_succeeds --port '\\.\COM5'
    start_sim  # the prefix opens the port, and only that: progress and result say COM5
    cli flash "$(win "$firmware")" --port '\\.\com5' --json --progress
    expect_code 0
    [ "$(grep -c '"port":"COM5"' "$work/out.txt")" = "$(wc -l <"$work/out.txt")" ] || fail "the port is not named COM5"
    wait_sim
    sim_port=com12
    start_sim --save-image "$work/received.bin"
    flash_succeeds --port COM12
    ;;
  flash-all)  # every adapter at once: found by discovery, named with the USB device's ids and serial
    register COM5
    start_sim --save-image "$work/received.bin"
    cli flash "$(win "$firmware")" --all --json
    expect_code 0
    head -n 1 "$work/out.txt" | grep -qF '"outcome":"success"' || fail "the adapter's result is not a success"
    head -n 1 "$work/out.txt" | grep -qF '"serial":"SIMCOM5"' || fail "the adapter's serial is not SIMCOM5"
    head -n 1 "$work/out.txt" | grep -qF '"vendorId":"1234"' || fail "the adapter's vendor id is not 1234"
    grep -qF '"succeeded":1' "$work/out.txt" || fail "the summary does not count one flashed"
    wait_sim
    [ "$sim_code" = 0 ] || fail "the simulator saw an unclean session"
    ;;
  flash-serial)  # by USB serial number, as on Linux; the record traces the unit with the file's SHA-256
    register COM5
    cli flash "$(win "$firmware")" --serial NOPE
    expect_code 2 "an absent serial number"
    expect_err "no adapter with USB serial number NOPE"
    start_sim --save-image "$work/received.bin"
    cli flash "$(win "$firmware")" --serial SIMCOM5 --json --progress --log "$(win "$work/flash.log")" --station "bench 1"
    expect_code 0
    grep -qF '"event":"progress"' "$work/out.txt" || fail "no progress objects"
    sha=$(sha256sum "$firmware" | cut -d' ' -f1)
    grep -F '"serial":"SIMCOM5"' "$work/flash.log" | grep -F "\"sha256\":\"$sha\"" | grep -qF '"station":"bench 1"' ||
      fail "the log record does not name SIMCOM5, the file's SHA-256 and the station"
    grep -qE '"host":"[^"]+"' "$work/flash.log" || fail "the log record names no host"
    # One name for the port, as `ports` gives it, in progress, result and log alike.
    ! grep -hF '"port":' "$work/out.txt" "$work/flash.log" | grep -vqF '"port":"COM5"' ||
      fail "the port is not named COM5 everywhere"
    wait_sim
    [ "$sim_code" = 0 ] || fail "the simulator saw an unclean session"
    ;;
  flash-watch)  # --watch: no adapter at first; the one that appears is flashed, and --count 1 ends the watch
    register
    start_sim --save-image "$work/received.bin"
    code=0
    timeout 60 "$here/wine_run.sh" "$prefix" "$launcher" "$cli" flash "$(win "$firmware")" --watch --count 1 --json \
      </dev/null >"$work/out.txt" 2>"$work/err.txt" &
    watch=$!
    sleep 2  # the watch is under way, with nothing to flash
    register COM5
    wait "$watch" || code=$?
    tr -d '\r' <"$work/out.txt" >"$work/out"; mv "$work/out" "$work/out.txt"
    expect_code 0 "the watch"
    head -n 1 "$work/out.txt" | grep -qF '"outcome":"success"' || fail "the adapter plugged in was not flashed"
    grep -qF '"succeeded":1' "$work/out.txt" || fail "the summary does not count one flashed"
    wait_sim
    [ "$sim_code" = 0 ] || fail "the simulator saw an unclean session"
    ;;
  flash-watch-port)  # --watch of a port named with --port: flashed while it is there, by its one name
    register
    start_sim --save-image "$work/received.bin"
    code=0
    timeout 60 "$here/wine_run.sh" "$prefix" "$launcher" "$cli" flash "$(win "$firmware")" --watch --port '\\.\com5' \
      --count 1 --json </dev/null >"$work/out.txt" 2>"$work/err.txt" || code=$?
    tr -d '\r' <"$work/out.txt" >"$work/out"; mv "$work/out" "$work/out.txt"
    expect_code 0 "the watch"
    head -n 1 "$work/out.txt" | grep -qF '"outcome":"success"' || fail "the named port was not flashed"
    head -n 1 "$work/out.txt" | grep -qF '"port":"COM5"' || fail "the port is not named COM5"
    wait_sim
    [ "$sim_code" = 0 ] || fail "the simulator saw an unclean session"
    ;;
  flash-refused-self-start)
    register COM5
    start_sim --refuse self-start
    cli flash "$(win "$firmware")"
    expect_code 3
    expect_err "send self start cmd error."
    wait_sim
    [ "$sim_code" = 1 ] || fail "the simulator's session should be incomplete"
    grep -qE "download: 4 bytes received, incomplete, scripted fault at self-start, .*1 piece; no violations" \
      "$work/devsim.txt" || fail "the host went on after the refusal"
    ;;
  flash-stalled-write)  # an adapter that takes no more bytes: its line's buffer full, its end never read
    register
    rm -f "$prefix/dosdevices/com5"
    python3 - "$prefix/dosdevices/com5" >"$work/pty.txt" 2>&1 <<'PY' &
import os, sys, time, tty
master, slave = os.openpty()
tty.setraw(slave)
os.set_blocking(slave, False)
for _ in range(2):  # raw and down to single bytes, until nothing more goes in
    for size in (4096, 256, 1):
        try:
            while True:
                os.write(slave, bytes(size))
        except BlockingIOError:
            pass
    time.sleep(0.05)
name = os.ttyname(slave)
os.close(slave)  # the master stays open: the bytes stay queued
os.symlink(name, sys.argv[1])
time.sleep(110)
PY
    sim=$!
    for _ in $(seq 100); do [ -L "$prefix/dosdevices/com5" ] && break; sleep 0.05; done
    [ -L "$prefix/dosdevices/com5" ] || fail "no stalled COM5"
    cli flash "$(win "$firmware")" --port COM5 --json
    expect_code 3
    grep -qF '"phase":"self_start"' "$work/out.txt" || fail "not the self start command"
    grep -qF '"cause":{"kind":"timeout"}' "$work/out.txt" || fail "the stalled write is no time-out"
    ;;
  flash-silent-image)
    register COM5
    start_sim --silence image:100
    cli flash "$(win "$firmware")"
    expect_code 3
    expect_err "download hex data error."
    wait_sim
    grep -qF "download: 7364 bytes received, incomplete, scripted fault at image:100, 116 pieces; no violations" \
      "$work/devsim.txt" || fail "the host did not stop at the silent chunk"
    ;;
  signatures)  # --require-signature: the Linux build's outputs and exit codes, byte for byte but the paths
    linux_cli="$(dirname "$devsim")/mardiko-cli"
    [ -x "$linux_cli" ] || fail "the Linux build's mardiko-cli is missing"
    fixtures="$source/tests/signature/fixtures"
    cp "$firmware" "$work/fw.hex"
    cp "$fixtures/demo-firmware.hex.minisig" "$work/fw.hex.minisig"
    python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[b.index(b":", 1) + 1] ^= 1; open(sys.argv[2], "wb").write(b)' \
      "$work/fw.hex" "$work/changed.hex"
    cp "$work/fw.hex.minisig" "$work/changed.hex.minisig"
    head -c 150 "$work/fw.hex.minisig" >"$work/cut.minisig"
    echo "untrusted comment: not a key" >"$work/garbage.pub"
    key_a="$fixtures/test-only-a.pub"
    same_as_linux() {  # same_as_linux ARGS...: with each path in the Windows form for the Windows build
      local args=() arg
      for arg in "$@"; do if [[ "$arg" == /* ]]; then args+=("$(win "$arg")"); else args+=("$arg"); fi; done
      cli image "${args[@]}"
      local linux_code=0
      "$linux_cli" image "$@" </dev/null >"$work/linux-out.txt" 2>"$work/linux-err.txt" || linux_code=$?
      for stream in out err; do
        local expected
        expected=$(cat "$work/linux-$stream.txt")
        for arg in "$@"; do
          [[ "$arg" == /* ]] || continue
          local windows
          windows=$(win "$arg")
          [[ " $* " != *" --json "* ]] || windows=${windows//\\/\\\\}  # escaped in a JSON string
          expected=${expected//"$arg"/"$windows"}
        done
        [ "$(cat "$work/$stream.txt")" = "$expected" ] || fail "image $*: std$stream is not the Linux build's"
      done
      [ "$code" = "$linux_code" ] || fail "image $*: exit code $code, the Linux build's $linux_code"
    }
    same_as_linux "$work/fw.hex" --require-signature "$key_a"
    grep -qE '^signature: +good, key [0-9A-F]{16} \(release 1\.2\)$' "$work/out.txt" || fail "the good signature"
    same_as_linux "$work/fw.hex" --require-signature "$key_a" --json
    same_as_linux "$work/changed.hex" --require-signature "$key_a"
    grep -qF "signature check failed: bad signature" "$work/err.txt" || fail "a changed byte passed"
    same_as_linux "$work/fw.hex" --require-signature "$fixtures/test-only-b.pub"
    grep -qF "signature check failed: key id does not match" "$work/err.txt" || fail "another key's signature passed"
    same_as_linux "$fixtures/fw.hex" --require-signature "$key_a" --signature "$fixtures/fw.hex.legacy.minisig"
    same_as_linux "$work/fw.hex" --require-signature "$key_a" --signature "$work/cut.minisig"
    same_as_linux "$work/fw.hex" --require-signature "$work/garbage.pub"
    same_as_linux "$work/fw.hex" --require-signature "$key_a" --signature "$work/none.minisig"
    same_as_linux "$work/fw.hex" --require-signature "$work/none.pub"
    mkdir "$work/Müller 表"  # names beyond the code page: the key and signature open as the firmware does
    cp "$work/fw.hex" "$work/fw.hex.minisig" "$key_a" "$work/Müller 表/"
    same_as_linux "$work/Müller 表/fw.hex" --require-signature "$work/Müller 表/test-only-a.pub"
    same_as_linux "$work/Müller 表/fw.hex" --require-signature "$work/Müller 表/test-only-a.pub" --signature "$work/Müller 表/none"
    # Refused files reach no adapter: the simulator sees no session until the good one.
    register COM5
    start_sim --save-image "$work/received.bin"
    cli flash "$(win "$work/changed.hex")" --require-signature "$(win "$key_a")" --json
    expect_code 1 "a changed byte"
    grep -qF '"outcome":"signature_refused"' "$work/out.txt" || fail "a changed byte is not signature_refused"
    cli flash "$(win "$work/fw.hex")" --require-signature "$(win "$fixtures/test-only-b.pub")"
    expect_code 1 "another key"
    kill -0 "$sim" 2>/dev/null && ! grep -q "download:" "$work/devsim.txt" || fail "a refused flash reached the adapter"
    firmware="$work/fw.hex"
    flash_succeeds --require-signature "$(win "$key_a")"
    ;;
  no-adapter)
    register
    for command in flash version; do
      if [ "$command" = flash ]; then cli flash "$(win "$firmware")"; else cli version; fi
      expect_code 2
      expect_err "Can not open Virtual UART COM driver"
    done
    ;;
  version-kinds)  # every kind of the adapter, as the version query names it
    register COM5
    while IFS='|' read -r kind sub text; do
      start_sim --kind "$kind" --sub-kind "$sub" --fw-version V2.05
      cli version
      expect_code 0 "kind $kind/$sub"
      expect_out "$text"
      wait_sim
      [ "$sim_code" = 0 ] || fail "kind $kind/$sub: the simulator saw an unclean session"
    done <<'ROWS'
0|-1|Halvin StarterKit F/W V2.05
1|-1|Wendrel F/W V2.05
2|-1|Dorvel OCD F/W V2.05
3|-1|Corrin OCD F/W V2.05
4|0|Halvin OCD F/W V2.05
4|1|Lunde OCD F/W V2.05
4|2|Lunde/Pico OCD F/W V2.05
4|7|Lunde OCD F/W V2.05
5|-1|Quorra OCD F/W V2.05
10|-1|Misel OCD F/W V2.05
11|-1|Tavo OCD F/W V2.05
ROWS
    ;;
  ports)
    register COM5
    cli ports  # registered, but the port is not there
    expect_code 0
    expect_out "COM5  1234:5678  serial SIMCOM5  adapter: yes  may open: no  busy: unknown
  not present: the port is listed, but it is not there; plug the adapter in again"
    start_sim
    cli ports
    expect_code 0
    expect_out "COM5  1234:5678  serial SIMCOM5  adapter: yes  may open: yes  busy: no"
    ;;
  ports-adapter-interface)  # a port that offers only the adapter's interface is listed, and flashed
    register only:COM5
    start_sim
    cli ports
    expect_code 0
    expect_out "COM5  1234:5678  serial SIMCOM5  adapter: yes  may open: yes  busy: no"
    register root:COM5  # no USB device, no port name: the interface's path names the port
    cli ports --json
    expect_code 0
    grep -qF '"node":"COM5"' "$work/out.txt" || fail "the port is not listed by its name"
    grep -qF '"usbId":null' "$work/out.txt" || fail "a port of no USB device has USB ids"
    grep -qF '"interfaceClass":true' "$work/out.txt" || fail "the port is not marked as the adapter's"
    kill "$sim"; wait "$sim" 2>/dev/null || true; sim=""
    start_sim --save-image "$work/received.bin"
    flash_succeeds
    ;;
  ports-device-path)  # an adapter whose interface has its device's path: named by its COM port, opened by its interface
    register device:COM5
    # The interface's path alone reaches the simulator: discovery must open the adapter by it,
    # in each way it opens one (the single flash and query, the window's too; the fleet; the
    # flash after its version), `ports` must look at it there, and both name it COM5.
    interface="$prefix/dosdevices/usb#vid_1234&pid_5678#simcom5#{6e21b4a7-0c93-4d5f-a8e2-73f10b9c5d46}"
    rm -f "$prefix/dosdevices/com5"
    "$devsim" --grace 200 --link "$interface" >"$work/devsim-out.txt" 2>"$work/devsim.txt" &
    sim=$!
    for _ in $(seq 100); do [ -L "$interface" ] && break; sleep 0.05; done
    [ -L "$interface" ] || fail "the simulator made no link at the interface's path"
    cli ports
    expect_code 0
    expect_out "COM5  1234:5678  serial SIMCOM5  adapter: yes  may open: yes  busy: no"
    cli version
    expect_code 0 "version by discovery"
    cli flash "$(win "$firmware")"
    expect_code 0 "a single flash by discovery"
    cli flash "$(win "$firmware")" --record-version --json
    expect_code 0 "a single flash after its version"
    cli flash "$(win "$firmware")" --all --record-version --json
    expect_code 0 "the fleet's flash after its version"
    head -n 1 "$work/out.txt" | grep -qF '"port":"COM5"' || fail "discovery names the adapter otherwise"
    head -n 1 "$work/out.txt" | grep -qF '"outcome":"success"' || fail "the adapter's result is not a success"
    kill "$sim"; wait "$sim" 2>/dev/null || true; sim=""
    [ "$(grep -c "download: 17284 bytes received, complete, 271 pieces; no violations" "$work/devsim.txt")" = 3 ] ||
      fail "the simulator did not see three whole downloads"
    rm -f "$interface"
    start_sim
    # A named port has the serial number and ids of the adapter on it (--confirm needs them).
    code=0
    timeout 60 "$here/wine_run.sh" "$prefix" "$launcher" "$cli" flash "$(win "$firmware")" --watch --port COM5 --count 1 \
      --json </dev/null >"$work/out.txt" 2>"$work/err.txt" || code=$?
    tr -d '\r' <"$work/out.txt" >"$work/out"; mv "$work/out" "$work/out.txt"
    expect_code 0 "the watch of COM5"
    head -n 1 "$work/out.txt" | grep -F '"port":"COM5"' | grep -F '"serial":"SIMCOM5"' | grep -qF '"vendorId":"1234"' ||
      fail "the named port's result lacks the adapter's serial number or ids"
    head -n 1 "$work/out.txt" | grep -qF '"outcome":"success"' || fail "the named port was not flashed"
    wait_sim
    [ "$sim_code" = 0 ] || fail "the simulator saw an unclean session"
    ;;
  unicode-names)  # any name on any code page: a Japanese one on cp1252, a German one on cp932
    register COM5
    while IFS='|' read -r locale codepage folder; do
      use_locale "$locale" "$codepage"
      mkdir -p "$work/$folder"
      firmware="$work/$folder/$folder.hex"
      cp "$source/examples/demo-firmware.hex" "$firmware"
      cli image "$(win "$firmware")" -o "$(win "$work/$folder/$folder.bin")"
      expect_code 0 "$locale: image"
      grep -qxF "file:            $(win "$firmware")" "$work/out.txt" "$work/err.txt" || fail "$locale: the name is not printed in UTF-8"
      cli image "$(win "$firmware")" --json
      json_name=$(win "$firmware" | sed 's/\\/\\\\/g')
      grep -qF "\"file\":\"$json_name\"" "$work/out.txt" || fail "$locale: the JSON's name"
      start_sim --save-image "$work/received.bin"
      flash_succeeds --port COM5
      cmp -s "$work/expected.bin" "$work/$folder/$folder.bin" || fail "$locale: image -o wrote another image"
      start_sim
      cli flash "$(win "$firmware")" --all --log "$(win "$work/$folder/$folder.log")" --json
      expect_code 0 "$locale: flash --all --log"
      wait_sim
      grep -qF '"outcome":"success"' "$work/$folder/$folder.log" || fail "$locale: the log has no success"
      # The full path is the same UTF-8 as the name given, in the record and in the JSON.
      for where in "$work/$folder/$folder.log" "$work/out.txt"; do
        grep -F "\"file\":\"$json_name\"" "$where" | grep -qF "\"fullPath\":\"$json_name\"" ||
          fail "$locale: the full path in $(basename "$where") is not the name given"
      done
    done <<'ROWS'
en_US.UTF-8|1252|表示フォルダ
ja_JP.UTF-8|932|Müller Ä
ROWS
    ;;
  help)  # "/?" is the help, as in every Windows program; for a command too
    cli '/?'
    expect_code 0
    head -n 1 "$work/out.txt" | grep -q '^mardiko-cli: rewrites the firmware' || fail "/? does not show the help"
    cli flash '/?'
    expect_code 0
    grep -q -- '--port' "$work/out.txt" || fail "flash /? does not show flash's help"
    ;;
  console-escapes)  # the CLI switches the console to escapes and redraws the bar in place
    start_sim --latency 1
    on_console console flash "$(win "$firmware")" --port COM5
    grep -qxF 'exit 0' "$work/console.txt" || fail "the flash failed"
    grep -qxF 'escapes before: no' "$work/console.txt" || fail "the console had escapes before the CLI ran"
    grep -qxF 'escapes after: yes' "$work/console.txt" || fail "the console was not switched to escapes"
    # Wine's console keeps the erase-to-end as text (it interprets no escapes); one that does
    # leaves nothing. No other escape is written.
    expect_rows '(\\x1b\[K)?'
    wait_sim
    [ "$sim_code" = 0 ] || fail "the simulator saw an unclean session"
    ;;
  console-unicode)  # text beyond ASCII reaches the console whole, whatever its code page, which is given back
    register COM5
    while IFS='|' read -r locale codepage; do
      use_locale "$locale" "$codepage"
      mkdir -p "$work/Müller"
      cp "$firmware" "$work/Müller/表.hex"
      on_console console image "$(win "$work/Müller/表.hex")"
      grep -qxF 'exit 0' "$work/console.txt" || fail "$locale: image failed"
      grep -qxF "file:            $(win "$work/M\\xfcller/\\x8868.hex")" <<<"$rows" ||
        fail "$locale: the name on standard output is not the name given"
      grep -q '^code page before: [1-9]' "$work/console.txt" || fail "$locale: no code page before"
      [ "$(sed -n 's/^code page before: //p' "$work/console.txt")" = "$(sed -n 's/^code page after: //p' "$work/console.txt")" ] ||
        fail "$locale: the console's code page was not given back"
      on_console console version --serial "Ä表"
      grep -qxF 'exit 2' "$work/console.txt" || fail "$locale: an absent serial number"
      [ "$rows" = 'no adapter with USB serial number \xc4\x8868' ] || fail "$locale: the message on standard error"
    done <<'ROWS'
en_US.UTF-8|1252
ja_JP.UTF-8|932
ROWS
    ;;
  console-refused)  # a console that won't tell its mode: the bar is redrawn without escapes
    start_sim --latency 1
    on_console write-only flash "$(win "$firmware")" --port COM5
    grep -qxF 'exit 0' "$work/console.txt" || fail "the flash failed"
    grep -qxF 'escapes after: no' "$work/console.txt" || fail "the console was switched to escapes"
    ! grep -qF '\x1b' <<<"$rows" || fail "an escape reached the console"
    expect_rows ''
    wait_sim
    [ "$sim_code" = 0 ] || fail "the simulator saw an unclean session"
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "ok: $scenario"
