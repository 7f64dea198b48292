#!/usr/bin/env python3
"""Seeds for fuzz_codecs_rar29: the packed data of one entry of a RAR 4 archive behind the
harness's 5-byte prefix (control, size in 3 bytes, chunk step). See fuzz/codecs_rar.cmake."""
import os
import struct
import sys


def entries(path):
    d = open(path, 'rb').read()
    pos = 7
    while pos + 7 <= len(d):
        _, kind, flags, head = struct.unpack_from('<HBHH', d, pos)
        if kind == 0x7B:
            return
        extra = 0
        if kind == 0x74:
            packed, unpacked = struct.unpack_from('<II', d, pos + 7)
            yield d[pos + head:pos + head + packed], unpacked
            extra = packed
        elif flags & 0x8000:
            extra = struct.unpack_from('<I', d, pos + 7)[0]
        pos += head + extra


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    picks = [('rar/test_read_format_rar_compress_normal.rar', 2, None),
             ('rar/test_read_format_rar3_lowdist_reset.rar', 0, None),
             ('peers/rarfile_rar3-solid.rar', 0, None),
             ('rar/test_read_format_rar_filter.rar', 0, 3072),
             ('rar/RAR250.RAR', 0, None)]
    for path, index, cut in picks:
        data, size = list(entries(os.path.join(corpus, path)))[index]
        if cut:
            data = data[:cut]
        control = 6 | (16 if path.endswith('RAR250.RAR') else 0)
        seed = bytes([control]) + struct.pack('<I', min(size, 0xFFFFF))[:3] + bytes([2]) + data
        name = os.path.basename(path).replace('.rar', '') + '.bin'
        open(os.path.join(out, name), 'wb').write(seed)


main()
