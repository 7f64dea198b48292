#!/usr/bin/env bash
# RAR extraction as whole processes, one core each: `vekview extract` against unar and
# bsdtar on every RAR archive of the shared corpus that both peers extract whole (no tool here
# makes RAR archives), as long as all three give the same files; the others are named with
# the reason they are left out. Prints hyperfine's mean wall, user and system time of each
# tool (most archives are small, where start-up decides) and its peak resident memory.
# Usage: rar_bench.sh VEKVIEW CORPUS_DIR
set -euo pipefail
vekview=$(realpath "$1")
corpus=$(realpath "$2")
runs=${VEK_BENCH_RUNS:-20}
cpu=${VEK_BENCH_CPU:-0}
for tool in unar bsdtar hyperfine python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "rar_bench: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# First volumes and single archives: a later volume is read through its first.
archives=()
for path in "$corpus"/rar/*.rar "$corpus"/peers/*.rar; do
  case $path in *.part[0-9]*.rar) [[ $path =~ \.part0*1\.rar$ ]] || continue ;; esac
  rm -rf "$work"/c-* && mkdir -p "$work/c-vek" "$work/c-unar" "$work/c-bsdtar"
  name=${path#"$corpus"/}
  "$vekview" extract "$path" "$work/c-vek" >/dev/null 2>&1 || true
  if ! unar -q -f -D -o "$work/c-unar" "$path" </dev/null >/dev/null 2>&1; then
    echo "left out $name: unar fails"
  elif ! (cd "$work/c-bsdtar" && bsdtar -xf "$path" >/dev/null 2>&1); then
    echo "left out $name: bsdtar fails"
  elif ! diff -r "$work/c-vek" "$work/c-unar" >/dev/null || ! diff -r "$work/c-vek" "$work/c-bsdtar" >/dev/null; then
    echo "left out $name: the outputs differ (links, which vekview does not make, or an entry it refuses)"
  else
    archives+=("$name")
  fi
done
rm -rf "$work"/c-*

speed_row() {
  local job=$1 name=$2 command=$3 rss
  mkdir -p "$work/out"
  (cd "$work/out" && taskset -c "$cpu" hyperfine -w 2 -r "$runs" --prepare "rm -rf c" \
    --export-json "$work/t.json" "$command" >/dev/null 2>&1)
  rss=$(cd "$work/out" && rm -rf c && /usr/bin/time -f "%M" taskset -c "$cpu" bash -c "$command" 2>&1 >/dev/null | tail -1)
  python3 - "$work/t.json" "$job" "$name" "$rss" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print("| %-22s | %-8s | %7.1f ms | %7.1f ms | %7.1f ms | %7.1f MiB |" % (
    sys.argv[2], sys.argv[3], r["mean"] * 1e3, r["user"] * 1e3, r["system"] * 1e3, int(sys.argv[4]) / 1024))
PY
}
echo "mean of $runs runs on CPU $cpu"
echo "| archive                | tool     |       wall |       user |     system |    peak RSS |"
echo "|------------------------|----------|------------|------------|------------|-------------|"
for a in "${archives[@]}"; do
  job=$(basename "$a" .rar)
  job=${job#test_read_format_rar_}
  speed_row "$job" vekview "$vekview extract $corpus/$a c"
  speed_row "$job" unar "unar -q -f -D -o c $corpus/$a"
  speed_row "$job" bsdtar "mkdir c && bsdtar -xf $corpus/$a -C c"
done
