#!/usr/bin/env bash
# Cabinet extraction as whole processes, one core each: `vekview extract` against cabextract
# and 7-Zip on cabinets of the speed tree: stored (gcab -c) and MSZIP (gcab -c -z) made by
# gcab, and LZX (window 2^21, E8 translation on) and Quantum (level 7, window 2^21) made by
# cab_maker with the test encoders, since no tool here writes those. The largest LZX cabinet
# of the corpus (cab/test_fuzz.cab, 4 files) extracted 200 times in a loop measures start-up
# and the per-folder work.
# Usage: cab_bench.sh VEKVIEW CAB_MAKER [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
needed=(gcab cabextract 7zz)
cab_maker=$(realpath "$2")
set -- "$1" "${@:3}"
source "$(dirname "$0")/speed_tree.sh"

# gcab keeps the folder structure under the names given; one folder holds the whole tree.
(cd "$work/tree" && find . -type f -printf '%P\n' | sort >"$work/list" &&
  xargs -d '\n' gcab -c "$work/stored.cab" <"$work/list" &&
  xargs -d '\n' gcab -c -z "$work/mszip.cab" <"$work/list")
"$cab_maker" lzx "$work/tree" "$work/lzx.cab" 21
"$cab_maker" quantum "$work/tree" "$work/quantum.cab" 21
for m in stored mszip lzx quantum; do printf '%s.cab %s MiB; ' $m $(($(stat -c %s "$work/$m.cab") / 1048576)); done
echo
corpus=$(realpath -m "$(dirname "$0")/../../shared/corpus/cab/test_fuzz.cab")

# The same files come out of vekview, cabextract and 7-Zip.
for cab in "$work/stored.cab" "$work/mszip.cab" "$work/lzx.cab" "$work/quantum.cab" $( [ -f "$corpus" ] && echo "$corpus"); do
  rm -rf "$work/c1" "$work/c2" "$work/c3" && mkdir "$work/c2" "$work/c3"
  "$vekview" extract "$cab" "$work/c1" >/dev/null
  (cd "$work/c2" && cabextract -q "$cab")
  (cd "$work/c3" && 7zz x -y -bd -bso0 "$cab")
  diff -r "$work/c1" "$work/c2" >/dev/null || { echo "cab_bench: vekview and cabextract differ on $cab" >&2; exit 1; }
  diff -r "$work/c2" "$work/c3" >/dev/null || { echo "cab_bench: cabextract and 7zz differ on $cab" >&2; exit 1; }
  case $cab in "$work/lzx.cab" | "$work/quantum.cab")
    diff -r "$work/tree" "$work/c2" >/dev/null || { echo "cab_bench: cab_maker did not keep the tree in $cab" >&2; exit 1; } ;;
  esac
done
rm -rf "$work/c1" "$work/c2" "$work/c3"

for m in stored mszip lzx quantum; do
  speed_row "$m" vekview "'$vekview' extract '$work/$m.cab' ."
  speed_row "$m" cabextract "cabextract -q '$work/$m.cab'"
  speed_row "$m" "7zz x" "7zz x -y -bd -bso0 -mmt=1 '$work/$m.cab'"
done
if [ -f "$corpus" ]; then
  loop() { echo "for i in \$(seq 200); do $1 >/dev/null; done"; }
  speed_row "loop" vekview "$(loop "'$vekview' extract '$corpus' .")"
  speed_row "loop" cabextract "$(loop "cabextract -q '$corpus'")"
  speed_row "loop" "7zz x" "$(loop "7zz x -y -bd -bso0 -mmt=1 '$corpus'")"
fi
