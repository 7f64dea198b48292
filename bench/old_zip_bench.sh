#!/usr/bin/env bash
# Shrink and Implode extraction as whole processes, one core each: `vekview extract` against
# unzip, 7-Zip and unar on a shrunk and an imploded archive of one file (English-like text and
# executables from /usr/bin, SIZE_MB in all). Every tool's output is first compared with the
# file. Prints the best wall time of the runs, its user and system time, and peak memory.
# Usage: old_zip_bench.sh VEKVIEW OLD_ZIP_MAKER [SIZE_MB]   (default 16)
set -euo pipefail
vekview=$(realpath "$1")
maker=$(realpath "$2")
size_mb=${3:-16}
runs=${VEK_BENCH_RUNS:-3}
cpu=${VEK_BENCH_CPU:-0}
for tool in unzip 7zz unar python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

half=$((size_mb * 524288))
python3 - "$work/data.bin" "$half" <<'PY'
import random, sys
random.seed(7)
words = ("the of and to in is archive entry header table code window shrunk imploded tree file "
         "data install setup folder name size method the a an for with from this that").split()
out, n = [], 0
while n < int(sys.argv[2]):
    line = " ".join(random.choice(words) for _ in range(random.randint(4, 14))) + ".\r\n"
    out.append(line); n += len(line)
open(sys.argv[1], "wb").write("".join(out).encode()[: int(sys.argv[2])])
PY
(find /usr/bin -maxdepth 1 -type f -size +100k -print0 | sort -z | xargs -0 cat 2>/dev/null || true) |
  head -c "$half" >>"$work/data.bin"
"$maker" "$work/data.bin" "$work/shrunk.zip" "$work/imploded.zip"
echo "data.bin: $(($(stat -c %s "$work/data.bin") / 1048576)) MiB; shrunk.zip $(($(stat -c %s "$work/shrunk.zip") / 1048576)) MiB," \
     "imploded.zip $(($(stat -c %s "$work/imploded.zip") / 1048576)) MiB; best of $runs runs on CPU $cpu"

extract() {  # extract TOOL ARCHIVE: in the current folder
  case $1 in
    vekview) "$vekview" extract "$2" . ;;
    unzip) unzip -q -o "$2" ;;
    7zz) 7zz x -y -bd -bso0 -mmt=1 "$2" ;;
    unar) unar -q -f -D "$2" ;;
  esac
}
declare -A wrong
for archive in shrunk imploded; do
  for tool in vekview unzip 7zz unar; do
    rm -rf "$work/check" && mkdir "$work/check"
    (cd "$work/check" && extract "$tool" "$work/$archive.zip" >/dev/null 2>&1) || true
    cmp -s "$work/check/data.bin" "$work/data.bin" || wrong[$archive.$tool]=1
  done
done
rm -rf "$work/check"

echo "| method   | tool    |     wall |     user |      sys |    peak RSS |"
echo "|----------|---------|----------|----------|----------|-------------|"
export -f extract
export vekview
for archive in shrunk imploded; do
  for tool in vekview unzip 7zz unar; do
    if [ -n "${wrong[$archive.$tool]:-}" ]; then
      printf '| %-8s | %-7s | does not extract the file as it was made                |\n' "$archive" "$tool"
      continue
    fi
    best=""
    for ((i = 0; i < runs; i++)); do
      rm -rf "$work/out" && mkdir "$work/out"
      line=$(cd "$work/out" && /usr/bin/time -f "%e %U %S %M" taskset -c "$cpu" bash -c "extract $tool '$work/$archive.zip'" 2>&1 >/dev/null | tail -1)
      if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then
        best="$line"
      fi
    done
    read -r wall user sys rss <<<"$best"
    printf '| %-8s | %-7s | %6.2f s | %6.2f s | %6.2f s | %7.1f MiB |\n' "$archive" "$tool" "$wall" "$user" "$sys" \
      "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
  done
done
