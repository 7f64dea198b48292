#!/usr/bin/env bash
# The unvek command: usage, the listing table, extraction with the questions answered by
# options or by lines on standard input, exact messages on stderr and exit statuses.
set -euo pipefail
unvek=$1
vekpack=$2
# Root ignores read-only files and folder modes; run as root, the test runs as nobody first.
if [ "$(id -u)" = 0 ] && [ -z "${VEK_TEST_UNPRIVILEGED:-}" ]; then
  VEK_TEST_UNPRIVILEGED=1 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME=/nonexistent "$0" "$@" || { echo "FAIL: as nobody" >&2; exit 1; }
fi
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
status_of() { local s=0; "$@" >"$work/stdout" 2>"$work/stderr" </dev/null || s=$?; echo "$s"; }

[ "$(status_of "$unvek")" = 2 ] || fail "no arguments should exit 2"
[ "$(status_of "$unvek" list)" = 2 ] || fail "list without archive should exit 2"
[ "$(status_of "$unvek" extract a.vek)" = 2 ] || fail "extract without DEST should exit 2"
[ "$(status_of "$unvek" list --yes a.vek)" = 2 ] || fail "--yes with list should exit 2"
[ "$(status_of "$unvek" --help)" = 0 ] && grep -q "usage: unvek list" "$work/stdout" || fail "--help"

mkdir -p "$work/in/tree/sub" "$work/out"
printf 'hello\n' > "$work/in/tree/a.txt"
head -c 300000 /dev/urandom > "$work/in/tree/sub/random.bin"
printf '#!/bin/sh\necho ran\n' > "$work/in/tree/go.sh"
printf 'ro' > "$work/in/tree/ro.txt"
chmod a-w "$work/in/tree/ro.txt"
"$vekpack" create --description "The sample" --note "a.txt=greeting" "$work/pics.2012.vek" "$work/in/tree/" >/dev/null
"$vekpack" create --zem --password Secret "$work/locked.zem" "$work/in/tree/" >/dev/null
printf 'EAE!rest' > "$work/other.eae"

# The table: header, one row per member, then the description.
[ "$(status_of "$unvek" list "$work/pics.2012.vek")" = 0 ] || fail "list: $(cat "$work/stderr")"
head -1 "$work/stdout" | grep -qE '^Name +Size +Stored +Ratio +Attributes +Type +Note$' || fail "header: $(cat "$work/stdout")"
grep -qE '^a\.txt +6 +[0-9]+ +-?[0-9]+ % +A +txt file +greeting$' "$work/stdout" || fail "row: $(cat "$work/stdout")"
grep -qE '^sub\\random\.bin +300,000 +[0-9,]+ +-?[0-9]+ % +A +bin file *$' "$work/stdout" || fail "grouped size: $(cat "$work/stdout")"
[ "$(tail -1 "$work/stdout")" = "The sample" ] || fail "description"

[ "$(status_of "$unvek" list "$work/other.eae")" = 1 ] || fail "EAE should exit 1"
grep -q "not a VEK or ZEM archive" "$work/stderr" || fail "EAE message"

# Extraction below DEST/<base name>/, the success message on stderr.
[ "$(status_of "$unvek" extract "$work/pics.2012.vek" "$work/out")" = 0 ] || fail "extract: $(cat "$work/stderr")"
cmp "$work/in/tree/sub/random.bin" "$work/out/pics/sub/random.bin" || fail "member bytes"
grep -qx 'Arkelon (info): All files sucess extract!!' "$work/stderr" || fail "success: $(cat "$work/stderr")"
[ "$("$work/out/pics/go.sh")" = ran ] || fail "a script is extracted executable"
# Again with --yes: the read-only member is replaced, and no temporary file is left.
[ "$(status_of "$unvek" extract --yes "$work/pics.2012.vek" "$work/out")" = 0 ] || fail "again: $(cat "$work/stderr")"
[ ! -w "$work/out/pics/ro.txt" ] || [ "$(id -u)" = 0 ] || fail "read-only member"
[ -z "$(find "$work/out/pics" -name '.*vek*')" ] || fail "temporary files left"
# A link below DEST is refused, naming it; its target is untouched.
printf 'theirs' > "$work/victim.txt"
rm "$work/out/pics/a.txt" && ln -s "$work/victim.txt" "$work/out/pics/a.txt"
[ "$(status_of "$unvek" extract --yes "$work/pics.2012.vek" "$work/out")" = 1 ] || fail "link should fail"
grep -q 'link.*a.txt' "$work/stderr" && [ "$(cat "$work/victim.txt")" = theirs ] || fail "link: $(cat "$work/stderr")"
rm "$work/out/pics/a.txt"

# Overwrite questions: --no keeps, a "y" line on stdin replaces.
printf 'mine' > "$work/out/pics/a.txt"
[ "$(status_of "$unvek" extract --no "$work/pics.2012.vek" "$work/out")" = 0 ] || fail "--no"
[ "$(cat "$work/out/pics/a.txt")" = mine ] || fail "--no overwrote"
grep -q 'is already exist !. Do you want to overwrite ?' "$work/stderr" || fail "question text"
printf 'y\ny\n' | "$unvek" extract "$work/pics.2012.vek" "$work/out" >/dev/null 2>&1 || fail "stdin answers"
[ "$(cat "$work/out/pics/a.txt")" = hello ] || fail "stdin yes did not overwrite"

# Passwords: option, stdin line, wrong one.
[ "$(status_of "$unvek" extract --password Secret "$work/locked.zem" "$work/out")" = 0 ] || fail "--password"
[ -f "$work/out/locked/a.txt" ] || fail "protected member"
rm -rf "$work/out/locked"
printf 'Secret\n' | "$unvek" list "$work/locked.zem" >/dev/null 2>&1 || fail "password on stdin"
[ "$(status_of "$unvek" extract --password secret "$work/locked.zem" "$work/out")" = 1 ] || fail "wrong password should exit 1"
grep -qx 'Caution (error): Invalid Password' "$work/stderr" || fail "wrong password message: $(cat "$work/stderr")"
[ ! -e "$work/out/locked/a.txt" ] || fail "wrong password extracted"

# A destination that cannot take files.
[ "$(status_of "$unvek" extract "$work/pics.2012.vek" "$work/missing")" = 1 ] || fail "missing DEST should exit 1"
grep -qx "Error (error): $work/missing : is Read Only , Please Change Folder!" "$work/stderr" || fail "read-only: $(cat "$work/stderr")"

# A VEK failure is the host's failed call: number and description.
printf 'VEK!no separator' > "$work/broken.vek"
[ "$(status_of "$unvek" extract "$work/broken.vek" "$work/out")" = 1 ] || fail "broken should exit 1"
grep -qx 'unvek: error 5: Invalid procedure call or argument' "$work/stderr" || fail "error: $(cat "$work/stderr")"
# A member of hundreds of MB (zeros, so it is quick) is packed and extracted in bounded memory.
peak_kib() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
mkdir -p "$work/huge"
truncate -s 300M "$work/huge/zeros.bin"
kib=$(peak_kib "$vekpack" create "$work/huge.vek" "$work/huge/") || fail "vekpack of a 300 MB member"
[ "$kib" -lt 32768 ] || fail "vekpack of a 300 MB member peaked at $kib KiB"
kib=$(peak_kib "$unvek" extract --yes "$work/huge.vek" "$work/out") || fail "extract of a 300 MB member"
[ "$kib" -lt 32768 ] || fail "extract of a 300 MB member peaked at $kib KiB"
cmp -s "$work/huge/zeros.bin" "$work/out/huge/zeros.bin" || fail "300 MB member differs"
rm -rf "$work/huge" "$work/huge.vek" "$work/out/huge"
echo "unvek command: ok"
