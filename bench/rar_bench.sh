#!/usr/bin/env bash
# RAR extraction as whole processes, one core each: `vekview extract` against unar and
# bsdtar on the LZ archives of the shared corpus (no tool here makes RAR archives): one of
# 19 MiB in many LZ blocks, an executable under E8 filters, random data with a document.
# Prints the best wall time of the runs, its user and system time, and the peak resident
# memory of each tool, after checking that all three give the same files.
# Usage: rar_bench.sh VEKVIEW CORPUS_DIR
set -euo pipefail
vekview=$(realpath "$1")
corpus=$(realpath "$2")
runs=${VEK_BENCH_RUNS:-3}
cpu=${VEK_BENCH_CPU:-0}
for tool in unar bsdtar taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "rar_bench: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archives=(test_read_format_rar_multi_lzss_blocks.rar test_read_format_rar_filter.rar
          test_read_format_rar_binary_data.rar)

for a in "${archives[@]}"; do
  mkdir -p "$work/c-vek" "$work/c-bsdtar"
  "$vekview" extract "$corpus/rar/$a" "$work/c-vek" >/dev/null
  unar -q -f -D -o "$work/c-unar" "$corpus/rar/$a" >/dev/null
  diff -r "$work/c-vek" "$work/c-unar" >/dev/null || { echo "rar_bench: $a: outputs of unar differ" >&2; exit 1; }
  # bsdtar reports a CRC error on the archive of many LZ blocks; its output is compared
  # where it succeeds.
  if (cd "$work/c-bsdtar" && bsdtar -xf "$corpus/rar/$a" 2>/dev/null); then
    diff -r "$work/c-vek" "$work/c-bsdtar" >/dev/null || { echo "rar_bench: $a: outputs of bsdtar differ" >&2; exit 1; }
  else
    echo "$a: bsdtar fails"
  fi
  rm -rf "$work"/c-*
done

speed_row() {
  local job=$1 name=$2 command=$3 best="" line
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    line=$(cd "$work/out" && /usr/bin/time -f "%e %U %S %M" taskset -c "$cpu" bash -c "$command" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then
      best="$line"
    fi
  done
  read -r wall user sys rss <<<"$best"
  printf '| %-14s | %-8s | %6.2f s | %6.2f s | %6.2f s | %7.1f MiB |\n' "$job" "$name" "$wall" "$user" "$sys" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
}
echo "best of $runs runs on CPU $cpu"
echo "| archive        | tool     |     wall |     user |      sys |    peak RSS |"
echo "|----------------|----------|----------|----------|----------|-------------|"
for a in "${archives[@]}"; do
  job=${a#test_read_format_rar_}
  job=${job%.rar}
  speed_row "$job" vekview "'$vekview' extract '$corpus/rar/$a' ."
  speed_row "$job" unar "unar -q -f -D '$corpus/rar/$a'"
  speed_row "$job" bsdtar "bsdtar -xf '$corpus/rar/$a' || true"
done
