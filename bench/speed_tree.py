#!/usr/bin/env python3
# The speed tree of the benchmarks: small files of prose-like text and bytes from this
# machine's shared libraries (which compress as programs do), and large files of half text,
# half library bytes with some random runs. The same seed gives the same tree.
# Usage: speed_tree.py ROOT SMALL_FILES [LARGE_MB...]
import glob, os, random, sys
root, small, large = sys.argv[1], int(sys.argv[2]), [int(x) for x in sys.argv[3:]]
rng = random.Random(2026)
words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz') for _ in range(rng.randint(2, 9)))
         for _ in range(5000)]
libs = b''.join(open(p, 'rb').read() for p in sorted(glob.glob('/usr/lib/x86_64-linux-gnu/*.so*'))[:400]
                if os.path.isfile(p))
def text(n):
    out, size = [], 0
    while size < n:
        line = ' '.join(rng.choice(words) for _ in range(rng.randint(5, 14))).capitalize() + '.\n'
        out.append(line); size += len(line)
    return ''.join(out).encode()[:n]
def binary(n):
    out = bytearray()
    while len(out) < n:
        start = rng.randrange(max(1, len(libs) - (1 << 20)))
        out += libs[start:start + rng.randint(4096, 1 << 20)]
        if rng.random() < 0.1: out += rng.randbytes(rng.randint(1024, 65536))
    return bytes(out[:n])
for i in range(small):
    folder = f'{root}/small/d{i % 97:02}/e{i % 13}'
    os.makedirs(folder, exist_ok=True)
    n = int(rng.lognormvariate(8.5, 1.2)) + 1
    data = text(n) if i % 3 else binary(n)
    open(f'{folder}/f{i:05}.{"txt" if i % 3 else "bin"}', 'wb').write(data)
os.makedirs(f'{root}/large', exist_ok=True)
for k, mb in enumerate(large):
    with open(f'{root}/large/big{k}.dat', 'wb') as f:
        left = mb << 20
        while left > 0:
            n = min(left, 8 << 20)
            f.write(text(n) if (left >> 23) % 2 else binary(n)); left -= n
