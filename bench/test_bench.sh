#!/usr/bin/env bash
# Testing archives as whole processes, one core each: `vekview test` against `unzip -t` and
# `7zz t` on a ZIP (Deflate, zip -6) of the speed tree, and against `gzip -t` and `7zz t` on
# a .tgz of the same tree. Every tool decodes everything and writes nothing. Prints the best
# wall time of the runs, its user and system time, and the peak resident memory of each.
# Usage: test_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
vekview=$(realpath "$1")
small=${2:-4000}
shift $(( $# >= 2 ? 2 : 1 ))
large=("$@")
[ ${#large[@]} -gt 0 ] || large=(50 120 200)
runs=${VEK_BENCH_RUNS:-3}
cpu=${VEK_BENCH_CPU:-0}
for tool in zip unzip 7zz tar gzip python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "test_bench: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/speed_tree.py" "$work/tree" "$small" "${large[@]}"
bytes=$(du -sb "$work/tree" | cut -f1)
files=$(find "$work/tree" -type f | wc -l)
(cd "$work/tree" && zip -q -r -6 "$work/tree.zip" . && tar czf "$work/tree.tgz" .)
echo "tree: $files files, $((bytes / 1048576)) MiB; tree.zip $(($(stat -c %s "$work/tree.zip") / 1048576)) MiB," \
     "tree.tgz $(($(stat -c %s "$work/tree.tgz") / 1048576)) MiB; best of $runs runs on CPU $cpu"

# Every tool calls both archives sound, and vekview tested every entry.
"$vekview" test "$work/tree.zip" | grep -q "tested, all sound$" || { echo "test_bench: vekview on the ZIP" >&2; exit 1; }
"$vekview" test "$work/tree.tgz" | grep -q "tested, all sound$" || { echo "test_bench: vekview on the tgz" >&2; exit 1; }
unzip -tq "$work/tree.zip" >/dev/null && gzip -t "$work/tree.tgz" \
  && 7zz t -bd "$work/tree.zip" >/dev/null && 7zz t -bd "$work/tree.tgz" >/dev/null \
  || { echo "test_bench: a peer finds damage" >&2; exit 1; }

# One row: the best wall time of the runs, with that run's user and system time, and the
# largest peak RSS seen.
row() {
  local job=$1 name=$2 command=$3 best="" line
  for ((i = 0; i < runs; i++)); do
    line=$(/usr/bin/time -f "%e %U %S %M" taskset -c "$cpu" bash -c "$command" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then
      best="$line"
    fi
  done
  read -r wall user sys rss <<<"$best"
  printf '| %-4s | %-12s | %6.2f s | %6.2f s | %6.2f s | %7.1f MiB |\n' "$job" "$name" "$wall" "$user" "$sys" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
}

echo "| job  | tool         |     wall |     user |      sys |    peak RSS |"
echo "|------|--------------|----------|----------|----------|-------------|"
row zip "vekview test" "'$vekview' test '$work/tree.zip'"
row zip "unzip -t" "unzip -tq '$work/tree.zip'"
row zip "7zz t" "7zz t -bd -mmt=1 '$work/tree.zip'"
row tgz "vekview test" "'$vekview' test '$work/tree.tgz'"
row tgz "gzip -t" "gzip -t '$work/tree.tgz'"
row tgz "7zz t" "7zz t -bd -mmt=1 '$work/tree.tgz'"
