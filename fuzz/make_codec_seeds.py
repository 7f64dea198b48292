#!/usr/bin/env python3
"""Writes the seed inputs of the codec fuzz targets into fuzz/corpus/codecs_*/.

Each seed is the harness header (mode or factor byte, 24-bit expected size) and a stream:
zlib raw Deflate at levels 0, 1 and 9, a hand-made Deflate64 block (length symbol 285 with
16 extra bits, distance code 30), and hand-made Reduce streams."""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = b"".join(b"line %d of the sample, the archive entry header\n" % (i * 37 % 100) for i in range(60))


class Bits:
    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, value, nbits):  # least significant bit first
        self.value |= (value & ((1 << nbits) - 1)) << self.count
        self.count += nbits

    def code(self, code, length):  # Huffman codes go most significant bit first
        for i in reversed(range(length)):
            self.put((code >> i) & 1, 1)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def header(first, expected):
    return bytes([first]) + expected.to_bytes(3, "little")


def raw_deflate(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def fixed_litlen(b, sym):
    if sym < 144:
        b.code(0x30 + sym, 8)
    elif sym < 256:
        b.code(0x190 + sym - 144, 9)
    elif sym < 280:
        b.code(sym - 256, 7)
    else:
        b.code(0xC0 + sym - 280, 8)


def deflate64_block():
    b = Bits()
    b.put(1, 1)  # BFINAL
    b.put(1, 2)  # BTYPE: fixed
    fixed_litlen(b, ord("a"))
    fixed_litlen(b, 285)  # length 3 + 16 extra bits
    b.put(40000, 16)
    b.code(0, 5)  # distance 1
    fixed_litlen(b, 257)  # length 3
    b.code(30, 5)  # distance 32769 + 14 extra bits
    b.put(0, 14)
    fixed_litlen(b, 256)
    return b.bytes()


def reduce_stream(followers):
    """Follower sets as given (by byte value), then plain bytes: only a byte whose previous
    byte has no followers is read as 8 plain bits, so the sets stay for other bytes."""
    b = Bits()
    for x in range(255, -1, -1):
        f = followers.get(x, b"")
        b.put(len(f), 6)
        for c in f:
            b.put(c, 8)
    for c in b"abc" + bytes([144, 0, 144, 2, 1, 144, 0x7F, 20, 0]):
        b.put(c, 8)
    return b.bytes()


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


for level in (0, 1, 9):
    write("codecs_inflate", "zlib-level%d" % level, header(0, len(TEXT)) + raw_deflate(TEXT, level))
write("codecs_inflate", "deflate64-fixed", header(1, 40007) + deflate64_block())
write("codecs_inflate", "deflate64-zlib", header(1, len(TEXT)) + raw_deflate(TEXT, 6))
write("codecs_reduce", "factor1-plain", header(0, 200) + reduce_stream({}))
write("codecs_reduce", "factor4-plain", header(3, 300) + reduce_stream({}))
write("codecs_reduce", "factor2-followers", header(1, 200) + reduce_stream({ord("z"): b"abc", 7: b"0123456789"}))
