#!/usr/bin/env bash
# Listing large archives of the list-only formats as whole processes: `vekview list` against
# each format's peers in the same run (arj l and 7zz l for ARJ, arc l for ARC, gcab -l and
# 7zz l for cabinets, lha l and 7zz l for LHA). No Debian tool lists RAR 1.5-4.x, so RAR is
# timed alone. Prints the median times and how many times faster vekview is.
# Usage: listing_bench.sh VEKVIEW [FILES]   (default 10000 members of 0 to 20 KiB each)
set -euo pipefail
vekview=$1
files=${2:-10000}
runs=${VEK_BENCH_RUNS:-10}
sevenzip=$(command -v 7zz || command -v 7z || true)
for tool in hyperfine python3 arj arc gcab lhasa; do
  command -v "$tool" >/dev/null || { echo "listing_bench: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A flat tree of text files (ARC keeps no folders); sizes spread from 0 to 20 KiB.
python3 - "$work/tree" "$files" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
rng = random.Random(2026)
line = b"the quick brown fox jumps over the lazy dog, archive member text\n"
for i in range(n):
    size = rng.randint(0, 20480)
    open(f"{root}/f{i:05}.txt", "wb").write((line * (size // len(line) + 1))[:size])
PY

# Stored members keep the peers' own making quick; a listing never reads the data anyway.
(cd "$work/tree" && arj a -m0 -y "$work/big.arj" . >/dev/null)
(cd "$work/tree" && ls | xargs arc a "$work/big.arc" >/dev/null)
(cd "$work/tree" && ls | xargs gcab -c "$work/big.cab")
# LHA and RAR writers are not packaged: level-2 LHA and RAR 2.x headers with stored data.
python3 - "$work/tree" "$work/big.lzh" "$work/big.rar" <<'PY'
import os, struct, sys, zlib
root, lzh_path, rar_path = sys.argv[1:]
names = sorted(os.listdir(root))
with open(lzh_path, "wb") as lzh, open(rar_path, "wb") as rar:
    rar.write(b"Rar!\x1a\x07\x00" + struct.pack("<HBHH", 0, 0x73, 0, 13) + bytes(6))
    for name in names:
        data = open(os.path.join(root, name), "rb").read()
        crc16 = 0
        ext = bytes([1]) + name.encode() + struct.pack("<H", 0)
        fields = b"-lh0-" + struct.pack("<IIIBBHB", len(data), len(data), 1700000000, 0x20, 2, crc16, ord("U"))
        lzh.write(struct.pack("<H", 2 + len(fields) + 2 + len(ext)) + fields + struct.pack("<H", len(ext)) + ext + data)
        body = struct.pack("<IIBIIBBHI", len(data), len(data), 3, zlib.crc32(data), 0x5A8F3C2A, 20, 0x30,
                           len(name), 0x20) + name.encode()
        rar.write(struct.pack("<HBHH", 0, 0x74, 0x8000, 7 + len(body)) + body + data)
    lzh.write(b"\x00")
    rar.write(struct.pack("<HBHH", 0, 0x7B, 0x4000, 7))
PY
for a in arj arc cab lzh rar; do
  listed=$("$vekview" list "$work/big.$a" | sed -n 1p)
  echo "$listed, $(($(stat -c %s "$work/big.$a") / 1048576)) MiB"
done

cmds=(
  -n "vekview ARJ" "'$vekview' list '$work/big.arj'" -n "arj l" "arj l '$work/big.arj'"
  -n "vekview ARC" "'$vekview' list '$work/big.arc'" -n "arc l" "arc l '$work/big.arc'"
  -n "vekview CAB" "'$vekview' list '$work/big.cab'" -n "gcab -l" "gcab -l '$work/big.cab'"
  -n "vekview LZH" "'$vekview' list '$work/big.lzh'" -n "lhasa l" "lhasa l '$work/big.lzh'"
  -n "vekview RAR" "'$vekview' list '$work/big.rar'"
)
if [ -n "$sevenzip" ]; then
  cmds+=(-n "7zz l ARJ" "'$sevenzip' l '$work/big.arj'" -n "7zz l CAB" "'$sevenzip' l '$work/big.cab'"
         -n "7zz l LZH" "'$sevenzip' l '$work/big.lzh'")
fi
hyperfine --style basic -N --warmup 2 --runs "$runs" --export-json "$work/times.json" "${cmds[@]}" >/dev/null

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] * 1000 for x in json.load(open(sys.argv[1]))["results"]}
for fmt, peers in (("ARJ", ["arj l", "7zz l ARJ"]), ("ARC", ["arc l"]), ("CAB", ["gcab -l", "7zz l CAB"]),
                   ("LZH", ["lhasa l", "7zz l LZH"]), ("RAR", [])):
    ours = r[f"vekview {fmt}"]
    text = f"{fmt}: vekview {ours:7.1f} ms"
    for p in peers:
        if p in r:
            text += f" | {p} {r[p]:7.1f} ms ({r[p] / ours:.1f}x faster)"
    print(text)
PY
