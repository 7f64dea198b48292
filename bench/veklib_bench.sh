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

# The speed tree (bench/speed_tree.py): thousands of small files and a few large ones.
python3 "$(dirname "$0")/speed_tree.py" "$work/tree" "$small" "${large[@]}"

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
