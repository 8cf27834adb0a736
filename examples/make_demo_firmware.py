#!/usr/bin/env python3
"""Writes demo-firmware.hex: 4 KB of deterministic bytes at 0x0000 in Intel HEX,
with an extended linear address record first and an end record last. The bytes
mean nothing to any adapter; the file only shows what `mardiko-cli image` does."""
import pathlib

BANNER = b"MARDIKO demo firmware - not for any device\0"


def record(rtype, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, rtype]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\n"


def main():
    image = bytearray((i * 37 + 11) & 0xFF for i in range(0x1000))
    image[0x100 : 0x100 + len(BANNER)] = BANNER
    lines = [record(4, 0, b"\x00\x00")]
    lines += [record(0, at, bytes(image[at : at + 16])) for at in range(0, len(image), 16)]
    lines.append(record(1, 0, b""))
    out = pathlib.Path(__file__).with_name("demo-firmware.hex")
    out.write_text("".join(lines), newline="\n")


if __name__ == "__main__":
    main()
