#!/usr/bin/env python3
"""Regenerates device/self_program.bin, the 896 bytes sent to the adapter after the self start command.

The bytes shipped here are a placeholder of our own, not a program for any controller: a 32-byte
ASCII marker, then bytes from a 32-bit linear congruential generator (state = state * 1664525 +
1013904223 mod 2**32, starting from 0x4D4B3836; each byte is the top 8 bits of the new state).
Every 64-byte chunk therefore differs from every other, so a chunk sent twice, skipped or out of
order shows up in a byte-for-byte comparison.

A maker with the real program for the adapter's controller replaces self_program.bin with it
(exactly 896 bytes; the build refuses any other size) and rebuilds; this script is then not used.

Usage: make_self_program.py [OUTPUT]   (default: self_program.bin beside this script)
"""
import pathlib
import sys

SIZE = 896
MARKER = b"MARDIKO placeholder self program"  # 32 bytes


def self_program() -> bytes:
    out = bytearray(MARKER)
    state = 0x4D4B3836
    while len(out) < SIZE:
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(state >> 24)
    return bytes(out)


def main() -> None:
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name("self_program.bin")
    data = self_program()
    assert len(MARKER) == 32 and len(data) == SIZE
    target.write_bytes(data)


if __name__ == "__main__":
    main()
