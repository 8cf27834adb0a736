#!/usr/bin/env bash
# Takes the README's pictures of the main window and the About box under Xvfb:
#   scripts/screenshots.sh [BUILD_DIR]   (default build/default; writes docs/screenshots/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
cmake --build "$build" --target ui_screenshots
mkdir -p docs/screenshots
# A private configuration folder: nothing of the user's is read or written.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/ui_screenshots" docs/screenshots
ls -l docs/screenshots
