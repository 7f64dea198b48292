#!/usr/bin/env bash
# Cabinet extraction as whole processes, one core each: `vekview extract` against cabextract
# and 7-Zip on cabinets of the speed tree made by gcab, stored (gcab -c) and MSZIP
# (gcab -c -z). No tool here writes LZX or Quantum: LZX is timed on the largest LZX cabinet
# of the corpus (cab/test_fuzz.cab, 4 files) extracted 200 times in a loop, which measures
# start-up and the per-folder work more than the decoder's speed.
# Usage: cab_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
needed=(gcab cabextract 7zz)
source "$(dirname "$0")/speed_tree.sh"

# gcab keeps the folder structure under the names given; one folder holds the whole tree.
(cd "$work/tree" && find . -type f -printf '%P\n' | sort >"$work/list" &&
  xargs -d '\n' gcab -c "$work/stored.cab" <"$work/list" &&
  xargs -d '\n' gcab -c -z "$work/mszip.cab" <"$work/list")
echo "stored.cab $(($(stat -c %s "$work/stored.cab") / 1048576)) MiB, mszip.cab $(($(stat -c %s "$work/mszip.cab") / 1048576)) MiB"
corpus=$(realpath -m "$(dirname "$0")/../../shared/corpus/cab/test_fuzz.cab")

# The same files come out of vekview, cabextract and 7-Zip.
for cab in "$work/stored.cab" "$work/mszip.cab" $( [ -f "$corpus" ] && echo "$corpus"); do
  rm -rf "$work/c1" "$work/c2" "$work/c3" && mkdir "$work/c2" "$work/c3"
  "$vekview" extract "$cab" "$work/c1" >/dev/null
  (cd "$work/c2" && cabextract -q "$cab")
  (cd "$work/c3" && 7zz x -y -bd -bso0 "$cab")
  diff -r "$work/c1" "$work/c2" >/dev/null || { echo "cab_bench: vekview and cabextract differ on $cab" >&2; exit 1; }
  diff -r "$work/c2" "$work/c3" >/dev/null || { echo "cab_bench: cabextract and 7zz differ on $cab" >&2; exit 1; }
done
rm -rf "$work/c1" "$work/c2" "$work/c3"

for m in stored mszip; do
  speed_row "$m" vekview "'$vekview' extract '$work/$m.cab' ."
  speed_row "$m" cabextract "cabextract -q '$work/$m.cab'"
  speed_row "$m" "7zz x" "7zz x -y -bd -bso0 -mmt=1 '$work/$m.cab'"
done
if [ -f "$corpus" ]; then
  loop() { echo "for i in \$(seq 200); do $1 >/dev/null; done"; }
  speed_row "lzx" vekview "$(loop "'$vekview' extract '$corpus' .")"
  speed_row "lzx" cabextract "$(loop "cabextract -q '$corpus'")"
  speed_row "lzx" "7zz x" "$(loop "7zz x -y -bd -bso0 -mmt=1 '$corpus'")"
fi
