#!/usr/bin/env python3
"""Seeds for the RAR 5 targets, around the one LZ entry of the corpus (stest1.txt of
peers/rarfile_rar5-crc.rar: 55 packed bytes at offset 113, 2048 bytes of text, the same text
the archive keeps stored at offset 229):
  make_rar5_seeds.py CORPUS_DIR CODEC_OUT ARCHIVE_OUT
CODEC_OUT gets the packed data behind the 5-byte prefix of fuzz_codecs_rar5 (control, size in
3 bytes, chunk step); ARCHIVE_OUT gets small RAR 5 archives written here with their CRCs. See
fuzz/codecs_rar.cmake."""
import hashlib
import os
import struct
import sys
import zlib


def vint(v):
    out = b''
    while v >= 0x80:
        out += bytes([0x80 | (v & 0x7F)])
        v >>= 7
    return out + bytes([v])


def block(kind, flags, fields, extra=b'', data=None):
    body = vint(kind) + vint(flags | (1 if extra else 0) | (2 if data is not None else 0))
    if extra:
        body += vint(len(extra))
    if data is not None:
        body += vint(len(data))
    head = vint(len(body + fields + extra)) + body + fields + extra
    return struct.pack('<I', zlib.crc32(head)) + head + (data or b'')


def record(kind, data):
    return vint(len(vint(kind) + data)) + vint(kind) + data


def blake2sp(data):
    leaves = [hashlib.blake2s(fanout=8, depth=2, node_offset=i, node_depth=0, inner_size=32, last_node=(i == 7))
              for i in range(8)]
    for at in range(0, len(data), 64):
        leaves[(at // 64) % 8].update(data[at:at + 64])
    root = hashlib.blake2s(fanout=8, depth=2, node_offset=0, node_depth=1, inner_size=32, last_node=True)
    for leaf in leaves:
        root.update(leaf.digest())
    return root.digest()


def file_block(name, data, size, compression, crc=None, extra=b'', flags=0, attributes=0o100644, kind=2):
    file_flags = flags | 2 | (4 if crc is not None else 0)
    fields = vint(file_flags) + vint(size) + vint(attributes) + struct.pack('<I', 1307872413)
    if crc is not None:
        fields += struct.pack('<I', crc)
    fields += vint(compression) + vint(1) + vint(len(name)) + name
    return block(kind, 0, fields, extra, data)


def main():
    corpus, codec_out, archive_out = sys.argv[1:4]
    source = open(os.path.join(corpus, 'peers/rarfile_rar5-crc.rar'), 'rb').read()
    packed, text = source[113:113 + 55], source[229:229 + 2048]
    crc = zlib.crc32(text)
    os.makedirs(codec_out, exist_ok=True)
    for control, name in [(0, 'stest1.bin'), (8, 'stest1_twice_solid.bin')]:
        seed = bytes([control]) + struct.pack('<I', len(text))[:3] + bytes([2]) + packed
        open(os.path.join(codec_out, name), 'wb').write(seed)

    os.makedirs(archive_out, exist_ok=True)
    marker, end = b'Rar!\x1a\x07\x01\x00', block(5, 0, vint(0))
    normal = 3 << 7  # method 3, 128 KiB dictionary
    archives = {
        'lz_crc.rar': block(1, 0, vint(0)) + file_block(b'stest1.txt', packed, 2048, normal, crc),
        'lz_blake2sp.rar': block(1, 0, vint(0)) + file_block(b'stest1.txt', packed, 2048, normal,
                                                             extra=record(2, vint(0) + blake2sp(text))),
        # the same stream twice, the second continuing the first's window
        'solid.rar': block(1, 0, vint(4)) + file_block(b'a.txt', packed, 2048, normal, crc) +
                     file_block(b'b.txt', packed, 2048, normal | 0x40, crc),
        'mixed.rar': block(1, 0, vint(0)) + file_block(b'CMT', b'comment\0', 8, 0, kind=3) +
                     file_block(b'd', b'', 0, 0, flags=1, attributes=0o40755) +
                     file_block(b'd/stored.txt', text[:100], 100, 0, zlib.crc32(text[:100])) +
                     file_block(b'd/ln', b'', 0, 0, attributes=0o120777,
                                extra=record(5, vint(1) + vint(0) + vint(12) + b'd/stored.txt')) +
                     file_block(b'stest1.txt', packed, 2048, normal, crc),
    }
    for name, body in archives.items():
        open(os.path.join(archive_out, name), 'wb').write(marker + body + end)


main()
