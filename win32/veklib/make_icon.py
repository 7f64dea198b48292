#!/usr/bin/env python3
"""Draws the viewer's product icon and writes veklib.ico beside this script.

Recipe: python3 win32/veklib/make_icon.py
A closed archive box with a zip stripe and a lens over its corner, at 16 and 32 pixels,
32-bit with alpha.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

BOX = (196, 140, 62)
BOX_DARK = (128, 84, 30)
STRIPE = (60, 60, 60)
TEETH = (235, 235, 235)
LENS = (120, 200, 240)
RIM = (20, 52, 122)


def draw(size):
    s = size / 32.0
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def put(x, y, c):
        if 0 <= x < size and 0 <= y < size:
            px[y][x] = c + (255,)

    for y in range(size):
        for x in range(size):
            u, v = (x + 0.5) / s, (y + 0.5) / s
            if 3 <= u <= 25 and 6 <= v <= 28:
                edge = u < 4.5 or u > 23.5 or v < 7.5 or v > 26.5
                put(x, y, BOX_DARK if edge else BOX)
                if 12.5 <= u <= 15.5 and 7.5 <= v <= 26.5:
                    put(x, y, TEETH if int(v / (2 if size == 32 else 3)) % 2 else STRIPE)
            d = ((u - 22) ** 2 + (v - 20) ** 2) ** 0.5
            if d <= 6.5:
                put(x, y, RIM if d > 4.8 else LENS)
            # the handle, down and to the right
            t = (u - 22 + v - 20) / 2
            off = abs((u - 22) - (v - 20)) / 1.414
            if 5 <= t <= 9.5 and off <= 1.6:
                put(x, y, RIM)
    return px


def dib(px):
    size = len(px)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(b for (r, g, bl, a) in row for b in (bl, g, r, a)) for row in reversed(px))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    return header + rows + mask


def main():
    images = [dib(draw(n)) for n in (16, 32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((16, 32), images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(os.path.join(HERE, "veklib.ico"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
