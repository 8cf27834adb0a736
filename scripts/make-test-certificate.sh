#!/usr/bin/env bash
# A throwaway self-signed code-signing certificate, for CI to sign a build with:
#   scripts/make-test-certificate.sh DIR
# writes DIR/signing.p12 (key and certificate, protected with $MARDIKO_SIGN_PASSWORD)
# and DIR/signing.pem (the certificate alone, to verify against). Never commit them.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 64; }
[ -n "${MARDIKO_SIGN_PASSWORD:-}" ] || { echo "make-test-certificate: set MARDIKO_SIGN_PASSWORD" >&2; exit 1; }
dir=$1
mkdir -p "$dir"
( umask 077
  openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -nodes -subj "/CN=MARDIKO CI throwaway signing/O=The MARDIKO developers" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$dir/signing.key" -out "$dir/signing.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$dir/signing.key" -in "$dir/signing.pem" -out "$dir/signing.p12" \
    -passout fd:3 3< <(printf '%s' "$MARDIKO_SIGN_PASSWORD")
  rm -f "$dir/signing.key" )
echo "made a throwaway signing certificate in $dir"
