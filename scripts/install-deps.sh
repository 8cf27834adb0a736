#!/usr/bin/env bash
# Installs every Debian package needed to build, test, benchmark and package MARDIKO.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Wine runs the 32-bit Windows build with its i386 part (wine32:i386).
if ! dpkg --print-foreign-architectures | grep -qx i386; then $SUDO dpkg --add-architecture i386; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates file time \
  clang clang-format clang-tidy libclang-rt-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev nlohmann-json3-dev \
  libudev-dev libudev1 \
  qt6-base-dev qt6-base-dev-tools libqt6widgets6 libqt6gui6 qt6-qpa-plugins \
  libgl-dev fonts-dejavu-core \
  umockdev libumockdev-dev gir1.2-umockdev-1.0 python3 python3-gi \
  binutils srecord \
  xvfb xauth x11-apps xdotool imagemagick \
  help2man desktop-file-utils dpkg-dev man-db \
  qemu-system-x86 busybox-static cpio xz-utils zstd util-linux libcap2 mmdebstrap \
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 wine32:i386 nsis zip unzip \
  libsodium-dev libgcrypt20-dev libgcrypt-mingw-w64-dev minisign python3-jsonschema \
  osslsigncode openssl lintian python3-yaml \
  ser2net
# The window in Japanese: lrelease, a Japanese font, Qt's own Japanese texts, the AT-SPI test's bridge and reader.
$SUDO apt-get install -y --no-install-recommends qt6-l10n-tools fonts-ipafont-gothic qt6-translations-l10n at-spi2-core python3-pyatspi dbus locales
locale -a | grep -qix 'ja_JP.utf8' || $SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8  # Wine takes its Japanese locale from it
# The system test (tests/system/run.sh) also downloads, without installing, Debian's
# kernel image, udev, kmod and libkmod2 for its QEMU guests (libcap2 is for that udevadm);
# mmdebstrap makes the Debian 13 root that CI runs the README's commands in (.ci/debian13.sh).
