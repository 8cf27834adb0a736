#!/usr/bin/env bash
# CI on Debian 13 beside this machine's Debian 12: a root of Debian 13's packages (mmdebstrap),
# in which the README's two commands run as they stand, then the .deb built on Debian 12 is
# installed there and its programs are run as scripts/package-check.sh runs them.
#
#   bash .ci/debian13.sh suite         install, build, the demo; install, the whole suite;
#                                      then a Clang build with warnings as errors
#   bash .ci/debian13.sh package DEB   DEB installed in a fresh root and checked
#
# Kept between runs on this machine, in $MARDIKO_DEBIAN13_CACHE (default
# /var/cache/mardiko-ci/debian13): the root with scripts/install-deps.sh's packages in it
# (made again when that script changes or after a week, so that point releases come in),
# apt's downloaded .debs and the system test's downloads. A run works on an overlay of the
# kept root that goes with the run, so nothing of one run reaches the next.
# Needs root; the root is entered with chroot, /proc, /sys, /dev, /dev/pts and /dev/shm
# mounted in it, and every mount is undone on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

suite=trixie # Debian 13
mirror=http://deb.debian.org/debian
cache=${MARDIKO_DEBIAN13_CACHE:-/var/cache/mardiko-ci/debian13}
max_age_days=7

usage() {
  sed -n '6,8p' "$0" >&2
  exit 64
}
[ $# -ge 1 ] || usage
mode=$1
case $mode in
  suite) [ $# -eq 1 ] || usage ;;
  package)
    [ $# -eq 2 ] && [ -f "$2" ] || usage
    deb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    ;;
  *) usage ;;
esac
[ "$(id -u)" -eq 0 ] || {
  echo "debian13: must run as root (mmdebstrap, chroot, mounts)" >&2
  exit 1
}
command -v mmdebstrap >/dev/null || {
  echo "debian13: mmdebstrap is needed (scripts/install-deps.sh installs it)" >&2
  exit 1
}

log() { printf 'debian13: %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }

# ---- mounts, and their undoing on every way out -----------------------------

mounts=() # innermost last
chroots=()
run_dir=""
making=no # yes while this run makes the kept root
# leave: every process still running in a root ended (a test may leave an Xvfb or a
# wineserver behind, which would hold the mounts), every mount undone.
leave() {
  local i pid root proc
  for root in "${chroots[@]}"; do
    for proc in /proc/[0-9]*; do
      pid=${proc#/proc/}
      [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
    done
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" || return 1
  done
  mounts=()
  chroots=()
}
cleanup() {
  local status=$?
  leave || status=1
  if [ -n "$run_dir" ]; then rm -rf "$run_dir"; fi
  if [ "$making" = yes ]; then rm -rf "$cache/root.new"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_at() { # mount_at TARGET ARGS...: mount, remembered for the clean-up
  local target=$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounts+=("$target")
}

# enter ROOT: the kernel's file systems inside ROOT, and the host's name resolution
# (the mirror's address may come from /etc/hosts).
enter() {
  local root=$1
  chroots+=("$root")
  mount_at "$root/proc" -t proc proc
  mount_at "$root/sys" -t sysfs sysfs
  mount_at "$root/dev" --bind /dev
  mount_at "$root/dev/pts" --bind /dev/pts
  mount_at "$root/dev/shm" -t tmpfs tmpfs
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  cp /etc/hosts "$root/etc/hosts"
  mkdir -p "$root/var/cache/apt/archives" "$cache/archives"
  mount_at "$root/var/cache/apt/archives" --bind "$cache/archives"
}

# in ROOT COMMAND...: COMMAND as root in ROOT, with a clean environment of a root login.
# Waited for with wait, which a signal interrupts, so that a stopped run cleans up at once.
in_root() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CI="${CI:-1}" MARDIKO_WERROR="${MARDIKO_WERROR:-ON}" DEBIAN_FRONTEND=noninteractive \
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "$@" &
  wait $!
}

# ---- the kept root: Debian 13 with the project's dependencies ---------------

mkdir -p "$cache"
exec 8>"$cache/lock"
key="$suite $(cat scripts/install-deps.sh .ci/debian13.sh | sha256sum | cut -d' ' -f1)"
fresh() {
  [ -f "$cache/root.key" ] && [ "$(cat "$cache/root.key")" = "$key" ] &&
    [ -z "$(find "$cache/root.key" -mtime +"$max_age_days")" ]
}
flock -x 8
if ! fresh; then
  log "making the Debian 13 root ($suite from $mirror, then scripts/install-deps.sh)"
  started=$SECONDS
  making=yes
  rm -rf "$cache/root.new" "$cache/root.key"
  mmdebstrap --variant=minbase --mode=root --quiet \
    --components=main "$suite" "$cache/root.new" \
    "deb $mirror $suite main" "deb $mirror $suite-updates main" \
    "deb ${mirror%/debian}/debian-security $suite-security main"
  enter "$cache/root.new"
  cp scripts/install-deps.sh "$cache/root.new/tmp/install-deps.sh"
  in_root "$cache/root.new" bash /tmp/install-deps.sh >"$cache/install-deps.log" 2>&1 || {
    tail -n 40 "$cache/install-deps.log" >&2
    exit 1
  }
  in_root "$cache/root.new" apt-get autoclean -q >/dev/null
  rm -f "$cache/root.new/tmp/install-deps.sh"
  leave
  rm -rf "$cache/root"
  mv "$cache/root.new" "$cache/root"
  echo "$key" >"$cache/root.key"
  making=no
  log "root made in $((SECONDS - started)) s"
fi
flock -s 8 # kept as it is while this run uses it

# ---- this run's root: an overlay on the kept one ----------------------------

run_dir=$(mktemp -d /var/tmp/mardiko-debian13.XXXXXX)
root=$run_dir/root
mkdir -p "$run_dir/upper" "$run_dir/work"
mount_at "$root" -t overlay overlay \
  -o "lowerdir=$cache/root,upperdir=$run_dir/upper,workdir=$run_dir/work"
enter "$root"
in_root "$root" cat /etc/debian_version | sed 's/^/debian13: Debian /'

case $mode in
  suite)
    # A clone as a user has it, in /root, a folder only its owner may enter; the files as they
    # are here laid over it (under CI the same; by hand, changes not yet committed).
    git clone -q --no-hardlinks "$source_dir" "$root/root/mardiko"
    git ls-files -z --cached --others --exclude-standard | xargs -0 tar -c --no-recursion |
      tar -x -C "$root/root/mardiko"
    mkdir -p "$cache/systest"
    mount_at "$root/root/.cache/mardiko-systest" --bind "$cache/systest"
    log "the README's first command"
    in_root "$root" bash -c 'cd /root/mardiko && scripts/install-deps.sh >/tmp/install-deps.log 2>&1 &&
      cmake --preset default && cmake --build --preset default && scripts/demo.sh' || {
      echo "debian13: the README's first command failed; the end of its install's log:" >&2
      tail -n 20 "$root/tmp/install-deps.log" >&2
      exit 1
    }
    log "the README's second command"
    in_root "$root" bash -c 'cd /root/mardiko && scripts/install-deps.sh >/tmp/install-deps.log 2>&1 &&
      scripts/test.sh && python3 scripts/check-skips.py build/default/ctest-results.xml'
    # Debian 13's Clang warns where Debian 12's doesn't; the sanitizer builds on Debian 12
    # keep Debian 12's Clang clean. No tests: the GCC build has just run them.
    log "a Clang build with warnings as errors"
    in_root "$root" bash -c 'cd /root/mardiko && cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMARDIKO_WERROR=ON >/dev/null &&
      clang --version | head -n 1 && cmake --build build/clang'
    ;;
  package)
    cp "$deb" "$root/root/"
    cp scripts/package-check.sh "$root/root/package-check.sh"
    in_root "$root" apt-get update -q >/dev/null
    log "$(basename "$deb"), built on Debian $(cat /etc/debian_version), on Debian 13"
    in_root "$root" bash /root/package-check.sh "/root/$(basename "$deb")"
    ;;
esac
log "done"
