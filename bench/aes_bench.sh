#!/usr/bin/env bash
# Testing WinZip AES as whole processes, one core each: `vekview test` against `7zz t` on a
# ZIP of the speed tree that 7zz made with AES-256 over Deflate, and on the same ZIP made
# without encryption (what the decryption and authentication cost). Every tool decodes
# everything and writes nothing. Prints the best wall time of the runs, its user and system
# time, and the peak resident memory of each.
# Usage: aes_bench.sh VEKVIEW [SMALL_FILES] [LARGE_MB...]   (default 4000, 50 120 200)
set -euo pipefail
needed=(7zz)
source "$(dirname "$0")/speed_tree.sh"
password="bench pw"

(cd "$work/tree" && 7zz a -tzip -mm=Deflate -mx=5 -bd "$work/plain.zip" . >/dev/null \
  && 7zz a -tzip -mm=Deflate -mx=5 -mem=AES256 -p"$password" -bd "$work/aes.zip" . >/dev/null)
echo "plain.zip $(($(stat -c %s "$work/plain.zip") / 1048576)) MiB, aes.zip $(($(stat -c %s "$work/aes.zip") / 1048576)) MiB (7zz -mx=5)" >&2

# Both tools call both archives sound, and vekview tested every entry.
for zip in plain aes; do
  "$vekview" test --password "$password" "$work/$zip.zip" | grep -q "tested, all sound$" \
    || { echo "aes_bench: vekview on $zip.zip" >&2; exit 1; }
  7zz t -bd -p"$password" "$work/$zip.zip" >/dev/null || { echo "aes_bench: 7zz on $zip.zip" >&2; exit 1; }
done

speed_row aes "vekview test" "'$vekview' test --password '$password' '$work/aes.zip'"
speed_row aes "7zz t" "7zz t -bd -mmt=1 -p'$password' '$work/aes.zip'"
speed_row zip "vekview test" "'$vekview' test '$work/plain.zip'"
speed_row zip "7zz t" "7zz t -bd -mmt=1 '$work/plain.zip'"
