#!/usr/bin/env bash
# vekview against the peer tools: names, sizes, CRCs and dates agree with unzip -Zv,
# gzip -lvN and tar -tv, and extracted bytes are identical; plus usage and failures.
set -euo pipefail
vekview=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
status() { local s=0; "$@" >/dev/null 2>&1 || s=$?; echo "$s"; }
export TZ=UTC  # the peers and vekview show Unix times on the local clock

# --- usage ---
[ "$(status "$vekview")" = 2 ] || fail "no arguments should exit 2"
[ "$(status "$vekview" frobnicate x)" = 2 ] || fail "unknown command should exit 2"
[ "$(status "$vekview" extract only-archive)" = 2 ] || fail "extract without DEST should exit 2"
[ "$(status "$vekview" list a b)" = 2 ] || fail "list with two archives should exit 2"
"$vekview" --help | grep -q "usage: vekview list \[--porcelain\] ARCHIVE" || fail "--help"
[ "$(status "$vekview" list "$work/missing.zip")" = 1 ] || fail "missing archive should exit 1"
echo "just text" > "$work/text.zip"
[ "$(status "$vekview" list "$work/text.zip")" = 1 ] || fail "non-archive should exit 1"

# A damaged ZIP still lists, says so and fails.
printf 'PK!! not really a zip, and long enough to scan' > "$work/damaged.zip"
[ "$(status "$vekview" list "$work/damaged.zip")" = 1 ] || fail "damaged archive should exit 1"
"$vekview" list "$work/damaged.zip" > /dev/null 2> "$work/said" || true
grep -q "Unknown header" "$work/said" || fail "damaged archive message"

# --- a tree with text, binary, empty files and folders ---
src=$work/src
mkdir -p "$src/docs/deep" "$src/emptydir"
printf 'hello\n' > "$src/docs/readme.txt"
seq 1 30000 > "$src/docs/deep/numbers.txt"
head -c 250000 /dev/urandom > "$src/random.bin"
: > "$src/empty.txt"
touch -d '2019-03-04 05:06:07' "$src/docs/readme.txt"

# Compares vekview's listing with a peer's, entry by entry: python reads both.
compare() {  # KIND ARCHIVE PEER_OUTPUT_FILE
  "$vekview" list "$2" > "$work/ours" || fail "vekview list $2"
  python3 - "$1" "$work/ours" "$3" "$2" <<'PY' || fail "listing of $2 differs from the peer"
import re, sys, os
kind, ours_file, peer_file, archive = sys.argv[1:]
ours = {}
for line in open(ours_file, encoding="utf-8").read().splitlines()[2:]:
    if line.startswith("Comment:"):
        break
    f = line.split(None, 7)
    ours[f[7][20:]] = dict(comp=int(f[2]), size=int(f[3]), crc=f[4], date=f[5], time=f[6],
                           method=f[7][:18].rstrip(), flags=f[1])
peer = {}
text = open(peer_file, encoding="utf-8").read()
months = {m: i + 1 for i, m in enumerate("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}
if kind == "zip":
    for block in text.split("Central directory entry #")[1:]:
        # The name is the first paragraph; a data descriptor before it adds a note first.
        name = [p.strip() for p in block.split("\n\n")[1:] if not p.strip().startswith("There are")][0]
        get = lambda key: re.search(re.escape(key) + r":\s+(.*)", block).group(1).strip()
        y, mon, d, t = get("file last modified on (DOS date/time)").split()
        peer[name] = dict(comp=int(get("compressed size").split()[0]),
                          size=int(get("uncompressed size").split()[0]),
                          crc=get("32-bit CRC value (hex)"),
                          date="%s-%02d-%02d" % (y, months[mon], int(d)), time=t,
                          encrypted=not get("file security status").startswith("not"))
elif kind == "gzip":
    line = text.splitlines()[1].split()
    name = os.path.basename(line[-1])
    header = 10 + len(name) + 1  # gzip -c stores the name
    peer[name] = dict(comp=int(line[5]) - header - 8, size=int(line[6]), crc=line[1],
                      month=months[line[2]], day=int(line[3]), hm=line[4])
else:
    for line in text.splitlines():
        f = line.split(None, 5)
        peer[f[5]] = dict(comp=int(f[2]), size=int(f[2]), crc="00000000", date=f[3], hm=f[4])
if set(ours) != set(peer):
    sys.exit("names: ours %s, peer %s" % (sorted(ours), sorted(peer)))
for name, p in peer.items():
    o = ours[name]
    checks = [("comp", o["comp"], p["comp"]), ("size", o["size"], p["size"]), ("crc", o["crc"], p["crc"])]
    if "time" in p:
        checks += [("date", o["date"], p["date"]), ("time", o["time"], p["time"])]
    if "date" in p and "time" not in p:
        checks += [("date", o["date"], p["date"])]
    if "hm" in p:
        checks += [("hh:mm", o["time"][:5], p["hm"])]
    if "month" in p:
        checks += [("month", int(o["date"][5:7]), p["month"]), ("day", int(o["date"][8:10]), p["day"])]
    if "encrypted" in p:
        checks += [("encrypted", o["flags"][1] == "E", p["encrypted"])]
    checks += [("folder flag", o["flags"][0] == "D", name.endswith("/") and o["size"] == 0)]
    for what, a, b in checks:
        if a != b:
            sys.exit("%s: %s is %r, the peer says %r" % (name, what, a, b))
print("%s: %d entries agree" % (archive, len(peer)))
PY
}

# --- ZIP: Info-ZIP (Deflate, stored, folders), encrypted, with a comment; 7-Zip Deflate64 and ZipCrypto ---
(cd "$work" && zip -qr plain.zip src && zip -qr -P 'pass word' enc.zip src && cp plain.zip comment.zip &&
 echo "archive comment" | zip -qz comment.zip && 7z a -tzip -mm=Deflate64 d64.zip src >/dev/null &&
 7z a -tzip -mem=ZipCrypto -pseven zc.zip src >/dev/null)
for z in plain enc comment d64 zc; do
  unzip -Zv "$work/$z.zip" > "$work/peer"
  compare zip "$work/$z.zip" "$work/peer"
done
"$vekview" list "$work/comment.zip" | grep -q "^archive comment$" || fail "archive comment"
"$vekview" list "$work/d64.zip" | grep -q "Enhanced Deflating" || fail "Deflate64 method text"

"$vekview" extract "$work/plain.zip" "$work/x-plain" > /dev/null || fail "extract plain.zip"
diff -r "$src" "$work/x-plain/src" || fail "plain.zip bytes"
"$vekview" extract --password 'pass word' "$work/enc.zip" "$work/x-enc" > /dev/null || fail "extract enc.zip"
diff -r "$src" "$work/x-enc/src" || fail "enc.zip bytes"
"$vekview" extract "$work/d64.zip" "$work/x-d64" > /dev/null || fail "extract d64.zip"
diff -r "$src" "$work/x-d64/src" || fail "d64.zip bytes"
echo seven | "$vekview" extract "$work/zc.zip" "$work/x-zc" > /dev/null 2>&1 || fail "extract zc.zip, password on stdin"
diff -r "$src" "$work/x-zc/src" || fail "zc.zip bytes"
[ "$(status "$vekview" extract --password wrong "$work/enc.zip" "$work/x-wrong")" = 1 ] || fail "wrong password should exit 1"
"$vekview" extract --password wrong "$work/enc.zip" "$work/x-wrong" > "$work/said" 2>&1 || true
# One wrong password in 256 passes the one-byte check; the CRC check then speaks.
grep -qE "Password is incorrect|CRC calculation failed" "$work/said" || fail "wrong password message: $(cat "$work/said")"

# 7-Zip's BZip2 and LZMA extract byte-identical, and the count names every entry written.
(cd "$work" && 7zz a -tzip -mm=BZip2 bz.zip src >/dev/null && 7zz a -tzip -mm=LZMA lz.zip src >/dev/null)
for z in bz lz; do
  entries=$("$vekview" list --porcelain "$work/$z.zip" | wc -l)
  "$vekview" extract "$work/$z.zip" "$work/x-$z" > "$work/said" || fail "extract $z.zip"
  diff -r "$src" "$work/x-$z/src" || fail "$z.zip bytes"
  grep -q ": $entries entries extracted to " "$work/said" || fail "$z.zip count: $(cat "$work/said")"
done

# A method that is not decoded is named, its entry is not counted, and the run fails; the
# entries beside it are still written.
(cd "$src/docs" && 7zz a -tzip -mm=PPMd "$work/mixed.zip" deep/numbers.txt >/dev/null && zip -q "$work/mixed.zip" readme.txt)
[ "$(status "$vekview" extract "$work/mixed.zip" "$work/x-mixed")" = 1 ] || fail "a skipped entry should exit 1"
"$vekview" extract "$work/mixed.zip" "$work/x-mixed2" > "$work/said" 2> "$work/err" || true
grep -q 'Not extracted: "deep/numbers.txt" uses the method PPMd (98), which this library cannot decode' "$work/err" \
  || fail "skipped method message: $(cat "$work/err")"
grep -q ": 1 entry extracted to " "$work/said" || fail "mixed count: $(cat "$work/said")"
[ ! -e "$work/x-mixed2/deep/numbers.txt" ] && cmp -s "$src/docs/readme.txt" "$work/x-mixed2/readme.txt" \
  || fail "mixed.zip: the Info-ZIP entry should be written, the PPMd one not"
"$vekview" list "$work/mixed.zip" | grep -q " PPMd " || fail "PPMd method text"

# An archive without entries extracts nothing, and that is success.
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").close()' "$work/empty.zip"
"$vekview" extract "$work/empty.zip" "$work/x-empty" > "$work/said" || fail "empty zip should exit 0"
grep -q ": 0 entries extracted to " "$work/said" || fail "empty zip count: $(cat "$work/said")"
# The same with a comment whose length the end record gets wrong: nothing is said to be skipped.
printf 'PK\005\006%016d\006\000short.omment bla bla bla' 0 | tr 0 '\000' > "$work/garbage.zip"
"$vekview" extract "$work/garbage.zip" "$work/x-garbage" > /dev/null 2> "$work/err" || fail "garbage comment: extract"
[ ! -s "$work/err" ] || fail "garbage comment: extract said $(cat "$work/err")"
"$vekview" test "$work/garbage.zip" | grep -q ": 0 entries tested, all sound" || fail "garbage comment: test"

# Hand-made directories: one enciphered (its local header says its values are masked), one
# whose entry is larger than 32 bits can say (its ZIP64 extra field has the sizes).
python3 - "$work" <<'PY'
import struct, sys
def archive(flags, needed, sizes32, extra, directory_bytes=None):
    name = b"big.bin"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, needed, flags, 0, 0, 0x21, 0, *sizes32, len(name), 0) + name + b"x"
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, needed, flags, 0, 0, 0x21, 0, *sizes32,
                          len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
    if directory_bytes is not None:
        central = directory_bytes * len(central)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end
big = struct.pack("<HHQQ", 1, 16, 5 * 2**30 + 7, 3 * 2**30)
open(sys.argv[1] + "/big.zip", "wb").write(archive(0, 45, (0xFFFFFFFF, 0xFFFFFFFF), big))
open(sys.argv[1] + "/enciphered.zip", "wb").write(archive(0x2041, 62, (1, 1), b"", b"\x5a"))
PY
"$vekview" list "$work/big.zip" | grep -qE " 3221225472 +5368709127  00000000 .* big.bin$" || fail "64-bit sizes"
"$vekview" list --porcelain "$work/big.zip" | grep -q "^1	f	0	3221225472	5368709127	" || fail "64-bit sizes, porcelain"
for verb in list test; do
  [ "$(status "$vekview" $verb "$work/enciphered.zip")" = 1 ] || fail "$verb of an encrypted directory should exit 1"
  "$vekview" $verb "$work/enciphered.zip" > /dev/null 2> "$work/err" || true
  grep -q "central directory is encrypted" "$work/err" || fail "$verb of an encrypted directory: $(cat "$work/err")"
done

# Only the numbered entries.
n=$("$vekview" list "$work/plain.zip" | awk '$NF == "src/docs/readme.txt" {print $1}')
"$vekview" extract "$work/plain.zip" "$work/x-one" "$n" > /dev/null || fail "extract entry $n"
[ "$(cd "$work/x-one" && find . -type f)" = "./src/docs/readme.txt" ] || fail "only entry $n"
[ "$(status "$vekview" extract "$work/plain.zip" "$work/x-bad" 999)" = 2 ] || fail "entry 999 should exit 2"

# A name that climbs out is refused; nothing lands beside the destination.
python3 - "$work/evil.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("../escaped.txt", "no")
    z.writestr("fine.txt", "yes")
PY
mkdir "$work/jail"
[ "$(status "$vekview" extract "$work/evil.zip" "$work/jail/out")" = 1 ] || fail "unsafe name should exit 1"
[ ! -e "$work/jail/escaped.txt" ] && [ -f "$work/jail/out/fine.txt" ] || fail "unsafe name handling"

# --- gzip ---
gzip -c "$src/docs/deep/numbers.txt" > "$work/numbers.txt.gz"
gzip -lvN "$work/numbers.txt.gz" > "$work/peer"
compare gzip "$work/numbers.txt.gz" "$work/peer"
"$vekview" extract "$work/numbers.txt.gz" "$work/x-gz" > /dev/null || fail "extract gzip"
cmp "$src/docs/deep/numbers.txt" "$work/x-gz/numbers.txt" || fail "gzip bytes"
(cd "$work" && tar czf tree.tgz src)
"$vekview" list "$work/tree.tgz" | grep -q " tree.tar$" || fail "tgz entry name"
"$vekview" extract "$work/tree.tgz" "$work/x-tgz" > /dev/null || fail "extract tgz"
gzip -dc "$work/tree.tgz" | cmp - "$work/x-tgz/tree.tar" || fail "tgz bytes"

# --- tar: GNU tar and bsdtar ---
(cd "$work" && tar cf gnu.tar src && bsdtar cf bsd.tar --format ustar src)
for t in gnu bsd; do
  tar -tvf "$work/$t.tar" > "$work/peer"
  compare tar "$work/$t.tar" "$work/peer"
  "$vekview" extract "$work/$t.tar" "$work/x-$t" > /dev/null || fail "extract $t.tar"
  diff -r "$src" "$work/x-$t/src" || fail "$t.tar bytes"
done
echo "vekview cli: all passed"
