#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64, runs their tests under Wine, makes the ZIP
# and the installer a Windows user downloads, and installs, runs and uninstalls the
# installer under Wine (over the other architecture's install when both are built). With
# both, it also makes the winget and Chocolatey manifests (build/release/) and checks them.
# Usage: scripts/test-windows.sh [PRESET ...]   (default: windows-i686 windows-x64)
# Signing: see scripts/sign-windows.sh; with MARDIKO_SIGN_CAFILE set, every signature
# made must verify against that certificate.
# The tests against the adapter use the Linux build's simulator (build/default), which
# is built here when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(windows-i686 windows-x64)

if [ ! -x build/default/bin/mardiko-devsim ]; then
  cmake --preset default
  cmake --build --preset default --target mardiko-devsim
fi

status=0
installers=()
for preset in "${presets[@]}"; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  # Boot the build's Wine prefix before CTest lists the tests: a new prefix takes
  # longer to boot than test discovery waits for a program.
  launcher=/usr/lib/wine/wine64
  [ "$preset" != windows-i686 ] || launcher=/usr/lib/wine/wine
  tests/wine/wine_run.sh "$PWD/build/$preset/wine" "$launcher" cmd /c exit </dev/null >/dev/null 2>&1 || true
  ctest --preset "$preset" || status=1
  # The tests' wine server would otherwise stay a minute after the last program.
  WINEPREFIX="$PWD/build/$preset/wine" /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX="$PWD/build/$preset/wine-window" /usr/lib/wine/wineserver -k 2>/dev/null || true

  rm -f "build/$preset"/mardiko-*-win*.zip "build/$preset"/mardiko-*-win*.exe
  (cd "build/$preset" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null) || { status=1; continue; }
  zip=$(ls "build/$preset"/mardiko-*-win*.zip)
  listing=$(unzip -Z1 "$zip")
  for name in mardiko-cli.exe MARDIKO.exe README.md LICENSE licenses/libgcrypt.txt licenses/LGPL-2.1.txt; do
    grep -q "/$name\$" <<<"$listing" || { echo "$zip lacks $name" >&2; status=1; }
  done
  ! grep -q "test-only" <<<"$listing" || { echo "$zip holds the tests' signature keys" >&2; status=1; }
  installer=$(ls "build/$preset"/mardiko-*-win*.exe)
  installers+=("$installer")
  if [ -n "${MARDIKO_SIGN_CAFILE:-}" ]; then
    unpacked=$(mktemp -d)
    unzip -q "$zip" -d "$unpacked"
    for file in "$installer" "$unpacked"/*/*.exe; do
      if osslsigncode verify -CAfile "$MARDIKO_SIGN_CAFILE" -in "$file" >"$unpacked/verify.log" 2>&1; then
        echo "signature verified: $(basename "$file")"
      else
        cat "$unpacked/verify.log" >&2
        echo "FAIL: $(basename "$file") carries no valid signature" >&2
        status=1
      fi
    done
    rm -rf "$unpacked"
  fi
  echo "$preset: $zip $installer"
done

# Each installer in a fresh prefix, over the other architecture's install when there is one.
for ((i = 0; i < ${#installers[@]}; i++)); do
  installer=${installers[i]}
  earlier=()
  [ "${#installers[@]}" -lt 2 ] || earlier=("${installers[(i + 1) % ${#installers[@]}]}")
  preset=$(basename "$(dirname "$installer")")
  launcher=/usr/lib/wine/wine64
  [ "$preset" != windows-i686 ] || launcher=/usr/lib/wine/wine
  bash tests/wine/installer.sh "$PWD/build/$preset/wine-installer" "$launcher" "$installer" "${earlier[@]}" || status=1
done

# The package managers' manifests, from the installers of both architectures.
if [ "${#installers[@]}" -eq 2 ]; then
  rm -rf build/release
  python3 scripts/release-manifests.py --out build/release "${installers[@]}" || status=1
  python3 scripts/check-winget-manifest.py build/release/winget "${installers[@]}" || status=1
fi
exit "$status"
