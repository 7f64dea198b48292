#!/usr/bin/env python3
"""Writes the seed inputs of the cabinet fuzz targets into fuzz/corpus/.

codecs_mszip, codecs_lzx, codecs_quantum: the harness input, a window byte then blocks of
(output size, data size, data). MSZIP blocks are "CK" and zlib raw Deflate with the previous
32 KiB as its dictionary; LZX streams are made here (an uncompressed block; verbatim and aligned
blocks with fixed code lengths, literals, new and repeated matches); Quantum blocks are arbitrary
bytes, which its arithmetic decoder always turns into symbols.
cab_mspack and cab_reader: a cabinet of the same blocks (stored, MSZIP, LZX); cab_mspack
also gcab's stored and MSZIP cabinets when gcab is installed (gcab -c / gcab -cz of a small
text; cab_reader has its own gcab seeds)."""
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = b"".join(b"line %d of the cabinet sample, folder and block\n" % (i * 37 % 100) for i in range(1500))


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def harness(window_byte, blocks):
    out = bytes([window_byte])
    for out_size, data in blocks:
        out += struct.pack("<HH", out_size, len(data)) + data
    return out


def mszip_blocks(text):
    blocks, history = [], b""
    for i in range(0, len(text), 32768):
        part = text[i:i + 32768]
        z = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=history) if history else zlib.compressobj(9, zlib.DEFLATED, -15)
        blocks.append((len(part), b"CK" + z.compress(part) + z.flush()))
        history = (history + part)[-32768:]
    return blocks


class LzxBits:
    """16-bit little-endian words, each read from its most significant bit."""

    def __init__(self):
        self.words, self.acc, self.count = b"", 0, 0

    def put(self, value, nbits):
        for i in reversed(range(nbits)):
            self.acc = self.acc << 1 | (value >> i) & 1
            self.count += 1
            if self.count == 16:
                self.words += struct.pack("<H", self.acc)
                self.acc, self.count = 0, 0

    def align(self):
        while self.count:
            self.put(0, 1)


def canonical(lengths):
    codes, code = {}, 0
    for length in range(1, 17):
        for sym, l in enumerate(lengths):
            if l == length:
                codes[sym] = (code, length)
                code += 1
        code <<= 1
    return codes


def send_lengths(bits, lengths):
    """Pretree: symbols 0-11 of 4 bits, 12-19 of 5; every length sent alone, against 0."""
    pre = [4] * 12 + [5] * 8
    for l in pre:
        bits.put(l, 4)
    pre_codes = canonical(pre)
    for l in lengths:
        bits.put(*pre_codes[(0 - l) % 17])


def lzx_verbatim(text, aligned=False):
    """Window 2^15: 496 main symbols (16 of 8 bits, 480 of 9), 249 length symbols (7 of 7
    bits, 242 of 8). Literals, a match found by a plain search, and R0 repeats. An aligned
    block sends the low 3 bits of offsets with 3 or more extra bits through its aligned tree
    (8 codes of 3 bits: each its own value)."""
    main = [8] * 16 + [9] * 480
    lengths = [7] * 7 + [8] * 242
    main_codes, length_codes = canonical(main), canonical(lengths)
    bits = LzxBits()
    bits.put(0, 1)  # no E8 translation
    bits.put(2 if aligned else 1, 3)  # aligned or verbatim
    bits.put(len(text) >> 8, 16)
    bits.put(len(text) & 0xFF, 8)
    if aligned:
        for _ in range(8):
            bits.put(3, 3)
    send_lengths(bits, main[:256])
    send_lengths(bits, main[256:])
    send_lengths(bits, lengths)
    base, extra = [0], []
    e = 0
    for i in range(0, 50, 2):
        extra += [e, e]
        if i and e < 17:
            e += 1
    for i in range(49):
        base.append(base[-1] + (1 << extra[i]))
    pos, r0 = 0, 1
    while pos < len(text):
        best_len, best_off = 0, 0
        for off in range(1, min(pos, 4000) + 1):
            n = 0
            while n < 257 and pos + n < len(text) and text[pos + n] == text[pos - off + n]:
                n += 1
            if n > best_len:
                best_len, best_off = n, off
        if best_len < 3:
            bits.put(*main_codes[text[pos]])
            pos += 1
            continue
        if best_off == r0:
            slot, footer = 0, None
        else:
            formatted = best_off + 2
            slot = max(s for s in range(30) if base[s] <= formatted)
            footer = (formatted - base[slot], extra[slot])
            r0 = best_off
        header = min(best_len - 2, 7)
        bits.put(*main_codes[256 + slot * 8 + header])
        if header == 7:
            bits.put(*length_codes[best_len - 2 - 7])
        if footer and aligned and footer[1] >= 3:
            value, n = footer
            bits.put(value >> 3, n - 3)
            bits.put(value & 7, 3)
        elif footer:
            bits.put(*footer)
        pos += best_len
    bits.align()
    return bits.words


def lzx_uncompressed(text):
    bits = LzxBits()
    bits.put(0, 1)
    bits.put(3, 3)
    bits.put(len(text) >> 8, 16)
    bits.put(len(text) & 0xFF, 8)
    bits.align()  # 1 to 16 bits up to the word boundary: here 4
    data = bits.words + struct.pack("<III", 1, 1, 1) + text
    return data + (b"\0" if len(text) % 2 else b"")


def cabinet(folders, files):
    """folders: (compress type, [(out size, data)]); files: (name, folder, offset, size)."""
    files_offset = 36 + 8 * len(folders)
    entries = b"".join(struct.pack("<IIHHHH", size, off, folder, 0x3C2A, 0x5A8F, 0x20) + name + b"\0"
                       for name, folder, off, size in files)
    data_at = files_offset + len(entries)
    head, data = b"", b""
    for ctype, blocks in folders:
        head += struct.pack("<IHH", data_at + len(data), len(blocks), ctype)
        for out_size, block in blocks:
            data += struct.pack("<IHH", 0, len(block), out_size) + block
    total = data_at + len(data)
    header = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, total, 0, files_offset, 0, 3, 1, len(folders), len(files), 0, 0x1234, 0)
    return header + head + entries + data


def main():
    text = TEXT[:3000]
    mszip = mszip_blocks(TEXT)
    write("codecs_mszip", "text", harness(0, mszip))
    write("codecs_mszip", "short", harness(0, mszip_blocks(b"hello, hello, hello\n")))
    verbatim = lzx_verbatim(text)
    aligned = lzx_verbatim(text, aligned=True)
    stored = lzx_uncompressed(b"stored bytes, odd count")
    write("codecs_lzx", "verbatim", harness(0, [(len(text), verbatim)]))
    write("codecs_lzx", "uncompressed", harness(0, [(23, stored)]))
    write("codecs_lzx", "aligned", harness(0, [(len(text), aligned)]))
    write("codecs_quantum", "bytes", harness(5, [(200, bytes(range(7, 250, 3)))]))
    write("codecs_quantum", "two", harness(0, [(64, b"\x93\x10\xaa\x07" * 8), (40, b"\x41\x42\x43\x44" * 6)]))

    cab = cabinet([(0, [(5, b"hello")]), (1, mszip[:2]), (0x0F03, [(len(text), verbatim)]), (0x0F03, [(23, stored)]),
                   (0x0F03, [(len(text), aligned)])],
                  [(b"a.txt", 0, 0, 5), (b"m.txt", 1, 0, 65536), (b"v.txt", 2, 0, len(text)), (b"u.bin", 3, 0, 23),
                   (b"al.txt", 4, 0, len(text))])
    for folder in ("cab_mspack", "cab_reader"):
        write(folder, "methods.cab", cab)
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "a.txt"), "wb") as f:
            f.write(TEXT[:2000])
        for flags, name in ((["-c"], "stored.cab"), (["-c", "-z"], "mszip.cab")):
            try:
                subprocess.run(["gcab"] + flags + [name, "a.txt"], cwd=tmp, check=True, capture_output=True)
            except (OSError, subprocess.CalledProcessError):
                continue
            with open(os.path.join(tmp, name), "rb") as f:
                data = f.read()
            write("cab_mspack", name, data)


if __name__ == "__main__":
    main()
