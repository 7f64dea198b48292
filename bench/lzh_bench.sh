#!/usr/bin/env bash
# LHA extraction as whole processes, one core each: `vekview extract` against lha x (lhasa),
# 7-Zip and unar on the speed tree packed by jlha as -lh5- and as -lh7- (level-2 headers).
# Prints the best wall time of the runs, its user and system time, and each tool's peak
# resident memory. jlha is slow to pack, so the default tree is smaller than the other
# benchmarks' (1000 small files and 20 and 40 MB).
# Usage: lzh_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]
set -euo pipefail
needed=(jlha lhasa 7zz unar)
args=("$@")
[ ${#args[@]} -ge 2 ] || args=("${args[0]}" 1000 20 40)
set -- "${args[@]}"
source "$(dirname "$0")/speed_tree.sh"

for method in 5 7; do
  (cd "$work/tree" && jlha "a2o$method" "$work/tree-lh$method.lzh" . >/dev/null 2>&1)
done
echo "tree-lh5.lzh $(($(stat -c %s "$work/tree-lh5.lzh") / 1048576)) MiB," \
     "tree-lh7.lzh $(($(stat -c %s "$work/tree-lh7.lzh") / 1048576)) MiB"

# lha and 7-Zip write the same files as vekview. unar stops on some jlha members ("Attempted
# to read more data than was available") and is timed all the same; the files it gets
# wrong are counted. lha exits 1 on jlha's nameless first folder entry, so no exit status
# is checked.
for method in 5 7; do
  archive="$work/tree-lh$method.lzh"
  "$vekview" extract "$archive" "$work/check" >/dev/null
  for peer in "lhasa xq '$archive'" "7zz x -y -bd -bso0 '$archive'" "unar -q -D '$archive'"; do
    rm -rf "$work/check-peer" && mkdir "$work/check-peer"
    (cd "$work/check-peer" && bash -c "$peer" >/dev/null 2>&1 || true)
    if [[ $peer == unar* ]]; then
      echo "lh$method: unar differs on $(diff -rq "$work/check" "$work/check-peer" | wc -l) of $(find "$work/check" -type f | wc -l) files"
    else
      diff -r "$work/check" "$work/check-peer" >/dev/null || { echo "lzh_bench: $peer differs" >&2; exit 1; }
    fi
  done
  rm -rf "$work/check" "$work/check-peer"
done

for method in 5 7; do
  archive="$work/tree-lh$method.lzh"
  speed_row "lh$method" vekview "'$vekview' extract '$archive' ."
  speed_row "lh$method" "lhasa x" "lhasa xq '$archive' || true"
  speed_row "lh$method" "7zz x" "7zz x -y -bd -bso0 -mmt=1 '$archive'"
  speed_row "lh$method" "unar" "unar -q -D '$archive' || true"
done
