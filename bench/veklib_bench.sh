#!/usr/bin/env bash
# Extraction as whole processes, one core each: `vekview extract` against unzip, 7-Zip and
# bsdtar on a ZIP (Deflate, zip -6) of one tree, and against 7-Zip and gzip on a .tgz of the
# same tree (each writes the tar). The tree: thousands of small text and binary files plus a
# few large ones. Prints the best wall time of the runs, its user and system time, and the
# peak resident memory of each tool.
# Usage: veklib_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
needed=(unzip 7zz bsdtar gzip)
source "$(dirname "$0")/speed_tree.sh"

# The same files come out of vekview and unzip, the same tar out of vekview and gzip.
"$vekview" extract "$work/tree.zip" "$work/check" >/dev/null
unzip -q "$work/tree.zip" -d "$work/check-zip"
diff -r "$work/check" "$work/check-zip" >/dev/null || { echo "veklib_bench: ZIP outputs differ" >&2; exit 1; }
"$vekview" extract "$work/tree.tgz" "$work/check-tgz" >/dev/null
gzip -dc "$work/tree.tgz" | cmp -s - "$work/check-tgz/tree.tar" || { echo "veklib_bench: tar outputs differ" >&2; exit 1; }
rm -rf "$work/check" "$work/check-zip" "$work/check-tgz"

speed_row zip vekview "'$vekview' extract '$work/tree.zip' ."
speed_row zip unzip "unzip -q -o '$work/tree.zip'"
speed_row zip "7zz x" "7zz x -y -bd -bso0 -mmt=1 '$work/tree.zip'"
speed_row zip "bsdtar -x" "bsdtar -xf '$work/tree.zip'"
speed_row tgz vekview "'$vekview' extract '$work/tree.tgz' ."
speed_row tgz "7zz x" "7zz x -y -bd -bso0 -mmt=1 '$work/tree.tgz'"
speed_row tgz "gzip -dc" "gzip -dc '$work/tree.tgz' > tree.tar"
