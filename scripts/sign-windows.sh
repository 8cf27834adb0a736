#!/usr/bin/env bash
# Signs Windows programs and installers in place with osslsigncode (Authenticode, SHA-256):
#   scripts/sign-windows.sh FILE...
# The certificate comes from the environment:
#   MARDIKO_SIGN_PKCS12         a PKCS#12 file with the key and certificate
#   MARDIKO_SIGN_PASSWORD       its password (read from here only, never put on a command line)
#   MARDIKO_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server
# Without MARDIKO_SIGN_PKCS12 the files stay unsigned, and this says so.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 64; }

if [ -z "${MARDIKO_SIGN_PKCS12:-}" ]; then
  for file in "$@"; do echo "unsigned (no certificate given in MARDIKO_SIGN_PKCS12): $(basename "$file")"; done
  exit 0
fi
[ -r "$MARDIKO_SIGN_PKCS12" ] || { echo "sign-windows: can't read $MARDIKO_SIGN_PKCS12" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "sign-windows: osslsigncode is missing (scripts/install-deps.sh)" >&2; exit 1; }

timestamp=()
[ -z "${MARDIKO_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$MARDIKO_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  signed="$file.signing"
  # The password reaches osslsigncode through a pipe (printf is a builtin: no process
  # shows it in its arguments).
  if ! osslsigncode sign -pkcs12 "$MARDIKO_SIGN_PKCS12" -readpass <(printf '%s' "${MARDIKO_SIGN_PASSWORD:-}") \
    -h sha256 -n "MARDIKO" "${timestamp[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign-windows: could not sign $file" >&2
    exit 1
  fi
  rm -f "$signed.log"
  mv -f "$signed" "$file"
  echo "signed: $(basename "$file")"
done
