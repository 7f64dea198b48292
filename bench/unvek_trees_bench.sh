#!/usr/bin/env bash
# Extraction of two trees as whole processes, pinned to one core: a large-file tree (members
# of 50 MB and more) and a many-small-files tree (1000 files, the most a container holds).
# `unvek extract` of a VEK container against `unzip -o` and `7zz x` of a ZIP (Deflate,
# level 6) of the same files, then the terminal `setup` installing a package of the large
# tree. Prints the median wall, user and system time and the peak RSS of each.
# Usage: unvek_trees_bench.sh UNVEK VEKPACK [LARGE_MB] [RUNS]   (default 300 MB, 3 runs)
set -euo pipefail
unvek=$1
vekpack=$2
large_mb=${3:-300}
runs=${4:-3}
setup_template="$(dirname "$vekpack")/setup"
sevenzip=$(command -v 7zz || command -v 7z)
for tool in zip unzip python3 taskset /usr/bin/time "$sevenzip" "$setup_template"; do
  command -v "$tool" >/dev/null || [ -x "$tool" ] || { echo "unvek_trees_bench: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/unvek-trees.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# Text from a fixed vocabulary (compresses like prose) and random bytes (does not compress).
python3 - "$work" "$large_mb" <<'PY'
import os, random, sys
work, large_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(2012)
words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz') for _ in range(rng.randint(2, 9)))
         for _ in range(4000)]
def text(n):
    out, size = [], 0
    while size < n:
        line = ' '.join(rng.choice(words) for _ in range(rng.randint(5, 14))).capitalize() + '.\n'
        out.append(line); size += len(line)
    return ''.join(out).encode()[:n]
base = text(8 << 20)
def member(path, mb, random_share):
    with open(path, 'wb') as f:
        left = mb << 20
        while left > 0:
            n = min(left, len(base))
            r = int(n * random_share)
            f.write(rng.randbytes(r)); f.write(base[rng.randrange(0, len(base) - (n - r) + 1):][:n - r])
            left -= n
# Large tree: members of 50 MB and more, their sizes adding up to large_mb.
os.makedirs(f'{work}/large/data')
sizes, left = [], large_mb
for mb in (200, 120, 80, 50):
    if left >= mb: sizes.append(mb); left -= mb
if left: sizes.append(left)
for i, mb in enumerate(sizes):
    member(f'{work}/large/data/part{i}.{"bin" if i % 2 else "txt"}', mb, 0.25 if i % 2 else 0.0)
# Many small files: 1000 files of 1 to 64 KiB in 20 folders.
for i in range(1000):
    d = f'{work}/small/dir{i % 20:02}'
    os.makedirs(d, exist_ok=True)
    n = rng.randint(1 << 10, 64 << 10)
    with open(f'{d}/f{i:04}.{"dat" if i % 3 == 0 else "txt"}', 'wb') as f:
        f.write(rng.randbytes(n) if i % 3 == 0 else text(n))
PY

# One row per tool: median wall, user and system seconds, and the largest peak RSS seen.
measure() {
  local name=$1 out=$2; shift 2
  local times="$work/times.$name"
  : > "$times"
  for _ in $(seq "$runs"); do
    rm -rf "$out" && mkdir -p "$out"
    sync
    taskset -c 0 /usr/bin/time -f '%e %U %S %M' -o "$times.one" "$@" >/dev/null 2>&1 \
      || { echo "unvek_trees_bench: $name failed" >&2; exit 1; }
    cat "$times.one" >> "$times"
  done
  python3 - "$name" "$times" "$bytes" <<'PY'
import statistics, sys
name, path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
rows = [list(map(float, l.split())) for l in open(path) if l.strip()]
wall = statistics.median(r[0] for r in rows)
user = statistics.median(r[1] for r in rows)
sys_ = statistics.median(r[2] for r in rows)
rss = max(r[3] for r in rows) / 1024
print(f"  {name:14} {wall:7.2f} s  user {user:6.2f}  sys {sys_:6.2f}  {size / 1e6 / wall:6.0f} MB/s  peak RSS {rss:6.1f} MiB")
PY
}

for tree in large small; do
  bytes=$(du -sb "$work/$tree" | cut -f1)
  files=$(find "$work/$tree" -type f | wc -l)
  "$vekpack" create "$work/$tree.vek" "$work/$tree/" >/dev/null
  (cd "$work/$tree" && zip -q -r -6 "$work/$tree.zip" .)
  echo "$tree tree: $files files, $((bytes / 1048576)) MiB; $tree.vek $(($(stat -c %s "$work/$tree.vek") / 1048576)) MiB," \
       "$tree.zip $(($(stat -c %s "$work/$tree.zip") / 1048576)) MiB; median of $runs runs, one core"
  # The same files come out of each.
  mkdir "$work/check"
  "$unvek" extract --yes "$work/$tree.vek" "$work/check" >/dev/null 2>&1
  unzip -o -q "$work/$tree.zip" -d "$work/check-zip"
  diff -r "$work/check/$tree" "$work/check-zip" >/dev/null || { echo "unvek_trees_bench: outputs differ" >&2; exit 1; }
  rm -rf "$work/check" "$work/check-zip"
  measure "unvek extract" "$work/out" "$unvek" extract --yes "$work/$tree.vek" "$work/out"
  measure "unzip -o" "$work/out" unzip -o -q "$work/$tree.zip" -d "$work/out"
  measure "7zz x" "$work/out" "$sevenzip" x -y -bd -bso0 "-o$work/out" "$work/$tree.zip"
done

# The terminal installer on a package of the large tree.
"$vekpack" setup --template "$setup_template" --name Bench "$work/installer" "$work/large/" >/dev/null
bytes=$(du -sb "$work/large" | cut -f1)
echo "setup: package of $(($(stat -c %s "$work/installer/Data.dat") / 1048576)) MiB, $((bytes / 1048576)) MiB installed"
measure "setup" "$work/installed" "$work/installer/setup" --unattended --yes --dir "$work/installed"
diff -r "$work/large" "$work/installed/Data" >/dev/null || { echo "unvek_trees_bench: setup installed other files" >&2; exit 1; }
