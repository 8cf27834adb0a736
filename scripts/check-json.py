#!/usr/bin/env python3
"""Checks every JSON line in the .ndjson files of a folder against mardiko-cli's schemas.

Usage: check-json.py SCHEMA_DIR CAPTURE_DIR
Files named *.log.ndjson hold --log records; the others, what the commands printed with --json.
"""
import json
import pathlib
import sys

import jsonschema


def main() -> int:
    schemas, captured = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    validators = {
        kind: jsonschema.Draft202012Validator(json.loads((schemas / name).read_text()))
        for kind, name in (("output", "mardiko-cli.schema.json"), ("log", "mardiko-log.schema.json"))
    }
    for validator in validators.values():
        validator.check_schema(validator.schema)
    files = sorted(captured.glob("*.ndjson")) if captured.is_dir() else []
    if not files:
        print(f"check-json: nothing captured in {captured}: the CLI tests must run first", file=sys.stderr)
        return 1
    failures = 0
    checked = 0
    for path in files:
        validator = validators["log" if path.name.endswith(".log.ndjson") else "output"]
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            try:
                value = json.loads(line)
            except json.JSONDecodeError as error:
                print(f"{path.name}:{number}: not JSON ({error}): {line}", file=sys.stderr)
                failures += 1
                continue
            checked += 1
            errors = list(validator.iter_errors(value))
            if errors:
                failures += 1
                best = jsonschema.exceptions.best_match(errors)
                print(f"{path.name}:{number}: {best.message}: {line}", file=sys.stderr)
    print(f"check-json: {checked} lines checked, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
