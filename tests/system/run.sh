#!/usr/bin/env bash
# System test: the programs against a real kernel's USB serial drivers (cdc_acm,
# ftdi_sio) and a real udevd applying packaging/linux/60-mardiko.rules on a
# hotplug, in QEMU guests booting Debian's own kernel.
#
#   tests/system/run.sh [--kind acm|ftdi|both] [BUILD_DIR]   (default: both, build/default)
#
# Exit: 0 every check passed; 1 a check failed; 77 QEMU or the guest's parts
# can't be had on this machine (the test is skipped and says why; under CI
# that is a failure too).
# Downloads (kernel, udev, kmod) are cached in $MARDIKO_SYSTEST_CACHE, by default
# ~/.cache/mardiko-systest. Timings printed are emulation figures, not hardware ones.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
kinds=(acm ftdi)
build_dir=$source_dir/build/default
while [ $# -gt 0 ]; do
  case $1 in
    --kind)
      case ${2:-} in
        acm | ftdi) kinds=("$2") ;;
        both) kinds=(acm ftdi) ;;
        *) echo "run.sh: --kind acm, ftdi or both" >&2 && exit 64 ;;
      esac
      shift 2
      ;;
    -h | --help) sed -n '2,12p' "$0" && exit 0 ;;
    *) build_dir=$(cd "$1" && pwd) && shift ;;
  esac
done

bin=$build_dir/bin
work=$build_dir/system-test
cache=${MARDIKO_SYSTEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mardiko-systest}
rules=$source_dir/packaging/linux/60-mardiko.rules
acm_vid=1234 # the ids of the guest's ACM gadget; ftdi_sio's are QEMU's: 0403:6001
acm_pid=abcd

# Under CI (CI set, or MARDIKO_REQUIRE_SYSTEM_TEST=1) a guest that can't boot is a failure.
required=0
if [ -n "${CI:-}" ] || [ "${MARDIKO_REQUIRE_SYSTEM_TEST:-0}" = 1 ]; then required=1; fi
skip() { # also from inside $(...): the message goes to stderr, set -e passes the 77 on
  if [ "$required" = 1 ]; then
    echo "FAIL: the system test can't run here, and CI requires it: $*" >&2
    exit 1
  fi
  echo "SKIPPED: the system test can't run here: $*" >&2
  exit 77
}

for tool in qemu-system-x86_64 cpio xz dpkg-deb apt-get apt-cache python3 flock strip; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
busybox=/bin/busybox
file -L "$busybox" 2>/dev/null | grep -q 'statically linked' ||
  skip "no static busybox at $busybox (package busybox-static)"
qemu-system-x86_64 -accel help | grep -qx tcg || skip "this QEMU has no software emulation (tcg)"
for program in mardiko-cli mardiko-devsim mardiko-bytebridge; do
  [ -x "$bin/$program" ] || {
    echo "FAIL: $bin/$program is missing: build first" >&2
    exit 1
  }
done

# ---- downloads: Debian's kernel, udev and kmod, unpacked once ----------------

# deb PACKAGE: the cached .deb of the version apt would install, downloaded once.
deb() {
  local version file
  version=$(apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ {print $2}')
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then skip "apt knows no package $1 (run apt-get update)"; fi
  file=$cache/debs/${1}_${version//:/%3a}_amd64.deb
  if [ ! -f "$file" ]; then
    echo "Downloading $1 $version into $cache/debs" >&2
    (cd "$cache/debs" && apt-get download -q "$1=$version" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2) ||
      true
    [ -f "$file" ] || skip "apt-get download $1 failed"
  fi
  echo "$file"
}

# fetch_parts: leaves the kernel and its USB and configfs modules in
# $kernel_dir, and the unpacked udev, kmod and libkmod2 in $tools_dir, all of
# the release this machine runs. Where udevadm comes with a library of its own
# (libsystemd-shared, a dependency of udev since Debian 13), that is unpacked too.
fetch_parts() {
  local kernel_pkg kernel_deb tools_debs=() pkg shared_pkg listing modules
  kernel_pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$kernel_pkg" ] || skip "apt knows no linux-image-amd64 (run apt-get update)"
  shared_pkg=$(apt-cache depends udev 2>/dev/null | awk '/Depends: libsystemd-shared/ {print $2; exit}')
  mkdir -p "$cache/debs"
  kernel_deb=$(deb "$kernel_pkg")
  for pkg in udev kmod libkmod2 $shared_pkg; do tools_debs+=("$(deb "$pkg")"); done
  # Older versions stay behind when Debian updates a package: 70 MB a kernel.
  find "$cache/debs" -name '*.deb' -printf '%f\n' | while read -r old; do
    case " $kernel_deb ${tools_debs[*]} " in
      *"/$old "*) ;;
      *) rm -rf "${cache:?}/debs/$old" "${cache:?}/${old%.deb}" ;;
    esac
  done

  kernel_dir=$cache/$(basename "$kernel_deb" .deb)
  if [ ! -f "$kernel_dir/complete" ]; then
    rm -rf "$kernel_dir" && mkdir -p "$kernel_dir/root"
    # Debian 12 ships the modules in /lib/modules, Debian 13 in /usr/lib/modules (and
    # xz-compressed, which kmod reads); they are kept in lib/modules here.
    listing=$(dpkg-deb --fsys-tarfile "$kernel_deb" | tar -t)
    case $listing in
      *./usr/lib/modules/*) modules=usr/lib/modules ;;
      *) modules=lib/modules ;;
    esac
    dpkg-deb --fsys-tarfile "$kernel_deb" |
      tar -x -C "$kernel_dir/root" --wildcards './boot/vmlinuz-*' "./$modules/*/modules.*" \
        "./$modules/*/kernel/drivers/usb/*" "./$modules/*/kernel/fs/configfs/*"
    if [ "$modules" != lib/modules ]; then
      mkdir -p "$kernel_dir/root/lib" && mv "$kernel_dir/root/$modules" "$kernel_dir/root/lib/modules"
    fi
    # The uncompressed kernel boots in half the time: it is the compressed stream inside
    # vmlinuz, xz on Debian 12 and zstd on Debian 13 (both refuse the bytes after it).
    local vmlinuz offset unpacker
    vmlinuz=$(find "$kernel_dir/root/boot" -name 'vmlinuz-*')
    for unpacker in xz zstd; do
      case $unpacker in
        xz) offset=$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1 || true) ;;
        zstd) offset=$(LC_ALL=C grep -obUaP '\x28\xB5\x2F\xFD' "$vmlinuz" | head -n 1 | cut -d: -f1 || true) ;;
      esac
      [ -z "$offset" ] || break
    done
    [ -n "$offset" ] || skip "no xz or zstd payload in $vmlinuz"
    command -v "$unpacker" >/dev/null || skip "$unpacker is not installed (scripts/install-deps.sh installs it)"
    tail -c +"$((offset + 1))" "$vmlinuz" | "$unpacker" -dcq >"$kernel_dir/vmlinux" 2>/dev/null || true
    [ -s "$kernel_dir/vmlinux" ] || skip "could not unpack the kernel from $vmlinuz"
    touch "$kernel_dir/complete"
  fi

  tools_dir=$cache/tools-$(basename "${tools_debs[0]}" .deb)-$(basename "${tools_debs[1]}" .deb)
  if [ ! -f "$tools_dir/complete-usr" ]; then # (the marker of an unpack in this layout)
    find "$cache" -maxdepth 1 -name 'tools-*' -exec rm -rf {} +
    mkdir -p "$tools_dir"
    for pkg in "${tools_debs[@]}"; do dpkg-deb -x "$pkg" "$tools_dir"; done
    # One layout for both releases: Debian 12's udev and kmod put their files in /bin
    # and /lib, Debian 13's in /usr/bin and /usr/lib.
    for dir in bin sbin lib; do
      if [ -d "$tools_dir/$dir" ]; then
        mkdir -p "$tools_dir/usr/$dir"
        cp -a "$tools_dir/$dir/." "$tools_dir/usr/$dir/"
        rm -rf "${tools_dir:?}/$dir"
      fi
    done
    touch "$tools_dir/complete-usr"
  fi
}

mkdir -p "$cache"
exec 9>"$cache/lock" # one unpacker at a time; several builds may share the cache
flock 9
fetch_parts
flock -u 9
kver=$(basename "$(find "$kernel_dir/root/lib/modules" -mindepth 1 -maxdepth 1)")

# ---- the guest's root: an initramfs of this machine's files -----------------

root=$work/root
rm -rf "$work"
mkdir -p "$root"/{bin,usr,etc/udev/rules.d,lib/x86_64-linux-gnu,lib/udev/rules.d,lib/systemd,lib64} \
  "$root"/{opt/mardiko/bin,opt/mardiko/examples,proc,sys,dev,run,tmp}
ln -s ../lib "$root/usr/lib" # ldd names libraries under both
ln -s ../bin "$root/usr/bin"
ln -s bin "$root/sbin"

# copy_with_libs FILE DEST: FILE, and every library ldd lists for it, in the
# guest's one library folder (the loader in /lib64).
lib_path=$tools_dir/usr/lib/x86_64-linux-gnu:$tools_dir/usr/lib/x86_64-linux-gnu/systemd # libkmod, libsystemd-shared
copy_with_libs() {
  cp -L "$1" "$2"
  local lib dest
  for lib in $(LD_LIBRARY_PATH=$lib_path ldd "$1" | grep -o '/[^ ]*' | sort -u); do
    case $lib in
      */ld-linux*) dest=$root/lib64/$(basename "$lib") ;;
      *) dest=$root/lib/x86_64-linux-gnu/$(basename "$lib") ;;
    esac
    [ -e "$dest" ] || cp -L "$lib" "$dest"
  done
  if LD_LIBRARY_PATH=$lib_path ldd "$1" | grep 'not found'; then
    echo "FAIL: $1 needs libraries this machine lacks" >&2
    exit 1
  fi
}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  case $applet in depmod | insmod | lsmod | modinfo | modprobe | rmmod | busybox) continue ;; esac
  ln -s busybox "$root/bin/$applet"
done
copy_with_libs "$tools_dir/usr/bin/udevadm" "$root/bin/udevadm"
# Debian 13's udevd opens libkmod only when it loads a driver (dlopen), so ldd does not list it.
copy_with_libs "$tools_dir/usr/lib/x86_64-linux-gnu/libkmod.so.2" "$root/lib/x86_64-linux-gnu/libkmod.so.2"
ln -s /bin/udevadm "$root/lib/systemd/systemd-udevd"
copy_with_libs "$tools_dir/usr/bin/kmod" "$root/bin/kmod"
for tool in depmod insmod lsmod modinfo modprobe rmmod; do ln -s kmod "$root/bin/$tool"; done
copy_with_libs "$(command -v flock)" "$root/bin/flock" # busybox-static has no flock
for rule in 50-udev-default 60-serial 80-drivers; do
  cp "$tools_dir/usr/lib/udev/rules.d/$rule.rules" "$root/lib/udev/rules.d/"
done

for program in mardiko-cli mardiko-devsim mardiko-bytebridge; do
  copy_with_libs "$bin/$program" "$root/opt/mardiko/bin/$program"
done
strip --strip-debug "$root"/opt/mardiko/bin/* # half the initramfs otherwise
copy_with_libs "$(ldconfig -p | awk '/libudev.so.1 .*x86-64/ {print $NF; exit}')" "$root/lib/x86_64-linux-gnu/libudev.so.1"
cp "$source_dir/examples/demo-firmware.hex" "$root/opt/mardiko/examples/"

# The shipped rules, plus one adapter line per kind made from the file's example.
example=$(sed -n 's/^# *\(SUBSYSTEM=="tty".*ATTRS{idVendor}=="1234".*\)$/\1/p' "$rules" | head -n 1)
[ -n "$example" ] || {
  echo "FAIL: no example adapter line in $rules" >&2
  exit 1
}
{
  cat "$rules"
  echo "${example}" | sed "s/\"1234\"/\"$acm_vid\"/; s/\"5678\"/\"$acm_pid\"/"
  echo "${example}" | sed 's/"1234"/"0403"/; s/"5678"/"6001"/'
} >"$root/etc/udev/rules.d/60-mardiko.rules"
printf 'ACM_VID=%s\nACM_PID=%s\n' "$acm_vid" "$acm_pid" >"$root/etc/mardiko-systest.env"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\ndialout:x:20:\n' >"$root/etc/group"

mkdir -p "$root/lib/modules"
cp -a "$kernel_dir/root/lib/modules/$kver" "$root/lib/modules/"
# udevd then loads the drivers by modalias, as on a real system.
LD_LIBRARY_PATH=$lib_path bash -c 'exec -a depmod "$0" -b "$1" "$2"' "$tools_dir/usr/bin/kmod" "$root" "$kver"
install -m 755 "$here/guest-init.sh" "$root/init"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet >"$work/initramfs.cpio")
echo "Guest: Debian kernel $kver, initramfs $(du -h "$work/initramfs.cpio" | cut -f1)"

# ---- one guest per adapter kind, side by side --------------------------------

"$bin/mardiko-cli" image "$source_dir/examples/demo-firmware.hex" -o "$work/expected.bin" >/dev/null
pids=()
for kind in "${kinds[@]}"; do
  mkdir -p "$work/$kind"
  python3 "$here/qemu_guest.py" --kind "$kind" --kernel "$kernel_dir/vmlinux" --initrd "$work/initramfs.cpio" \
    --work "$work/$kind" --devsim "$bin/mardiko-devsim" --expected "$work/expected.bin" &
  pids+=($!)
done
status=0
results=()
for i in "${!kinds[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  case $rc in
    0) results+=("${kinds[$i]}: PASS") ;;
    77)
      results+=("${kinds[$i]}: SKIPPED")
      [ $status -eq 1 ] || status=77
      ;;
    *)
      results+=("${kinds[$i]}: FAIL")
      status=1
      ;;
  esac
done
echo
if [ $status -ne 77 ]; then
  echo "Timings (emulation figures: software-emulated CPUs and USB, not hardware ones):"
  for kind in "${kinds[@]}"; do grep -h 'TIME:' "$work/$kind/console.log" || true; done
fi
for kind in "${kinds[@]}"; do grep -h 'FAIL:' "$work/$kind/console.log" | sed 's/^/Failed: /' || true; done
echo "System test: ${results[*]}"
if [ $status -eq 77 ] && [ "$required" = 1 ]; then
  echo "FAIL: a guest was skipped, and CI requires every one" >&2
  status=1
fi
exit $status
