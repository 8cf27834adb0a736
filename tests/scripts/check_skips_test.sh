#!/usr/bin/env bash
# check-skips.py passes the skips tests/allowed-skips.txt allows and fails every other: a skip
# for something CI provides, a skip with no message, and results that hold no test.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
results() {  # results FILE CASE...: a JUnit file as CTest writes it
  local file=$1
  shift
  { echo '<?xml version="1.0" encoding="UTF-8"?><testsuite>'; printf '%s\n' "$@"; echo '</testsuite>'; } >"$work/$file"
}
passed='<testcase name="a.Runs" status="run"><system-out>[       OK ] a.Runs</system-out></testcase>'
gtest_skip() {  # gtest_skip NAME MESSAGE
  printf '<testcase name="%s" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>' "$1"
  printf '<system-out>[ RUN      ] %s\n/src/t.cpp:9: Skipped\n%s\n\n[  SKIPPED ] %s (0 ms)\n</system-out></testcase>' "$1" "$2" "$1"
}
expect() {  # expect CODE FILE...
  local code=0 want=$1
  shift
  python3 "$check" "$@" >"$work/out.txt" 2>"$work/err.txt" || code=$?
  [ "$code" = "$want" ] || { cat "$work/out.txt" "$work/err.txt" >&2; fail "$* gave exit code $code, expected $want"; }
}
results allowed.xml "$passed" "$(gtest_skip b.Pipes "this system's file systems have no named pipes")"
expect 0 "$work/allowed.xml"
grep -qF "allowed skip: b.Pipes" "$work/out.txt" || fail "the allowed skip is not listed"
results minisign.xml "$passed" "$(gtest_skip c.Interop "minisign is not installed (Debian package minisign)")"
expect 1 "$work/allowed.xml" "$work/minisign.xml"
grep -qF "c.Interop: minisign is not installed" "$work/err.txt" || fail "the refused skip is not named"
results exit77.xml '<testcase name="system.guests" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/><system-out></system-out></testcase>'
expect 1 "$work/exit77.xml"
results empty.xml
expect 1 "$work/empty.xml"
expect 1 "$work/none.xml"
echo "ok"
