#!/usr/bin/env bash
# Extraction of one tree of text and binary files, as whole processes: `unvek extract` of a
# VEK container against `unzip -o` and `7zz x` of a ZIP (Deflate, level 6) of the same files,
# in the same run, each into a fresh folder. Prints MB/s of unpacked data and the ratios.
# Usage: unvek_bench.sh UNVEK VEKPACK [MEGABYTES]   (default 48)
set -euo pipefail
unvek=$1
vekpack=$2
megabytes=${3:-48}
runs=${VEK_BENCH_RUNS:-7}
sevenzip=$(command -v 7zz || command -v 7z)
for tool in hyperfine zip unzip python3 "$sevenzip"; do
  command -v "$tool" >/dev/null || { echo "unvek_bench: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Half text (words from a fixed vocabulary, so it compresses like prose), half binary:
# shared libraries of this machine and some random bytes that do not compress at all.
python3 - "$work/tree" "$megabytes" <<'PY'
import os, random, sys, glob
root, total = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(2012)
words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz') for _ in range(rng.randint(2, 9)))
         for _ in range(4000)]
os.makedirs(f'{root}/text'); os.makedirs(f'{root}/bin')
size, n = 0, 0
while size < total // 2:
    lines = []
    for _ in range(6000):
        lines.append(' '.join(rng.choice(words) for _ in range(rng.randint(5, 14))).capitalize() + '.')
    data = ('\n'.join(lines) + '\n').encode()
    open(f'{root}/text/part{n:03}.txt', 'wb').write(data)
    size += len(data); n += 1
libs = sorted(p for p in glob.glob('/usr/lib/x86_64-linux-gnu/*.so*') if os.path.isfile(p))
i = 0
while size < total * 7 // 8 and i < len(libs):
    data = open(libs[i], 'rb').read()
    if 0 < len(data) < 8 << 20:
        open(f'{root}/bin/lib{i:04}.bin', 'wb').write(data); size += len(data)
    i += 1
for k in range(4):
    data = rng.randbytes((total - size) // (4 - k)) if size < total else b''
    open(f'{root}/bin/random{k}.bin', 'wb').write(data); size += len(data)
PY

bytes=$(du -sb "$work/tree" | cut -f1)
files=$(find "$work/tree" -type f | wc -l)
"$vekpack" create "$work/tree.vek" "$work/tree/" >/dev/null
(cd "$work/tree" && zip -q -r -6 "$work/tree.zip" .)
echo "tree: $files files, $((bytes / 1048576)) MiB; tree.vek $(($(stat -c %s "$work/tree.vek") / 1048576)) MiB," \
     "tree.zip $(($(stat -c %s "$work/tree.zip") / 1048576)) MiB"

# The same files come out of each.
mkdir "$work/check"
"$unvek" extract --yes "$work/tree.vek" "$work/check" >/dev/null 2>&1
unzip -o -q "$work/tree.zip" -d "$work/check-zip"
diff -r "$work/check/tree" "$work/check-zip" >/dev/null || { echo "unvek_bench: outputs differ" >&2; exit 1; }
rm -rf "$work/check" "$work/check-zip"

mkdir -p "$work/out"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  --prepare "rm -rf '$work/out' && mkdir '$work/out'" \
  -n unvek "'$unvek' extract --yes '$work/tree.vek' '$work/out' 2>/dev/null" \
  -n unzip "unzip -o -q '$work/tree.zip' -d '$work/out'" \
  -n 7zip "'$sevenzip' x -y -bd -bso0 '-o$work/out' '$work/tree.zip'" >/dev/null

python3 - "$work/times.json" "$bytes" <<'PY'
import json, sys
results = {r['command']: r for r in json.load(open(sys.argv[1]))['results']}
mb = int(sys.argv[2]) / 1e6
best = {name: min(r['times']) for name, r in results.items()}
for name, r in results.items():
    print(f"{name:6}  median {r['median']*1000:7.1f} ms  best {best[name]*1000:7.1f} ms  "
          f"{mb / r['median']:6.0f} MB/s")
for peer in ('unzip', '7zip'):
    print(f"unvek vs {peer}: {results[peer]['median'] / results['unvek']['median']:.2f}x faster (median)")
PY
