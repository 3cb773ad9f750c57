#!/usr/bin/env python3
"""Writes the demo's stand-in for FF7.EXE: 4 KiB that look like a small
program, with the bytes the example patches look for at their offsets.
Usage: make_demo_exe.py PATH"""

import sys

SIZE = 4096
# Offset -> bytes the example patches expect there.
CODE = {
    0x0406: bytes.fromhex("7E10"),        # jle: the battle timer's wait
    0x0410: bytes.fromhex("B801000000"),  # mov eax,1: ATB gauge step
    0x0500: bytes.fromhex("6A40"),        # push 64: music volume
    0x0600: bytes.fromhex("68400100"),    # the 320 of a 320x240 screen
}


def demo_exe():
    data = bytearray(SIZE)
    data[0:2] = b"MZ"
    data[0x3C:0x40] = (0x80).to_bytes(4, "little")
    data[0x40:0x40 + 44] = b"Morvi demo executable; not a game at all.\r\n$"
    data[0x80:0x84] = b"PE\0\0"
    for i in range(0x400, SIZE):
        data[i] = (i * 37 + 11) & 0xFF
    for offset, code in CODE.items():
        data[offset:offset + len(code)] = code
    return bytes(data)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(demo_exe())
