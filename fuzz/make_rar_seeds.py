#!/usr/bin/env python3
"""Seeds for fuzz_codecs_rar29: the packed data of one entry of a RAR 4 archive behind the
harness's 5-byte prefix (control, size in 3 bytes, chunk step); with a third argument, also
seeds for the archive targets: small archives written here around entries cut from the
corpus, with their headers, sizes and CRCs. See fuzz/codecs_rar.cmake."""
import os
import struct
import sys
import zlib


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
            if len(sys.argv) > 3:
                yield d[pos + 7:pos + head], d[pos + head:pos + head + packed], flags
                pos += head + packed
                continue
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
             ('rar/RAR250.RAR', 0, None),
             ('rar/test_read_format_rar_compress_best.rar', 2, None)]
    for path, index, cut in picks:
        data, size = list(entries(os.path.join(corpus, path)))[index]
        if cut:
            data = data[:cut]
        control = 6 | (16 if path.endswith('RAR250.RAR') else 0)
        seed = bytes([control]) + struct.pack('<I', min(size, 0xFFFFF))[:3] + bytes([2]) + data
        name = os.path.basename(path).replace('.rar', '') + '.bin'
        open(os.path.join(out, name), 'wb').write(seed)


def block(kind, flags, body):
    head = struct.pack('<BHH', kind, flags, 7 + len(body)) + body
    return struct.pack('<H', zlib.crc32(head) & 0xFFFF) + head


def archives(corpus, out):
    os.makedirs(out, exist_ok=True)
    picks = [('rar/test_read_format_rar_compress_normal.rar', [2], 0),
             ('rar/test_read_format_rar3_lowdist_reset.rar', [0], 0),
             ('peers/rarfile_rar3-solid.rar', [0, 1], 0x08),
             ('rar/RAR250.RAR', [0, 1], 0x08),
             ('rar/test_read_format_rar_compress_best.rar', [2], 0)]
    for path, indices, main_flags in picks:
        found = list(entries(os.path.join(corpus, path)))
        rar = b'Rar!\x1a\x07\x00' + block(0x73, main_flags, bytes(6))
        for i in indices:
            fields, data, flags = found[i]
            rar += block(0x74, flags, fields) + data
        rar += block(0x7B, 0x4000, b'')
        open(os.path.join(out, os.path.basename(path).lower()), 'wb').write(rar)


if len(sys.argv) > 3:
    archives(sys.argv[1], sys.argv[3])
else:
    main()
