#!/usr/bin/env python3
"""Draws the installer's own pictures and writes them beside this script.

Recipe: python3 win32/setup/pictures/make_pictures.py
Writes setup.ico (16 and 32 pixels, 32-bit with alpha), icn.bmp (application picture),
side.bmp (side panel of the welcome and finish pages), band.bmp (band and background) and
lock.bmp (the password window). The side panel, drawn at its own size, is stored with a
palette of 8 bits; the others with 24 bits, so that stretching them blends colours.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

NAVY = (22, 52, 122)
TEAL = (20, 150, 170)
ORANGE = (243, 156, 18)
BROWN = (176, 106, 30)
WHITE = (255, 255, 255)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def quant(c, step=8):
    return tuple(min(255, (v // step) * step + step // 2 if v < 248 else 255) for v in c)


class Canvas:
    def __init__(self, w, h, fill=(255, 255, 255, 0)):
        self.w, self.h = w, h
        self.px = [[fill for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c if len(c) == 4 else c + (255,)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            for x in range(self.w):
                if inside(pts, x + 0.5, y + 0.5):
                    self.put(x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], c)


def inside(pts, x, y):
    n, hit = len(pts), False
    for i in range(n):
        (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit


def package(cv, cx, cy, s):
    """An open box with an arrow dropping into it, centred at (cx, cy), size s."""
    top = [(cx - s * .5, cy - s * .05), (cx, cy - s * .25), (cx + s * .5, cy - s * .05), (cx, cy + s * .15)]
    left = [(cx - s * .5, cy - s * .05), (cx, cy + s * .15), (cx, cy + s * .55), (cx - s * .5, cy + s * .35)]
    right = [(cx, cy + s * .15), (cx + s * .5, cy - s * .05), (cx + s * .5, cy + s * .35), (cx, cy + s * .55)]
    cv.polygon(top, mix(BROWN, (0, 0, 0), .35))
    cv.polygon(left, ORANGE)
    cv.polygon(right, mix(ORANGE, BROWN, .55))
    arrow = [(cx - s * .09, cy - s * .62), (cx + s * .09, cy - s * .62), (cx + s * .09, cy - s * .3),
             (cx + s * .2, cy - s * .3), (cx, cy - s * .08), (cx - s * .2, cy - s * .3), (cx - s * .09, cy - s * .3)]
    cv.polygon(arrow, WHITE)


def rounded_tile(cv, colour_top, colour_bottom, radius):
    for y in range(cv.h):
        for x in range(cv.w):
            dx = max(radius - x - .5, 0, x + .5 - (cv.w - radius))
            dy = max(radius - y - .5, 0, y + .5 - (cv.h - radius))
            if math.hypot(dx, dy) <= radius:
                cv.put(x, y, mix(colour_top, colour_bottom, y / (cv.h - 1)))


def bmp(cv, path, palette_bits=False):
    shade = quant if palette_bits else (lambda c: c)
    rows = [[shade(p[:3]) if p[3] else (255, 255, 255) for p in row] for row in cv.px]
    colours = sorted({c for row in rows for c in row})
    w, h = cv.w, cv.h
    if palette_bits and len(colours) <= 256:
        index = {c: i for i, c in enumerate(colours)}
        stride = (w + 3) // 4 * 4
        palette = b"".join(struct.pack("<BBBB", c[2], c[1], c[0], 0) for c in colours)
        pixels = b"".join(bytes(index[c] for c in row) + b"\0" * (stride - w) for row in reversed(rows))
        bits = 8
    else:
        stride = (w * 3 + 3) // 4 * 4
        palette = b""
        pixels = b"".join(b"".join(struct.pack("<BBB", c[2], c[1], c[0]) for c in row) + b"\0" * (stride - 3 * w)
                          for row in reversed(rows))
        bits = 24
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(pixels), 2835, 2835,
                       len(colours) if bits == 8 else 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


def ico(canvases, path):
    images = []
    for cv in canvases:
        w, h = cv.w, cv.h
        xor = b"".join(b"".join(struct.pack("<BBBB", p[2], p[1], p[0], p[3]) for p in row) for row in reversed(cv.px))
        mask_stride = (w + 31) // 32 * 4
        mask = b"\0" * (mask_stride * h)
        info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((w, h, info + xor + mask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for w, h, data in images:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(d for _, _, d in images))


def icon_canvas(n):
    cv = Canvas(n, n)
    rounded_tile(cv, mix(NAVY, TEAL, .2), TEAL, n * .2)
    package(cv, n / 2, n * .55, n * .78)
    return cv


def side():
    w, h = 137, 297
    cv = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            t = y / (h - 1)
            c = mix(NAVY, TEAL, t)
            if (x + y) % 46 < 2:  # faint diagonal lines
                c = mix(c, WHITE, .12)
            cv.put(x, y, c)
    for r, alpha in ((70, .08), (52, .1), (34, .12)):
        for y in range(h):
            for x in range(w):
                if abs(math.hypot(x - w / 2, y - 205) - r) < 1.2:
                    cv.put(x, y, mix(cv.px[y][x][:3], WHITE, alpha * 3))
    package(cv, w / 2, 205, 84)
    return cv


def band():
    cv = Canvas(16, 64)
    for y in range(64):
        for x in range(16):
            cv.put(x, y, mix(WHITE, (226, 236, 248), y / 63))
    return cv


def lock():
    n = 32
    cv = Canvas(n, n)
    for y in range(n):
        for x in range(n):
            d = math.hypot(x + .5 - 16, y + .5 - 13)
            if 6 <= d <= 9 and y < 14:
                cv.put(x, y, (120, 130, 145))
    cv.rect(6, 13, 26, 29, ORANGE)
    cv.rect(6, 13, 26, 15, mix(ORANGE, WHITE, .4))
    cv.rect(15, 18, 17, 25, NAVY)
    return cv


def main():
    ico([icon_canvas(32), icon_canvas(16)], os.path.join(HERE, "setup.ico"))
    bmp(icon_canvas(49), os.path.join(HERE, "icn.bmp"))
    bmp(side(), os.path.join(HERE, "side.bmp"), palette_bits=True)
    bmp(band(), os.path.join(HERE, "band.bmp"))
    bmp(lock(), os.path.join(HERE, "lock.bmp"))


if __name__ == "__main__":
    main()
