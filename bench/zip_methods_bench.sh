#!/usr/bin/env bash
# Testing BZip2 and LZMA ZIPs as whole processes, one core each: `vekview test` against
# `7zz t` on ZIPs of the speed tree that 7-Zip made with -mm=BZip2 and -mm=LZMA (7-Zip writes
# the multi-threaded BZip2 encoder's blocks, and decodes with one thread here). Every tool
# decodes everything and writes nothing. Prints the best wall time of the runs, its user and
# system time, and the peak resident memory of each.
# Usage: zip_methods_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
needed=(7zz)
source "$(dirname "$0")/speed_tree.sh"

(cd "$work/tree" && 7zz a -tzip -mm=BZip2 -bd -bso0 "$work/bzip2.zip" . && 7zz a -tzip -mm=LZMA -bd -bso0 "$work/lzma.zip" .)
echo "bzip2.zip $(($(stat -c %s "$work/bzip2.zip") / 1048576)) MiB, lzma.zip $(($(stat -c %s "$work/lzma.zip") / 1048576)) MiB"
for z in bzip2 lzma; do
  "$vekview" test "$work/$z.zip" | grep -q "tested, all sound$" || { echo "zip_methods_bench: vekview on $z.zip" >&2; exit 1; }
  7zz t -bd "$work/$z.zip" >/dev/null || { echo "zip_methods_bench: 7zz on $z.zip" >&2; exit 1; }
done

speed_row bz2 "vekview test" "'$vekview' test '$work/bzip2.zip'"
speed_row bz2 "7zz t" "7zz t -bd -mmt=1 '$work/bzip2.zip'"
speed_row lzma "vekview test" "'$vekview' test '$work/lzma.zip'"
speed_row lzma "7zz t" "7zz t -bd -mmt=1 '$work/lzma.zip'"
