#!/usr/bin/env python3
"""Writes the seeds of the ARC codec targets into fuzz/corpus/codecs_arc_{lzw,squeeze}/.

Usage: make_arc_seeds.py ARCHIVE...  Each member of methods 2 to 9 becomes one seed: the
harness header (the method's index in its family, chunk size 3; the size, at most 16 MiB)
and the member's data, of which at most 3 KiB are kept (the size is cut to match when the
member is not stored)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FAMILIES = {"lzw": [5, 6, 7, 8, 9], "squeeze": [4, 3, 2]}
KEEP = 3072


def members(data):
    pos = 0
    while pos + 29 <= len(data) and data[pos] == 0x1A and 2 <= data[pos + 1] <= 9:
        method = data[pos + 1]
        name = data[pos + 2:pos + 15].split(b"\0")[0].decode("latin-1")
        packed, = struct.unpack_from("<I", data, pos + 15)
        size, = struct.unpack_from("<I", data, pos + 25)
        yield method, name, size, data[pos + 29:pos + 29 + packed]
        pos += 29 + packed


for path in sys.argv[1:]:
    for method, name, size, stored in members(open(path, "rb").read()):
        for family, methods in FAMILIES.items():
            if method not in methods:
                continue
            if len(stored) > KEEP:
                stored = stored[:KEEP]
                size = min(size, KEEP * 8)
            head = bytes([methods.index(method) | 0x20]) + min(size, 0xFFFFFF).to_bytes(3, "little")
            folder = os.path.join(HERE, "corpus", "codecs_arc_" + family)
            os.makedirs(folder, exist_ok=True)
            out = "m%d-%s-%s" % (method, os.path.basename(path).split(".")[0], name.lower())
            with open(os.path.join(folder, out), "wb") as f:
                f.write(head + stored)
