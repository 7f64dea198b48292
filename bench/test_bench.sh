#!/usr/bin/env bash
# Testing archives as whole processes, one core each: `vekview test` against `unzip -t` and
# `7zz t` on a ZIP (Deflate, zip -6) of the speed tree, and against `gzip -t` and `7zz t` on
# a .tgz of the same tree. Every tool decodes everything and writes nothing. Prints the best
# wall time of the runs, its user and system time, and the peak resident memory of each.
# Usage: test_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
needed=(unzip 7zz gzip)
source "$(dirname "$0")/speed_tree.sh"

# Every tool calls both archives sound, and vekview tested every entry.
"$vekview" test "$work/tree.zip" | grep -q "tested, all sound$" || { echo "test_bench: vekview on the ZIP" >&2; exit 1; }
"$vekview" test "$work/tree.tgz" | grep -q "tested, all sound$" || { echo "test_bench: vekview on the tgz" >&2; exit 1; }
unzip -tq "$work/tree.zip" >/dev/null && gzip -t "$work/tree.tgz" \
  && 7zz t -bd "$work/tree.zip" >/dev/null && 7zz t -bd "$work/tree.tgz" >/dev/null \
  || { echo "test_bench: a peer finds damage" >&2; exit 1; }

speed_row zip "vekview test" "'$vekview' test '$work/tree.zip'"
speed_row zip "unzip -t" "unzip -tq '$work/tree.zip'"
speed_row zip "7zz t" "7zz t -bd -mmt=1 '$work/tree.zip'"
speed_row tgz "vekview test" "'$vekview' test '$work/tree.tgz'"
speed_row tgz "gzip -t" "gzip -t '$work/tree.tgz'"
speed_row tgz "7zz t" "7zz t -bd -mmt=1 '$work/tree.tgz'"
