#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_codecs_shrink and fuzz_codecs_implode.

Each seed is the harness header (a mode byte, the 24-bit expected size) and a stream:
Shrink streams built code by code (widening, the partial-clear rules) and a text shrunk with
a clear every 40 codes; Implode streams with flat trees in all four shapes (literals, short
and long matches, a match into the zeros before the start) and a text imploded greedily."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = b"".join(b"entry %d of the archive, shrunk or imploded\r\n" % (i * 37 % 50) for i in range(40))


class Bits:
    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, value, nbits):  # least significant bit first
        self.value |= (value & ((1 << nbits) - 1)) << self.count
        self.count += nbits

    def code(self, code, length):  # tree codes go most significant bit first
        for i in reversed(range(length)):
            self.put((code >> i) & 1, 1)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def header(mode, expected):
    return bytes([mode]) + expected.to_bytes(3, "little")


def codes(items, width=9):
    """Codes of the given width; a (code, width) pair sets its own."""
    b = Bits()
    for c in items:
        code, nbits = c if isinstance(c, tuple) else (c, width)
        b.put(ord(code) if isinstance(code, str) else code, nbits)
    return b.bytes()


FREE, HAS, MASK = 0x2000, 0x4000, 0x1FFF


def shrink(plain, clear_every):
    """LZW with the decoder's table rules: a clear reaches only the codes taken since the
    last one, marks may outlive it, new strings take the lowest free code."""
    word = [FREE] * 8192
    key = [0] * 8192
    children = {}
    b = Bits()
    state = {"width": 9, "last": 256}

    def emit(code):
        while code >= 1 << state["width"]:
            b.put(256, state["width"])
            b.put(1, state["width"])
            state["width"] += 1
        b.put(code, state["width"])

    def next_free():
        c = state["last"] + 1
        while c < 8192 and word[c] != FREE:
            c += 1
        return c

    def clear():
        last = state["last"]
        for c in range(257, last + 1):
            if word[c] & MASK > 256:
                word[word[c] & MASK] |= HAS
        for c in range(257, last + 1):
            if word[c] & HAS:
                word[c] &= ~HAS
                continue
            if not word[c] & FREE and children.get(key[c]) == c:
                del children[key[c]]
            word[c] = FREE
        state["last"] = 256

    w, since = plain[0], 0
    for c in plain[1:]:
        if (w, c) in children:
            w = children[(w, c)]
            continue
        emit(w)
        since += 1
        if next_free() == 8192 or since == clear_every:
            emit(256)
            emit(2)
            clear()
            since = 0
        slot = next_free()
        word[slot], key[slot], state["last"] = w, (w, c), slot
        if slot != w:
            children[(w, c)] = slot
        w = c
    emit(w)
    return b.bytes()


def canonical_inverted(lengths):
    count = [0] * 18
    for l in lengths:
        count[l] += 1
    code, nxt = 0, [0] * 18
    for l in range(1, 17):
        code = (code + count[l - 1]) << 1
        nxt[l] = code
    out = []
    for l in lengths:
        out.append((nxt[l] ^ ((1 << l) - 1), l))
        nxt[l] += 1
    return out


def tree_bytes(lengths):
    runs, i = [], 0
    while i < len(lengths):
        j = i
        while j < len(lengths) and lengths[j] == lengths[i] and j - i < 16:
            j += 1
        runs.append((j - i - 1) << 4 | (lengths[i] - 1))
        i = j
    return bytes([len(runs) - 1] + runs)


def implode(window_8k, literal_tree, tokens):
    """Flat trees (8-bit literals, 6-bit lengths and distances); tokens are bytes or
    (distance, length) pairs."""
    lit, flat = canonical_inverted([8] * 256), canonical_inverted([6] * 64)
    low, min_match = (7 if window_8k else 6), (3 if literal_tree else 2)
    b = Bits()
    for t in (tree_bytes([8] * 256) if literal_tree else b"") + tree_bytes([6] * 64) * 2:
        b.put(t, 8)
    for t in tokens:
        if isinstance(t, int):
            b.put(1, 1)
            if literal_tree:
                b.code(*lit[t])
            else:
                b.put(t, 8)
            continue
        distance, length = t
        b.put(0, 1)
        b.put(distance - 1, low)
        b.code(*flat[(distance - 1) >> low])
        l = length - min_match
        b.code(*flat[min(l, 63)])
        if l >= 63:
            b.put(l - 63, 8)
    return b.bytes()


def greedy(data, window, min_match, max_match):
    out, i = [], 0
    while i < len(data):
        best, where = 0, 0
        for j in range(max(0, i - window), i):
            n = 0
            while n < max_match and i + n < len(data) and data[j + n] == data[i + n]:
                n += 1
            if n > best:
                best, where = n, i - j
        if best >= min_match:
            out.append((where, best))
            i += best
        else:
            out.append(data[i])
            i += 1
    return out


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


C = [256, 2]
write("codecs_shrink", "kwkwk-widen", header(2, 7) + codes(["a", 257, 256, 1, (258, 10), ("b", 10)]))
write("codecs_shrink", "clear-marks", header(0, 16) + codes(["a", "b", "c", 258, 260] + C + [258, "x"] + C
                                                            + ["y", "z", "w", 261]))
write("codecs_shrink", "clear-survivor", header(5, 17) + codes(["a", "b", 257, 259] + C + [257, "z", 259, 258]))
write("codecs_shrink", "text-clear-40", header(3, len(TEXT)) + shrink(TEXT, 40))
for mode in range(4):
    window_8k, literal_tree = bool(mode & 1), bool(mode & 2)
    far = 5000 if window_8k else 4000
    tokens = [ord("a"), ord("b"), ord("c"), (3, 6), (1, 63 + 255 + (3 if literal_tree else 2)), (far, 4)]
    size = 3 + 6 + 63 + 255 + (3 if literal_tree else 2) + 4
    write("codecs_implode", "flat-shape%d" % mode, header(mode | 4, size) + implode(window_8k, literal_tree, tokens))
write("codecs_implode", "text-greedy", header(3 | 8, len(TEXT)) + implode(True, True, greedy(TEXT, 8192, 3, 321)))
