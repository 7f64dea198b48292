#!/usr/bin/env bash
# ARC extraction as whole processes, one core each: `vekview extract` against `arc x`,
# nomarch and unar on one archive of the speed tree's files. ARC keeps no folders, so the
# files go in flat under names of their own (f00001 ...); arc picks each member's method
# itself (stored, packed, squeezed, crunched). arc x and unar get some members wrong (see
# below); their times are shown all the same. Prints the best wall time of the runs, its
# user and system time, and the peak resident memory of each tool.
# Usage: arc_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
needed=(arc nomarch unar)
source "$(dirname "$0")/speed_tree.sh"

# Smallest first: unar does not take a file for ARC when its first member is very large.
mkdir "$work/flat"
i=0
while read -r _ f; do
  i=$((i + 1))
  ln "$f" "$work/flat/$(printf 'f%05d' "$i")"
done < <(find "$work/tree" -type f -printf '%s %p\n' | sort -n -k1,1 -k2)
(cd "$work/flat" && arc a "$work/tree.arc" f* >/dev/null)
echo "tree.arc: $i members, $(($(stat -c %s "$work/tree.arc") / 1048576)) MiB; methods:" \
     "$(arc v "$work/tree.arc" | awk '$1 ~ /^f[0-9]/ { n[$3]++ } END { for (m in n) printf "%s %d ", m, n[m] }')"

# vekview and nomarch must give back the very files; arc x and unar are compared and their
# differences counted (arc 5.21q reads squeezed members one byte short at times, and unar
# gives up on squeezed members without an end code, which arc writes).
"$vekview" extract "$work/tree.arc" "$work/check" >/dev/null
diff -r "$work/flat" "$work/check" >/dev/null || { echo "arc_bench: vekview's output differs" >&2; exit 1; }
mkdir "$work/check-nomarch" && (cd "$work/check-nomarch" && nomarch "$work/tree.arc" >/dev/null)
diff -r "$work/flat" "$work/check-nomarch" >/dev/null || { echo "arc_bench: nomarch's output differs" >&2; exit 1; }
mkdir "$work/check-arc" && (cd "$work/check-arc" && arc xo "$work/tree.arc" </dev/null >/dev/null 2>&1 || true)
mkdir "$work/check-unar" && (cd "$work/check-unar" && unar -q -D "$work/tree.arc" </dev/null >/dev/null 2>&1 || true)
for tool in arc unar; do
  bad=$(diff -rq "$work/flat" "$work/check-$tool" 2>/dev/null | wc -l || true)
  echo "$tool: $bad of $i files differ from the originals"
done
rm -rf "$work/check" "$work/check-nomarch" "$work/check-arc" "$work/check-unar"

speed_row arc vekview "'$vekview' extract '$work/tree.arc' ."
speed_row arc "arc x" "arc xo '$work/tree.arc' </dev/null || true"
speed_row arc nomarch "nomarch '$work/tree.arc' || true"
speed_row arc unar "unar -q -D '$work/tree.arc' </dev/null || true"
