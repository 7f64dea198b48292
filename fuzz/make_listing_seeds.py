#!/usr/bin/env python3
"""Writes the RAR and LHA seeds of the listing fuzz targets into fuzz/corpus/{rar,lzh}_reader/.

RAR: the marker, an archive header with a stored comment, two file headers (one with a salt
and 64-bit sizes), a new subblock and the end block. LHA: one member at each header level
0, 1 and 2, with extended headers for the name, the folder and the Unix time."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def rar_block(kind, flags, body, data=b""):
    return struct.pack("<HBHH", 0, kind, flags, 7 + len(body)) + body + data


def rar_file(name, data, flags=0, kind=0x74, after_name=b""):
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, 0x12345678, 0x3C2A5A8F, 20, 0x30, len(name), 0x20)
    if flags & 0x100:
        body += struct.pack("<II", 0, 0)
    return rar_block(kind, flags | 0x8000, body + name + after_name, data)


def rar_seed():
    comment = rar_block(0x75, 0, struct.pack("<HBBH", 4, 20, 0x30, 0) + b"note")
    return (b"Rar!\x1a\x07\x00" + rar_block(0x73, 0x02, bytes(6) + comment) +
            rar_file(b"a.txt", b"hello\n") + rar_file(b"d\\n.txt", b"1\n2\n3\n", 0x500, after_name=b"SALTSALT") +
            rar_file(b"CMT", b"new note", kind=0x7A) + rar_block(0x7B, 0x4000, b""))


def ext_chain(exts, width):
    fmt = "<H" if width == 2 else "<I"
    sizes = [1 + len(d) + width for _, d in exts] + [0]
    return sizes[0], b"".join(bytes([t]) + d + struct.pack(fmt, sizes[i + 1]) for i, (t, d) in enumerate(exts))


def lzh_level0(name, data):
    body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0x3C2A5A8F, 0x20, 0, len(name)) + name
    body += struct.pack("<H", 0x1234)
    return bytes([len(body), 0]) + body + data


def lzh_level1(name, data, exts):
    first, chain = ext_chain(exts, 2)
    body = b"-lh5-" + struct.pack("<IIIBBB", len(data) + len(chain), len(data), 0x3C2A5A8F, 0x20, 1, len(name))
    body += name + struct.pack("<HBH", 0x1234, ord("U"), first)
    return bytes([len(body), 0]) + body + chain + data


def lzh_level2(data, exts, method=b"-lh5-"):
    first, chain = ext_chain(exts, 2)
    fields = method + struct.pack("<IIIBBHB", len(data), len(data), 1000000000, 0x20, 2, 0x1234, ord("U"))
    return struct.pack("<H", 2 + len(fields) + 2 + len(chain)) + fields + struct.pack("<H", first) + chain + data


def lzh_seed():
    return (lzh_level0(b"A.TXT", b"hello\n") +
            lzh_level1(b"n.txt", b"1\n2\n3\n", [(0x02, b"d\xff"), (0x54, struct.pack("<I", 1000000000))]) +
            lzh_level2(b"", [(0x02, b"d\xff")], b"-lhd-") + lzh_level2(b"xyz", [(0x01, b"x.bin")]) + b"\x00")


for folder, name, seed in (("rar_reader", "h1.rar", rar_seed()), ("lzh_reader", "h1.lzh", lzh_seed())):
    os.makedirs(os.path.join(HERE, "corpus", folder), exist_ok=True)
    with open(os.path.join(HERE, "corpus", folder, name), "wb") as f:
        f.write(seed)
