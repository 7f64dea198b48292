#!/usr/bin/env bash
# Extraction as whole processes, one core each: `vekview extract` against unzip, 7-Zip and
# bsdtar on a ZIP (Deflate, zip -6) of one tree, and against 7-Zip and gzip on a .tgz of the
# same tree (each writes the tar). The tree: thousands of small text and binary files plus a
# few large ones. Prints the best wall time of the runs, its user and system time, and the
# peak resident memory of each tool.
# Usage: veklib_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
vekview=$(realpath "$1")
small=${2:-4000}
shift $(( $# >= 2 ? 2 : 1 ))
large=("$@")
[ ${#large[@]} -gt 0 ] || large=(50 120 200)
runs=${VEK_BENCH_RUNS:-3}
cpu=${VEK_BENCH_CPU:-0}
for tool in zip unzip 7zz bsdtar tar gzip python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "veklib_bench: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Small files: prose-like text and bytes from this machine's shared libraries (which compress
# as programs do); large files: half text, half library bytes with some random runs.
python3 - "$work/tree" "$small" "${large[@]}" <<'PY'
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
PY

bytes=$(du -sb "$work/tree" | cut -f1)
files=$(find "$work/tree" -type f | wc -l)
(cd "$work/tree" && zip -q -r -6 "$work/tree.zip" . && tar czf "$work/tree.tgz" .)
echo "tree: $files files, $((bytes / 1048576)) MiB; tree.zip $(($(stat -c %s "$work/tree.zip") / 1048576)) MiB," \
     "tree.tgz $(($(stat -c %s "$work/tree.tgz") / 1048576)) MiB; best of $runs runs on CPU $cpu"

# The same files come out of vekview and unzip, the same tar out of vekview and gzip.
"$vekview" extract "$work/tree.zip" "$work/check" >/dev/null
unzip -q "$work/tree.zip" -d "$work/check-zip"
diff -r "$work/check" "$work/check-zip" >/dev/null || { echo "veklib_bench: ZIP outputs differ" >&2; exit 1; }
"$vekview" extract "$work/tree.tgz" "$work/check-tgz" >/dev/null
gzip -dc "$work/tree.tgz" | cmp -s - "$work/check-tgz/tree.tar" || { echo "veklib_bench: tar outputs differ" >&2; exit 1; }
rm -rf "$work/check" "$work/check-zip" "$work/check-tgz"

# One row: the best wall time of the runs, with that run's user and system time, and the
# largest peak RSS seen. Each run writes into a fresh folder.
row() {
  local job=$1 name=$2 command=$3 best="" line
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    sync
    line=$(cd "$work/out" && /usr/bin/time -f "%e %U %S %M" taskset -c "$cpu" bash -c "$command" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then
      best="$line"
    fi
  done
  read -r wall user sys rss <<<"$best"
  printf '| %-4s | %-9s | %6.2f s | %6.2f s | %6.2f s | %7.1f MiB |\n' "$job" "$name" "$wall" "$user" "$sys" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
}

echo "| job  | tool      |     wall |     user |      sys |    peak RSS |"
echo "|------|-----------|----------|----------|----------|-------------|"
row zip vekview "'$vekview' extract '$work/tree.zip' ."
row zip unzip "unzip -q -o '$work/tree.zip'"
row zip "7zz x" "7zz x -y -bd -bso0 -mmt=1 '$work/tree.zip'"
row zip "bsdtar -x" "bsdtar -xf '$work/tree.zip'"
row tgz vekview "'$vekview' extract '$work/tree.tgz' ."
row tgz "7zz x" "7zz x -y -bd -bso0 -mmt=1 '$work/tree.tgz'"
row tgz "gzip -dc" "gzip -dc '$work/tree.tgz' > tree.tar"
