#!/bin/sh
# shellcheck disable=SC2016 # checks are single-quoted shell text, evaluated by check()
# /init of the system test's guest: starts udevd, plugs in simulated adapters of
# one kind (mardiko.kind= on the kernel command line) and checks the programs
# against the guest kernel's real USB serial driver.
#   acm:  dummy_hcd + a configfs ACM gadget per adapter; cdc_acm makes ttyACMn,
#         mardiko-devsim answers on the gadget side through mardiko-bytebridge.
#   ftdi: QEMU's usb-serial (ftdi_sio, ttyUSBn), its mardiko-devsim on the host;
#         the host plugs and unplugs it when asked on the control line (ttyS1).
# Every check prints "PASS: ..." or "FAIL: ..."; timings print as "TIME: ...".
# The last line is "@@RESULT <number of failures>".

export PATH=/bin:/sbin:/opt/mardiko/bin
# shellcheck source=/dev/null
. /etc/mardiko-systest.env # ACM_VID, ACM_PID: the ids the rules were given
FAILS=0
DEMO=/opt/mardiko/examples/demo-firmware.hex
ADAPTERS=3           # plugged in at once in the last group of checks
EXCHANGES=271        # acknowledged pieces of a download: 1 + 14 + 256
GADGETS=/sys/kernel/config/usb_gadget

pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
check() { # check NAME CONDITION: the condition is shell text, evaluated here
  if eval "$2"; then pass "$1"; else fail "$1"; fi
}
note() { echo "NOTE: $*"; }
show() { sed 's/^/    | /' "$@"; }

now_ms() { # from /proc/uptime: 10 ms steps, enough for emulation figures
  read -r up _ </proc/uptime
  echo "$((${up%.*} * 1000 + 1${up#*.} * 10 - 1000))"
}
timing() { # timing LABEL START_MS
  echo "TIME: $1: $(($(now_ms) - $2)) ms"
}

# wait_for TENTHS CONDITION: retries every 0.1 s; false when time runs out.
wait_for() {
  tries=$1
  shift
  while ! eval "$*"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

finish() {
  echo "@@RESULT $FAILS"
  sync
  poweroff -f
}

# ---- start-up -------------------------------------------------------------

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /run /tmp
mount -t devpts devpts /dev/pts
mount -t tmpfs run /run
mkdir /run/lock
mount -t tmpfs tmp /tmp
ln -s /proc/self/fd /dev/fd

read -r cmdline </proc/cmdline
for word in $cmdline; do
  case $word in mardiko.kind=*) KIND=${word#mardiko.kind=} ;; esac
done
case ${KIND:-} in
  acm) ;;
  ftdi)
    exec 5<>/dev/ttyS1
    stty -F /dev/ttyS1 raw -echo
    ;;
  *)
    echo "FAIL: no mardiko.kind=acm|ftdi on the kernel command line"
    FAILS=1
    finish
    ;;
esac

start=$(now_ms)
/lib/systemd/systemd-udevd --daemon
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add
udevadm settle --timeout=30
timing "udevd started and coldplug settled" "$start"
echo "TIME: kernel start to udev ready: $(now_ms) ms"

# ---- the two kinds of adapter --------------------------------------------

# host REQUEST: one line to the host on the control line, one line back.
host() {
  echo "$*" >&5
  read -r reply <&5
  echo "$reply"
}

setup_acm() {
  modprobe libcomposite && modprobe dummy_hcd num=$ADAPTERS || return 1
  mount -t configfs configfs /sys/kernel/config || return 1
  i=0
  while [ $i -lt $ADAPTERS ]; do
    g=$GADGETS/g$i
    mkdir "$g" "$g/strings/0x409" "$g/configs/c.1" "$g/functions/acm.usb$i" || return 1
    echo "0x$ACM_VID" >"$g/idVendor"
    echo "0x$ACM_PID" >"$g/idProduct"
    echo "SYSTEST$i" >"$g/strings/0x409/serialnumber"
    echo "MARDIKO test" >"$g/strings/0x409/manufacturer"
    echo "Simulated adapter $i" >"$g/strings/0x409/product"
    ln -s "$g/functions/acm.usb$i" "$g/configs/c.1/"
    i=$((i + 1))
  done
}

# plug N [DEVSIM OPTIONS...]: a fresh simulated adapter N, as a real one powers
# up fresh; its firmware text is "V1.00-N" so that answers tell adapters apart.
plug() {
  n=$1
  shift
  if [ "$KIND" = ftdi ]; then
    [ "$(host plug "$n" --fw-version "V1.00-$n" "$@")" = ok ]
    return
  fi
  rm -f "/tmp/received-$n.bin" "/run/sim-$n"
  mardiko-devsim --link "/run/sim-$n" --save-image "/tmp/received-$n.bin" \
    --fw-version "V1.00-$n" "$@" >/dev/null 2>"/tmp/devsim-$n.log" &
  echo $! >"/tmp/devsim-$n.pid"
  wait_for 50 test -e "/run/sim-$n" || return 1
  port=$(cat "$GADGETS/g$n/functions/acm.usb$n/port_num")
  mardiko-bytebridge "/dev/ttyGS$port" "/run/sim-$n" &
  echo $! >"/tmp/bridge-$n.pid"
  echo "dummy_udc.$n" >"$GADGETS/g$n/UDC"
}

unplug() {
  n=$1
  if [ "$KIND" = ftdi ]; then
    [ "$(host unplug "$n")" = ok ]
    return
  fi
  echo "" >"$GADGETS/g$n/UDC"
  for p in bridge devsim; do
    kill "$(cat "/tmp/$p-$n.pid")" 2>/dev/null
    wait "$(cat "/tmp/$p-$n.pid")" 2>/dev/null
  done
  true
}

# received_image N: the simulator N received a whole download, and it is the
# file's first 16 KB. Each answer is about the downloads since the last call.
# The simulator saves a download just after its last answer, so the flash may
# end first: a download not yet saved is waited for, up to 2 s.
received_image() {
  if [ "$KIND" = ftdi ]; then
    [ "$(host image "$1" wait)" = same ]
    return
  fi
  wait_for 20 test -f "/tmp/received-$1.bin" && cmp -s "/tmp/received-$1.bin" /tmp/expected.bin
  ok=$?
  rm -f "/tmp/received-$1.bin"
  return $ok
}
# forget_image N: drops what the simulator N saved so far, without waiting.
forget_image() {
  if [ "$KIND" = ftdi ]; then
    host image "$1" >/dev/null
  else
    rm -f "/tmp/received-$1.bin"
  fi
}

by_id_link() {
  for link in /dev/serial/by-id/*_SYSTEST"$1"-if00*; do
    [ -e "$link" ] && echo "$link" && return
  done
}
has_link() { [ -n "$(by_id_link "$1")" ]; }
no_link() { [ -z "$(by_id_link "$1")" ]; }

# node_of N: the tty of adapter N, once udevd has made its by-id link.
node_of() { readlink -f "$(by_id_link "$1")"; }

# plug_and_wait N [DEVSIM OPTIONS...]: plug in, wait for the tty; sets NODE.
plug_and_wait() {
  n=$1
  t0=$(now_ms)
  plug "$@" || { fail "plug in adapter $n"; return 1; }
  if ! wait_for 150 has_link "$n"; then
    fail "adapter $n: no tty appeared within 15 s"
    return 1
  fi
  udevadm settle --timeout=10
  NODE=$(node_of "$n")
  timing "plug-in to tty ready (adapter $n, $NODE)" "$t0"
}

unplug_and_wait() {
  unplug "$1" || fail "unplug adapter $1"
  wait_for 100 no_link "$1" || fail "adapter $1: tty still there 10 s after the unplug"
  udevadm settle --timeout=10
}

property() { udevadm info -q property -n "$1" | sed -n "s/^$2=//p"; }

# run NAME COMMAND...: runs a command, keeping its exit code, stdout and stderr.
run() {
  name=$1
  shift
  "$@" >"/tmp/$name.out" 2>"/tmp/$name.err"
  echo $? >"/tmp/$name.rc"
}
rc() { cat /tmp/"$1".rc; }
out_has() { grep -q -- "$2" /tmp/"$1".out; }
err_has() { grep -q -- "$2" /tmp/"$1".err; }
dump() {
  echo "    $1: exit $(rc "$1")"
  show /tmp/"$1".out /tmp/"$1".err
}

case $KIND in
  acm) check "gadgets set up (dummy_hcd num=$ADAPTERS, configfs ACM)" setup_acm || finish ;;
  ftdi) check "control line to the host" '[ "$(host hello)" = hello ]' || finish ;;
esac
mardiko-cli image "$DEMO" -o /tmp/expected.bin >/dev/null || fail "mardiko-cli image -o"
dmesg -c >/dev/null

# ---- one adapter: rules, listing, version, line rate, flash ---------------

plug_and_wait 0 || finish
stat -c '    | %A %U:%G %n' "$NODE"
udevadm info -q property -n "$NODE" |
  grep -E '^(MARDIKO_|ID_MM_|TAGS|CURRENT_TAGS|ID_VENDOR_ID|ID_MODEL_ID|ID_SERIAL_SHORT)' | show
check "udev: MARDIKO_INTERFACE_CLASS set on $NODE" '[ -n "$(property "$NODE" MARDIKO_INTERFACE_CLASS)" ]'
check "udev: ID_MM_DEVICE_IGNORE=1 on $NODE" '[ "$(property "$NODE" ID_MM_DEVICE_IGNORE)" = 1 ]'
check "udev: uaccess tag on $NODE" 'property "$NODE" TAGS | grep -q ":uaccess:"'
note "the access the uaccess tag grants needs a login manager (logind) this guest lacks: not checked"

run ports mardiko-cli ports
dump ports
check "ports: $NODE listed as the adapter's port" \
  'grep -F "$NODE " /tmp/ports.out | grep -q "adapter: yes  may open: yes  busy: no"'
run ports_json mardiko-cli ports --json
dump ports_json
# One device object a line, whatever the order of its keys.
check "ports --json: $NODE with interfaceClass true" \
  'tr "{" "\n" </tmp/ports_json.out | grep -F "\"node\":\"$NODE\"" | grep -q "\"interfaceClass\":true"'

dmesg -c >/dev/null
t0=$(now_ms)
run version mardiko-cli version
version_ms=$(($(now_ms) - t0))
timing "version (start-up, discovery, open, 2 exchanges)" "$t0"
dump version
check "version: exit 0, prints the version line" '[ "$(rc version)" = 0 ] && out_has version "V1.00-0"'
echo "    kernel log of the open:"
dmesg | grep -iE 'set line|baud' | show
if [ "$KIND" = acm ]; then
  check "line rate 0xFFFFFFFF accepted by cdc_acm (kernel: set line: -1 ...)" \
    '[ "$(rc version)" = 0 ] && dmesg | grep -q "set line: -1 "'
else
  check "line rate 0xFFFFFFFF accepted by ftdi_sio (kernel: Baud rate set to -1 ...)" \
    '[ "$(rc version)" = 0 ] && dmesg | grep -q "Baud rate set to -1 "'
fi
run version_json mardiko-cli version --json
dump version_json
check "version --json: success with the version text" \
  '[ "$(rc version_json)" = 0 ] && out_has version_json "\"outcome\":\"success\"" &&
    out_has version_json "\"versionText\":\"V1.00-0\""'

forget_image 0 # anything before this flash
t0=$(now_ms)
run flash mardiko-cli flash "$DEMO"
flash_ms=$(($(now_ms) - t0))
timing "flash without --port over $KIND" "$t0"
echo "TIME: per exchange over $KIND (flash minus version, $((EXCHANGES - 2)) exchanges):" \
  "$(((flash_ms - version_ms) * 1000 / (EXCHANGES - 2))) us"
dump flash
check "flash without --port: exit 0 and the success message" \
  '[ "$(rc flash)" = 0 ] && out_has flash "Please exit this program"'
check "flash: the adapter received exactly the file's first 16 KB" 'received_image 0'
check "flash: no lock file left behind" '[ ! -e "/run/lock/LCK..${NODE#/dev/}" ]'
run flash_json mardiko-cli flash --json "$DEMO"
dump flash_json
check "flash --json: success, found without a port and named, all 17284 bytes acknowledged (4 + 896 + 16384)" \
  '[ "$(rc flash_json)" = 0 ] && out_has flash_json "\"outcome\":\"success\"" &&
    out_has flash_json "\"port\":\"$NODE\"" && out_has flash_json "\"bytesAcknowledged\":17284"'
check "flash --json: the adapter received the file's first 16 KB" 'received_image 0'

# ---- a second program holding the tty -------------------------------------

# hold HOW NODE: another program holds NODE; sets HOLDER, its pid.
#   flock:    open under an exclusive flock, the lock our own open takes
#   open:     merely open, as a terminal program left on the port
#   lockfile: not open at all, but named by a live UUCP lock file
hold() {
  rm -f /tmp/held
  LOCKFILE=""
  case $1 in
    flock) (exec 7<"$2" && flock -x 7 && echo held >/tmp/held && exec sleep 600) & ;;
    open) (exec 7<"$2" && echo held >/tmp/held && exec sleep 600) & ;;
    lockfile)
      sleep 600 &
      LOCKFILE=/run/lock/LCK..${2#/dev/}
      printf '%10d\n' $! >"$LOCKFILE" && echo held >/tmp/held
      ;;
  esac
  HOLDER=$!
  wait_for 50 test -e /tmp/held || fail "could not hold $2 ($1)"
}
release() {
  kill "$HOLDER"
  wait "$HOLDER" 2>/dev/null
  [ -z "$LOCKFILE" ] || rm -f "$LOCKFILE"
}

for how in flock open lockfile; do
  hold $how "$NODE"
  run ports_held mardiko-cli ports
  dump ports_held
  check "held ($how): ports shows $NODE busy, held by sleep (pid $HOLDER)" \
    'grep -F -A1 "$NODE " /tmp/ports_held.out | grep -q "busy: yes" &&
      grep -F -A1 "$NODE " /tmp/ports_held.out | grep -qF "held by sleep (pid $HOLDER)"'
  run version_held mardiko-cli version
  dump version_held
  check "held ($how): version finds no adapter that opens (exit 2)" \
    '[ "$(rc version_held)" = 2 ] && err_has version_held "Can not open"'
  run version_port_held mardiko-cli version --port "$NODE"
  check "held ($how): version --port $NODE can't open it (exit 2)" \
    '[ "$(rc version_port_held)" = 2 ] && err_has version_port_held "Can not open"'
  release
done

# ---- another program opening the tty during a transfer ----------------------

# Root's open gets past the exclusive open (TIOCEXCL holds for others only):
# the flash tells of it beside its outcome. The answers are slowed so that the
# open lands in the middle of the transfer.
check "flash --json with nobody else on the port: no warning" '! out_has flash_json "\"warning\""'
unplug_and_wait 0
plug_and_wait 0 --latency 10 || finish
mardiko-cli flash --json "$DEMO" >/tmp/opened.out 2>/tmp/opened.err &
flasher=$!
ourlock=/run/lock/LCK..${NODE#/dev/}
wait_for 100 test -s "$ourlock" || fail "no lock file of the flash on $NODE"
(exec 7<"$NODE" && exec sleep 600) &
opener=$!
wait "$flasher"
echo $? >/tmp/opened.rc
dump opened
check "root opens $NODE during a flash: success, and the warning names sleep (pid $opener)" \
  '[ "$(rc opened)" = 0 ] &&
    out_has opened "\"warning\":\"another program had $NODE open during the transfer: sleep (pid $opener)\""'
kill "$opener"
wait "$opener" 2>/dev/null

# ---- hot-unplug in the middle of a transfer --------------------------------

unplug_and_wait 0
# The unplug comes after twice a whole unslowed flash (at least 1 s): well past
# the first 15 exchanges even on a loaded machine. The answers wait long enough
# (20 to 200 ms, far below the 2.1 s read time-out) for the 256 image pieces to
# last five times as long as that.
cut_ms=$((flash_ms * 2 > 1000 ? flash_ms * 2 : 1000))
latency=$((cut_ms * 5 / 256))
latency=$((latency < 20 ? 20 : latency > 200 ? 200 : latency))
plug_and_wait 0 --latency "$latency" || finish
mardiko-cli flash --quiet "$DEMO" >/tmp/cut.out 2>/tmp/cut.err &
flasher=$!
sleep "$((cut_ms / 1000)).$(printf %03d $((cut_ms % 1000)))"
ourlock=/run/lock/LCK..${NODE#/dev/}
check "during the flash its own lock file $ourlock names it (pid $flasher)" \
  '[ "$(tr -d " \n" <"$ourlock")" = "$flasher" ]'
t0=$(now_ms)
echo "    unplugged ${cut_ms} ms after the flash began (answers ${latency} ms late)"
unplug 0 || fail "unplug adapter 0 mid-transfer"
if wait_for 200 '! kill -0 "$flasher" 2>/dev/null'; then
  wait "$flasher"
  echo $? >/tmp/cut.rc
  timing "unplug to the flash's exit" "$t0"
else
  fail "flash still running 20 s after the unplug (hang)"
  kill -9 "$flasher"
  echo hang >/tmp/cut.rc
fi
dump cut
check 'unplug mid-transfer: "download hex data error.", exit 3' \
  '[ "$(rc cut)" = 3 ] && err_has cut "^download hex data error\.$"'
check "after the failed flash its lock file is gone" '[ ! -e "$ourlock" ]'
wait_for 100 no_link 0 || fail "adapter 0: tty still there after the unplug"
udevadm settle --timeout=10

run version_gone mardiko-cli version
dump version_gone
check "while unplugged: version reports no adapter (exit 2)" \
  '[ "$(rc version_gone)" = 2 ] && err_has version_gone "Can not open Virtual UART COM driver"'
run version_gone_json mardiko-cli version --json
dump version_gone_json
check "while unplugged: version --json says open_failed, exit code 2" \
  '[ "$(rc version_gone_json)" = 2 ] && out_has version_gone_json "\"outcome\":\"open_failed\"" &&
    out_has version_gone_json "\"exitCode\":2"'

plug_and_wait 0 || finish
run version_back mardiko-cli version
dump version_back
check "plugged in again: version works" '[ "$(rc version_back)" = 0 ] && out_has version_back "V1.00-0"'

# ---- several adapters at once ---------------------------------------------

i=1
while [ $i -lt $ADAPTERS ]; do
  plug_and_wait $i || finish
  i=$((i + 1))
done
run ports_all mardiko-cli ports
dump ports_all
check "ports: all $ADAPTERS adapters listed as the adapter's port" \
  '[ "$(grep -c "adapter: yes" /tmp/ports_all.out)" = $ADAPTERS ]'
# The adapters in the program's own order, by number.
order=""
grep 'adapter: yes' /tmp/ports_all.out | cut -d' ' -f1 >/tmp/listed
while read -r node; do
  i=0
  while [ $i -lt $ADAPTERS ]; do
    [ "$(node_of "$i")" = "$node" ] && order="$order $i"
    i=$((i + 1))
  done
done </tmp/listed
first=$(echo "$order" | cut -d' ' -f2)
second=$(echo "$order" | cut -d' ' -f3)
first=${first:-none}
second=${second:-none}
echo "    listed in this order: adapters$order"
run version_many mardiko-cli version
dump version_many
check "several adapters: version is answered by the first listed (adapter $first)" \
  '[ "$(rc version_many)" = 0 ] && out_has version_many "V1.00-$first"'

hold open "$(node_of "$first")"
i=0
while [ $i -lt $ADAPTERS ]; do
  forget_image $i
  i=$((i + 1))
done
run flash_past_held mardiko-cli flash "$DEMO"
dump flash_past_held
check "first adapter held (open): flash passes over it to the next that opens (adapter $second)" \
  '[ "$(rc flash_past_held)" = 0 ] && received_image "$second"'
check "first adapter held (open): nothing was sent to it" '! received_image "$first"'
release

# all_received EXCEPT: every adapter but number EXCEPT received the file's first
# 16 KB, and EXCEPT (if any) received nothing; one check each.
all_received() {
  i=0
  while [ $i -lt $ADAPTERS ]; do
    if [ "$i" = "$1" ]; then
      check "$2: adapter $i (held) was sent nothing" '! received_image $i'
    else
      check "$2: adapter $i received the file's first 16 KB" 'received_image $i'
    fi
    i=$((i + 1))
  done
}

if mardiko-cli flash --help | grep -q -- '--all'; then
  t0=$(now_ms)
  run flash_all mardiko-cli flash --all "$DEMO"
  timing "flash --all, $ADAPTERS adapters at once over $KIND" "$t0"
  dump flash_all
  check "flash --all: exit 0" '[ "$(rc flash_all)" = 0 ]'
  all_received none "flash --all"

  held=$(node_of "$first")
  hold open "$held"
  run flash_all_held mardiko-cli flash --all "$DEMO"
  dump flash_all_held
  check "flash --all, adapter $first held (open): exit 0, $held reported busy" \
    '[ "$(rc flash_all_held)" = 0 ] && cat /tmp/flash_all_held.out /tmp/flash_all_held.err | grep -F "$held" | grep -qi busy'
  all_received "$first" "flash --all, adapter $first held (open)"
  release
else
  note "flash --all is not in this mardiko-cli: not checked"
fi

if mardiko-cli version --help | grep -q -- '--all'; then
  run version_all mardiko-cli version --all
  dump version_all
  check "version --all: every adapter answers with its own version" \
    '[ "$(rc version_all)" = 0 ] && out_has version_all V1.00-0 && out_has version_all V1.00-1 &&
      out_has version_all V1.00-2'
fi

i=0
while [ $i -lt $ADAPTERS ]; do
  unplug_and_wait $i
  i=$((i + 1))
done

# ---- flash --watch: adapters flashed as udevd announces them ----------------

if mardiko-cli flash --help | grep -q -- '--watch'; then
  # Adapter 0 is there before the watch begins, adapter 1 comes while it runs.
  plug_and_wait 0 || finish
  mardiko-cli flash --watch --count 2 --quiet "$DEMO" >/tmp/watch.out 2>/tmp/watch.err &
  watcher=$!
  wait_for 100 "grep -q '^$(node_of 0): success' /tmp/watch.out"
  plug_and_wait 1 || finish
  if wait_for 300 '! kill -0 "$watcher" 2>/dev/null'; then
    wait "$watcher"
    echo $? >/tmp/watch.rc
  else
    kill "$watcher"
    echo "still running 30 s after the second plug-in" >/tmp/watch.rc
  fi
  dump watch
  check "flash --watch --count 2: exit 0 once both were flashed" '[ "$(rc watch)" = 0 ]'
  check "flash --watch: the adapter present at the start received the file's first 16 KB" 'received_image 0'
  check "flash --watch: the adapter plugged in during the watch received it too" 'received_image 1'
  unplug_and_wait 0
  unplug_and_wait 1
else
  note "flash --watch is not in this mardiko-cli: not checked"
fi
finish
