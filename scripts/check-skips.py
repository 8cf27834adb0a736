#!/usr/bin/env python3
"""Fails when a CTest run skipped a test for a reason that tests/allowed-skips.txt doesn't allow.

  scripts/check-skips.py RESULTS.xml...

Each RESULTS.xml is the JUnit file that `ctest --output-junit` (or a test preset's
outputJUnitFile) wrote. A skip is a test CTest did not run: GoogleTest's GTEST_SKIP (its message
is read from the test's output) or a script's skip exit code (which has no message, so no entry
allows it). A missing file, or one with no test in it, fails too: then nothing was checked.
"""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree

ALLOWED = pathlib.Path(__file__).resolve().parent.parent / "tests" / "allowed-skips.txt"


def allowed_skips():
    entries = []
    for number, line in enumerate(ALLOWED.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        message, bar, why = line.partition(" | ")
        if not bar or not message.strip() or not why.strip():
            sys.exit(f"{ALLOWED}:{number}: not 'message | why': {line}")
        entries.append(message.strip())
    return entries


def skip_message(output):
    """The message of GoogleTest's "FILE:LINE: Skipped" line, or None when there is none."""
    lines = output.splitlines()
    for index, line in enumerate(lines):
        if line.endswith(": Skipped"):
            rest = [text for text in lines[index + 1:] if not text.startswith("[  SKIPPED ]")]
            return rest[0].strip() if rest else ""
    return None


def main(paths):
    if not paths:
        sys.exit("usage: check-skips.py RESULTS.xml...")
    allowed = allowed_skips()
    refused = []
    for path in paths:
        try:
            cases = ElementTree.parse(path).getroot().iter("testcase")
        except (OSError, ElementTree.ParseError) as error:
            sys.exit(f"check-skips: no test results to check in {path}: {error}")
        count = 0
        for case in cases:
            count += 1
            skipped = case.find("skipped")
            if skipped is None:
                continue
            name = case.get("name")
            message = skip_message(case.findtext("system-out") or "")
            if message is None:
                refused.append(f"{path}: {name}: {skipped.get('message')}, with no message saying why")
            elif any(message.startswith(entry) for entry in allowed):
                print(f"allowed skip: {name}: {message}")
            else:
                refused.append(f"{path}: {name}: {message or '(no message)'}")
        if count == 0:
            sys.exit(f"check-skips: {path} holds no test: nothing was checked")
    for line in refused:
        print(f"skip not allowed: {line}", file=sys.stderr)
    if refused:
        print(f"check-skips: {len(refused)} test(s) skipped for a reason that {ALLOWED.name} does not allow "
              "(install what they need, or say there why the skip is allowed)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
