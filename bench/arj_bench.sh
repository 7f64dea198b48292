#!/usr/bin/env bash
# ARJ extraction as whole processes, one core each: `vekview extract` against arj x, 7-Zip
# and unar on the speed tree packed by arj a -m1 (static Huffman) and by arj a -m4
# (fastest). Prints the best wall time of the runs, its user and system time, and the peak
# resident memory of each tool.
# Usage: arj_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
needed=(arj 7zz unar)
source "$(dirname "$0")/speed_tree.sh"

for m in 1 4; do
  (cd "$work/tree" && arj a -r -y -m$m "$work/tree-m$m.arj" . >/dev/null)
done
echo "tree-m1.arj $(($(stat -c %s "$work/tree-m1.arj") / 1048576)) MiB," \
     "tree-m4.arj $(($(stat -c %s "$work/tree-m4.arj") / 1048576)) MiB"

# vekview, arj x and 7-Zip give the same files. unar joins the folders of ARJ names into
# the file name ("d01_e1_f.txt") and fails some small method-1 members (leaving them cut
# short), so only contents are compared, and how many files it got wrong is said.
contents() { (cd "$1" && find . -type f -exec md5sum {} + | cut -d' ' -f1 | sort); }
for m in 1 4; do
  a="$work/tree-m$m.arj"
  mkdir -p "$work/c-arj" "$work/c-7zz" "$work/c-unar"
  "$vekview" extract "$a" "$work/c-vek" >/dev/null
  (cd "$work/c-arj" && arj x -y "$a" >/dev/null)
  (cd "$work/c-7zz" && 7zz x -y -bd -bso0 "$a")
  unar -q -f -D -o "$work/c-unar" "$a" >/dev/null 2>&1 || true
  for peer in arj 7zz; do
    diff -r "$work/c-vek" "$work/c-$peer" >/dev/null || { echo "arj_bench: -m$m outputs of $peer differ" >&2; exit 1; }
  done
  lost=$(comm -23 <(contents "$work/c-vek") <(contents "$work/c-unar") | wc -l)
  echo "-m$m: unar gives $lost of $(find "$work/c-vek" -type f | wc -l) files wrong or not at all"
  rm -rf "$work"/c-*
done

for m in 1 4; do
  a="$work/tree-m$m.arj"
  speed_row "-m$m" vekview "'$vekview' extract '$a' ."
  speed_row "-m$m" "arj x" "arj x -y '$a'"
  speed_row "-m$m" "7zz x" "7zz x -y -bd -bso0 -mmt=1 '$a'"
  # unar fails the method-1 members it cannot read: its exit status is not the point here.
  speed_row "-m$m" unar "unar -q -f -D '$a' || true"
done
