#!/usr/bin/env bash
# `vekview test` and `unvek test` against the peer testers (unzip -t, gzip -t): the same
# verdicts on sound and damaged archives, a line naming each damaged entry, nothing written;
# then `list --porcelain` of both tools against what the archives hold.
set -euo pipefail
vekview=$1 unvek=$2 vekpack=$3
# Real users run as themselves: run as root, the test runs as nobody first.
if [ "$(id -u)" = 0 ] && [ -z "${VEK_TEST_UNPRIVILEGED:-}" ]; then
  VEK_TEST_UNPRIVILEGED=1 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME=/nonexistent "$0" "$@" || { echo "FAIL: as nobody" >&2; exit 1; }
fi
work=$(mktemp -d) log=$(mktemp -d)
trap 'rm -rf "$work" "$log"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
status() { local s=0; "$@" > "$log/stdout" 2> "$log/stderr" < /dev/null || s=$?; echo "$s"; }
# Flips one byte in the middle of the named member's data (found by its local header).
damage_zip() {
  python3 - "$1" "$2" <<'PY'
import sys, zipfile, struct
path, name = sys.argv[1:]
info = zipfile.ZipFile(path).getinfo(name)
data = bytearray(open(path, "rb").read())
at = info.header_offset
n, m = struct.unpack("<HH", data[at + 26:at + 30])
data[at + 30 + n + m + info.compress_size // 2] ^= 0x55
open(path, "wb").write(data)
PY
}

src=$work/src
mkdir -p "$src/docs"
seq 1 40000 > "$src/docs/numbers.txt"
head -c 300000 /dev/urandom > "$src/random.bin"
printf 'hello\n' > "$src/hello.txt"
: > "$src/empty.txt"
(cd "$src" && zip -qr "$work/tree.zip" . && zip -qr -P s3cret "$work/locked.zip" . && tar czf "$work/tree.tgz" . \
  && tar cf "$work/tree.tar" .)
ln -s hello.txt "$src/link" && (cd "$src" && tar cf "$work/links.tar" .)
gzip -c "$src/docs/numbers.txt" > "$work/numbers.gz"
cp "$work/tree.zip" "$work/bad.zip"
damage_zip "$work/bad.zip" docs/numbers.txt
cp "$work/numbers.gz" "$work/bad.gz"
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[len(d) // 2] ^= 0x55; open(sys.argv[1], "wb").write(d)' "$work/bad.gz"

(cd "$src" && gcab -c "$work/tree.cab" hello.txt 2> /dev/null) || fail "gcab"
"$vekpack" create "$work/tree.vek" "$src/docs" "$src/random.bin" "$src/hello.txt" > /dev/null
"$vekpack" create --zem --password s3cret "$work/locked.zem" "$src/hello.txt" > /dev/null
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[len(d) - 300] ^= 0x55; open(sys.argv[2], "wb").write(d)' \
  "$work/tree.vek" "$work/bad.vek"

# Every test runs in an empty folder beside the archives, which must stay empty.
mkdir "$work/cwd"
snapshot() { find "$work" -printf '%P %s %T@\n' | sort; }
before=$(snapshot)
in_cwd() { (cd "$work/cwd" && "$@"); }

# --- vekview test: the peers' verdicts ---
for a in tree.zip tree.tgz tree.tar links.tar numbers.gz bad.zip bad.gz; do
  case $a in
    *.zip) peer=$(status unzip -tq "$work/$a") ;;
    *.gz | *.tgz) peer=$(status gzip -t "$work/$a") ;;
    *) peer=0 ;;
  esac
  [ "$peer" -le 1 ] || peer=1
  ours=$(in_cwd status "$vekview" test "$work/$a")
  [ "$ours" = "$peer" ] || fail "vekview test $a exits $ours, the peer $peer: $(cat "$log/stdout" "$log/stderr")"
  if [ "$ours" = 0 ]; then
    grep -q "^$work/$a: [0-9]* entr[a-z]* tested, all sound$" "$log/stdout" || fail "summary of $a: $(cat "$log/stdout")"
  fi
done
[ "$(status "$vekview" test "$work/tree.tar")" = 0 ] && grep -q ": 6 entries tested, all sound$" "$log/stdout" \
  || fail "tar entries: $(cat "$log/stdout")"
# One line names the damaged entry; the summary counts it.
in_cwd status "$vekview" test "$work/bad.zip" > /dev/null
[ "$(grep -c '^docs/numbers.txt: ' "$log/stdout")" = 1 ] || fail "damaged entry line: $(cat "$log/stdout")"
grep -q "tested, 1 damaged$" "$log/stdout" || fail "damaged summary: $(cat "$log/stdout")"
[ "$(wc -l < "$log/stdout")" = 2 ] || fail "only the damaged entry and the summary: $(cat "$log/stdout")"
# Entry numbers choose what is tested: the sound ones pass alone.
n=$("$vekview" list --porcelain "$work/bad.zip" | awk -F'\t' '$9 == "hello.txt" {print $1}')
[ "$(status "$vekview" test "$work/bad.zip" "$n")" = 0 ] || fail "a sound entry by number"
[ "$(status "$vekview" test "$work/bad.zip" 99)" = 2 ] || fail "a number past the end is wrong usage"

# Passwords: given, asked on standard input, wrong.
[ "$(status "$vekview" test --password s3cret "$work/locked.zip")" = 0 ] || fail "zip with its password"
printf 's3cret\n' | "$vekview" test "$work/locked.zip" > /dev/null 2>&1 || fail "password from standard input"
[ "$(status "$vekview" test --password nope "$work/locked.zip")" = 1 ] || fail "wrong password"
grep -q "Password is incorrect" "$log/stdout" || fail "wrong password line: $(cat "$log/stdout")"

# Cabinets and RAR archives test sound; usage errors are 2; a file that is no archive is 1.
[ "$(status "$vekview" test "$work/tree.cab")" = 0 ] || fail "cabinet test: $(cat "$log/stdout")"
rar="$(dirname "$0")/../../../shared/corpus/rar/RAR250.RAR"
if [ -f "$rar" ]; then
  [ "$(status "$vekview" test "$rar")" = 0 ] || fail "RAR test: $(cat "$log/stdout")"
fi
[ "$(status "$vekview" test)" = 2 ] || fail "test without ARCHIVE"
[ "$(status "$vekview" test --frob "$work/tree.zip")" = 2 ] || fail "unknown option"
[ "$(status "$vekview" test "$src/hello.txt")" = 1 ] || fail "not an archive"

# --- unvek test ---
[ "$(in_cwd status "$unvek" test "$work/tree.vek")" = 0 ] || fail "unvek test of a sound archive: $(cat "$log/stderr")"
grep -qx "$work/tree.vek: 3 members tested, all sound" "$log/stdout" || fail "unvek summary: $(cat "$log/stdout")"
[ "$(in_cwd status "$unvek" test "$work/bad.vek")" = 1 ] || fail "unvek test of a damaged archive"
grep -qx "$work/bad.vek: the checksum trailer does not match" "$log/stdout" || fail "trailer line: $(cat "$log/stdout")"
grep -q '^random.bin: ' "$log/stdout" || fail "damaged member line: $(cat "$log/stdout")"
grep -q "3 members tested, 1 damaged, checksum trailer wrong$" "$log/stdout" || fail "unvek damaged summary"
[ "$(status "$unvek" test --password s3cret "$work/locked.zem")" = 0 ] || fail "zem with its password"
[ "$(status "$unvek" test --password nope "$work/locked.zem")" = 1 ] || fail "zem wrong password"
grep -q "Invalid Password" "$log/stderr" || fail "zem wrong password message: $(cat "$log/stderr")"
[ "$(status "$unvek" test "$work/tree.zip")" = 1 ] || fail "unvek test of a ZIP"
[ "$(status "$unvek" test)" = 2 ] && [ "$(status "$unvek" test a b)" = 2 ] || fail "unvek test usage"
printf 'VEK!no separator' > "$log/broken.vek"
[ "$(status "$unvek" test "$log/broken.vek")" = 1 ] || fail "broken header"
grep -q "the header cannot be read" "$log/stderr" || fail "broken header message: $(cat "$log/stderr")"

[ -z "$(ls -A "$work/cwd")" ] || fail "test wrote into the current folder: $(ls -A "$work/cwd")"
[ "$(snapshot)" = "$before" ] || fail "test changed the archives' folder: $(diff <(echo "$before") <(snapshot))"

# --- list --porcelain ---
printf 'x' > "$src/tab	name.txt"
(cd "$src" && zip -q "$work/names.zip" "tab	name.txt" hello.txt docs/numbers.txt)
"$vekview" list --porcelain "$work/names.zip" > "$work/porcelain" || fail "vekview list --porcelain"
python3 - "$work/names.zip" "$work/porcelain" <<'PY' || fail "vekview porcelain fields"
import sys, zipfile
infos = zipfile.ZipFile(sys.argv[1]).infolist()
lines = open(sys.argv[2], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "ends with a newline"
for n, (info, line) in enumerate(zip(infos, lines[:-1]), 1):
    f = line.split("\t")
    assert len(f) == 9, f
    name = f[8].replace("\\t", "\t")
    want = [str(n), "d" if info.is_dir() else "f", "0", str(info.compress_size), str(info.file_size),
            "%08x" % info.CRC, "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time, None, info.filename]
    for got, exp in zip(f[:7] + [None, name], want):
        assert exp is None or got == exp, (got, exp, line)
assert len(lines) - 1 == len(infos)
PY
# A name in a code page no field names ("ПРИВЕТ" in CP866 from a Unix host) lists as \xHH
# escapes, so the line stays UTF-8, and is extracted under its stored bytes, as unzip does.
python3 - "$work/cp866.zip" <<'PY'
import sys, struct, zlib
name, data = "\u041f\u0420\u0418\u0412\u0415\u0422".encode("cp866"), b"hi"
crc = zlib.crc32(data)
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, crc, 2, 2, len(name), 0) + name + data
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, 0, 0, 0, 0x21, crc, 2, 2, len(name), 0, 0, 0,
                      0, 0o100644 << 16, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
open(sys.argv[1], "wb").write(local + central + end)
PY
"$vekview" list --porcelain "$work/cp866.zip" > "$work/porcelain" || fail "vekview list of a CP866 name"
[ "$(cut -f9 "$work/porcelain")" = '\x8f\x90\x88\x82\x85\x92' ] || fail "CP866 name: $(cat -A "$work/porcelain")"
iconv -f UTF-8 -t UTF-8 "$work/porcelain" > /dev/null || fail "porcelain is not UTF-8"
mkdir "$work/cp866"
"$vekview" extract "$work/cp866.zip" "$work/cp866" > /dev/null || fail "vekview extract of a CP866 name"
[ -f "$work/cp866/$(printf '\x8f\x90\x88\x82\x85\x92')" ] || fail "CP866 file: $(ls "$work/cp866" | od -c)"
"$unvek" list --porcelain "$work/tree.vek" > "$work/porcelain" || fail "unvek list --porcelain"
awk -F'\t' 'NF != 5 { exit 1 }' "$work/porcelain" || fail "unvek porcelain: five fields: $(cat -A "$work/porcelain")"
grep -qx "docs/numbers.txt	$(stat -c %s "$src/docs/numbers.txt")	[0-9]*	A	" "$work/porcelain" \
  || fail "unvek porcelain row: $(cat -A "$work/porcelain")"
[ "$(status "$unvek" extract --porcelain "$work/tree.vek" "$work/cwd")" = 2 ] || fail "--porcelain belongs to list"
echo "test and porcelain cli: all passed as $(id -un)"
