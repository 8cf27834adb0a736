#!/usr/bin/env python3
"""Writes the loader fuzzer's seed corpus from the loader's test fixtures: every Intel HEX and
S-record text the unit tests use, whole files built from them, and mixed files of both kinds.

Usage: make_hexfile_seeds.py <tests/hexfile> <tests/fuzz/corpus/hexfile>
"""
import ast
import hashlib
import pathlib
import re
import sys

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def fixtures(folder):
    texts = set()
    for source in sorted(pathlib.Path(folder).glob("*.cpp")):
        for match in LITERAL.finditer(source.read_text(errors="replace")):
            text = ast.literal_eval('"' + match.group(1) + '"')
            if text[:1] in (":", "S") and len(text) >= 3:
                texts.add(text if text.endswith("\n") else text + "\n")
    return sorted(texts)


def main(folder, out):
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    texts = fixtures(folder)
    intel = [t for t in texts if t.startswith(":")]
    srec = [t for t in texts if t.startswith("S")]
    files = [("fixture", t) for t in texts]
    files.append(("intel-all", "".join(intel)))
    files.append(("srec-all", "".join(srec)))
    for i in range(0, min(len(intel), len(srec))):
        files.append(("mixed", intel[i] + srec[i] + ":00000001FF\n"))
    files.append(("mixed-crlf", "".join(intel[:8] + srec[:8]).replace("\n", "\r\n")))
    for kind, text in files:
        data = text.encode("latin-1")
        name = kind + "-" + hashlib.sha1(data).hexdigest()[:12]
        (out / name).write_bytes(data)
    print(f"{len(files)} seeds ({len(intel)} Intel HEX and {len(srec)} S-record fixtures) in {out}")


if __name__ == "__main__":
    main(*sys.argv[1:3])
