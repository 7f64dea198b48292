#!/usr/bin/env bash
# Writes the seeds of the BZip2 and LZMA fuzz targets into fuzz/corpus/codecs_*/: bzip2 -9
# and -1 output of a small text and of 2 KiB of random bytes (and two streams one after the
# other), and xz --format=raw --lzma1 output of the same text, each behind its harness's
# header bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 80); do echo "line $((i * 37 % 100)) of the sample, the archive entry header"; done > "$work/text"
head -c 2048 /dev/urandom > "$work/random"
bzip2 -9 -c "$work/text" > "$work/text9.bz2"
bzip2 -1 -c "$work/random" > "$work/random1.bz2"
cat "$work/text9.bz2" "$work/random1.bz2" > "$work/two.bz2"
xz --format=raw --lzma1=dict=64KiB,lc=3,lp=0,pb=2 -c "$work/text" > "$work/text.lzma"
xz --format=raw --lzma1=dict=4KiB,lc=0,lp=2,pb=0 -c "$work/random" > "$work/random.lzma"

for d in codecs_bzip2 codecs_bzip2_libbz2 codecs_lzma codecs_lzma_liblzma; do mkdir -p "$here/corpus/$d"; done
for s in text9 random1 two; do
  { printf '\x05'; cat "$work/$s.bz2"; } > "$here/corpus/codecs_bzip2/$s"
  cp "$work/$s.bz2" "$here/corpus/codecs_bzip2_libbz2/$s"
done
size24() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))"; }
tsize=$(stat -c %s "$work/text")
# ZIP form: version 9.4, properties size 5, properties byte, dictionary size.
{ printf '\x01'; size24 "$tsize"; printf '\x09\x04\x05\x00\x5d\x00\x00\x01\x00'; cat "$work/text.lzma"; } > "$here/corpus/codecs_lzma/text-marker"
{ printf '\x00'; size24 "$tsize"; printf '\x09\x04\x05\x00\x5d\x00\x00\x01\x00'; cat "$work/text.lzma"; } > "$here/corpus/codecs_lzma/text-sized"
{ printf '\x01'; size24 2048; printf '\x09\x04\x05\x00\x12\x00\x10\x00\x00'; cat "$work/random.lzma"; } > "$here/corpus/codecs_lzma/random-marker"
# Byte 0: lc 3 lp 0 pb 2 (v = 17), top bit for a known size.
{ printf '\x11'; size24 0; cat "$work/text.lzma"; } > "$here/corpus/codecs_lzma_liblzma/text-marker"
{ printf '\x91'; size24 "$tsize"; cat "$work/text.lzma"; } > "$here/corpus/codecs_lzma_liblzma/text-sized"
# lc 0 lp 2 pb 0: v = 50.
{ printf '\x32'; size24 0; cat "$work/random.lzma"; } > "$here/corpus/codecs_lzma_liblzma/random-marker"
