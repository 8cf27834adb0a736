#!/usr/bin/env bash
# tidy.sh fails, and says why, where there is no compile database, an unreadable one, or one that
# names none of the sources: none of them is a clean check.
set -uo pipefail
tidy=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_refusal() {  # expect_refusal WORDS: tidy.sh on $work exits 1 and says WORDS
  local code=0
  bash "$tidy" "$work" >"$work/out.txt" 2>"$work/err.txt" || code=$?
  [ "$code" = 1 ] || fail "exit code $code, expected 1 ($1)"
  grep -qF "$1" "$work/err.txt" || { cat "$work/err.txt" >&2; fail "tidy.sh does not say: $1"; }
}
expect_refusal "no compile database $work/compile_commands.json"
echo '[' >"$work/compile_commands.json"
expect_refusal "can't read the compile database"
echo '[]' >"$work/compile_commands.json"
expect_refusal "names none of the sources"
echo "ok"
