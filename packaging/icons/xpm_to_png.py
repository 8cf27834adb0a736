#!/usr/bin/env python3
"""Turns one of the window's XPM icon pictures into a PNG for the icon theme.

Usage: xpm_to_png.py INPUT.xpm OUTPUT.png

Only what our own XPM files use: one or more characters per pixel, colours as
#RRGGBB or None (transparent). Standard library only, so the output is the same
on every machine.
"""

import re
import struct
import sys
import zlib


def read_xpm(path):
    with open(path, encoding="ascii") as f:
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', f.read())
    if not strings:
        raise ValueError(f"{path}: no XPM data")
    width, height, ncolours, cpp = (int(v) for v in strings[0].split()[:4])
    colours = {}
    for line in strings[1:1 + ncolours]:
        key, rest = line[:cpp], line[cpp:].split()
        if "c" not in rest:
            raise ValueError(f"{path}: colour line without a 'c' value: {line!r}")
        value = rest[rest.index("c") + 1]
        if value.lower() == "none":
            colours[key] = (0, 0, 0, 0)
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            colours[key] = tuple(int(value[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
        else:
            raise ValueError(f"{path}: unsupported colour {value!r}")
    rows = strings[1 + ncolours:1 + ncolours + height]
    if len(rows) != height or any(len(r) != width * cpp for r in rows):
        raise ValueError(f"{path}: pixel rows don't match {width}x{height}")
    return width, height, [[colours[r[i:i + cpp]] for i in range(0, len(r), cpp)] for r in rows]


def write_png(path, width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in pixels)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))  # 8-bit RGBA
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 64
    try:
        write_png(argv[2], *read_xpm(argv[1]))
    except (OSError, ValueError, KeyError) as e:
        sys.stderr.write(f"xpm_to_png: {e}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
