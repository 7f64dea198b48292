#!/usr/bin/env bash
# vekview on the header-walking formats: RAR, ARJ, ARC, cabinet and LHA list with the usual
# columns; all of them extract and test (cabinets as cabextract does, RAR 2.50's solid archive
# as its known contents); damage is reported.
# Usage: vekview_listed_cli_test.sh VEKVIEW CORPUS_DIR
set -euo pipefail
vekview=$1
corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
status() { local s=0; "$@" >/dev/null 2>&1 || s=$?; echo "$s"; }
export TZ=UTC

mkdir -p "$work/src/d"
printf 'hello\n' > "$work/src/a.txt"
seq 1 3000 > "$work/src/d/n.txt"
touch -d '2019-03-04 05:06:08' "$work/src/a.txt"

archives=()
command -v arj >/dev/null && (cd "$work" && arj a -r t.arj src >/dev/null) && archives+=("$work/t.arj")
command -v arc >/dev/null && (cd "$work/src" && arc a ../t.arc a.txt d/n.txt >/dev/null) && archives+=("$work/t.arc")
command -v gcab >/dev/null && (cd "$work" && gcab -cz t.cab src/a.txt src/d/n.txt) && archives+=("$work/t.cab")
if [ -d "$corpus" ]; then
  archives+=("$corpus/rar/RAR250.RAR" "$corpus/lha/LH5.LZH")
fi
[ "${#archives[@]}" -gt 0 ] || { echo "vekview listed cli: no tool and no corpus, nothing to test"; exit 0; }

for a in "${archives[@]}"; do
  "$vekview" list "$a" > "$work/out" || fail "vekview list $a"
  head -1 "$work/out" | grep -qE '^(RAR|ARJ|ARC|Cabinet|LZH/LHA) ' || fail "format name of $a: $(head -1 "$work/out")"
  sed -n 2p "$work/out" | grep -q "#  Flags  Compressed  Uncompressed  CRC-32    Date       Time      Method" ||
    fail "columns of $a"
  grep -qiE ' (src[/\\])?a\.txt$| TESTDAT1\.TXT$' "$work/out" || fail "first name of $a: $(cat "$work/out")"
  case "$a" in *.arj|*.arc|*.LZH|*.cab) continue ;; esac
  "$vekview" extract "$a" "$work/x-rar" >/dev/null || fail "extract of $a"
  for f in TESTDAT1.TXT TESTDAT2.TXT TESTDAT3.TXT; do
    cmp -s "$work/x-rar/$f" "$corpus/expected_content/defacto2/$f" || fail "RAR extraction of $f"
  done
  "$vekview" test "$a" | grep -q "3 entries tested, all sound" || fail "test of $a"
done

# ARC extracts (arc keeps no folders) and tests.
if command -v arc >/dev/null; then
  "$vekview" extract "$work/t.arc" "$work/x-arc" >/dev/null || fail "extract of t.arc"
  cmp -s "$work/x-arc/a.txt" "$work/src/a.txt" && cmp -s "$work/x-arc/n.txt" "$work/src/d/n.txt" ||
    fail "ARC extraction: $(ls "$work/x-arc")"
  "$vekview" test "$work/t.arc" | grep -q "2 entries tested, all sound" || fail "test of t.arc"
fi

# LHA extracts and tests; lha x (lhasa) writes the same files.
if [ -d "$corpus" ]; then
  "$vekview" extract "$corpus/lha/LH5.LZH" "$work/lzh" >/dev/null || fail "extract of LH5.LZH"
  "$vekview" test "$corpus/lha/LH5.LZH" | grep -q "3 entries tested, all sound" || fail "test of LH5.LZH"
  if command -v lhasa >/dev/null; then
    mkdir "$work/lzh-peer" && (cd "$work/lzh-peer" && lhasa xq "$corpus/lha/LH5.LZH")
    for f in TESTDAT1.TXT TESTDAT2.TXT TESTDAT3.TXT; do
      cmp -s "$work/lzh/$f" "$work/lzh-peer/$(echo "$f" | tr A-Z a-z)" || fail "LH5.LZH: $f differs from lha x"
    done
  fi
fi

# Cabinets extract byte for byte as cabextract does, and test sound.
if [ -f "$work/t.cab" ] && command -v cabextract >/dev/null; then
  "$vekview" extract "$work/t.cab" "$work/x" >/dev/null || fail "extract of t.cab"
  mkdir "$work/peer" && (cd "$work/peer" && cabextract -q "$work/t.cab")
  diff -r "$work/x" "$work/peer" >/dev/null || fail "t.cab differs from cabextract's output"
  "$vekview" test "$work/t.cab" | grep -q "2 entries tested, all sound" || fail "test of t.cab"
fi

# The date of a file made on UNIX, to the second, in ARJ; extract and test give the files.
if command -v arj >/dev/null; then
  "$vekview" list "$work/t.arj" | grep -q "2019-03-04 05:06:08  .*src/a.txt$" || fail "ARJ Unix time"
  "$vekview" extract "$work/t.arj" "$work/x" >/dev/null || fail "extract of t.arj"
  diff -r "$work/src" "$work/x/src" || fail "extract of t.arj gave other files"
  "$vekview" test "$work/t.arj" | grep -q "entries tested, all sound" || fail "test of t.arj"
fi

# A RAR 5 archive whose first block is damaged says so and fails; a cut ARC header too.
printf 'Rar!\x1a\x07\x01\x00 and the rest of a newer archive' > "$work/new.rar"
[ "$(status "$vekview" list "$work/new.rar")" = 1 ] || fail "damaged RAR 5 should exit 1"
"$vekview" list "$work/new.rar" > "$work/said" 2>&1 || true
grep -q "Error: the RAR 5 block at offset 8 " "$work/said" || fail "damaged RAR 5 message"
if command -v arc >/dev/null; then
  head -c 40 "$work/t.arc" > "$work/cut.arc"
  [ "$(status "$vekview" list "$work/cut.arc")" = 1 ] || fail "cut ARC should exit 1"
  "$vekview" list "$work/cut.arc" > "$work/said" 2>&1 || true
  grep -q "Error: Input past end of file" "$work/said" || fail "cut ARC message"
fi
echo "vekview listed cli: all passed"
