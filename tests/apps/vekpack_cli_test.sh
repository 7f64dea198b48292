#!/usr/bin/env bash
# vekpack from the command line: usage errors, a packed tree read back by an independent
# reader of the format, byte for byte.
set -euo pipefail
vekpack=$1
reader=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

status=0; "$vekpack" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "no arguments should exit 2, got $status"
status=0; "$vekpack" create --level Fast a.vek x >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "unknown level should exit 2, got $status"
grep -q "usage: vekpack create" <<<"$("$vekpack" --help)" || fail "--help"
status=0; "$vekpack" create "$work/x.vek" "$work/missing" 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "missing input should exit 1, got $status"

mkdir -p "$work/in/tree/sub"
printf 'hello\n' > "$work/in/tree/a.txt"
head -c 300000 /dev/urandom > "$work/in/tree/sub/random.bin"
: > "$work/in/tree/sub/empty"
printf 'solo' > "$work/in/solo.txt"
chmod a-w "$work/in/solo.txt"

"$vekpack" create --zem --password pw --level Best --description "The sample" \
  --note "tree\\a.txt=greeting" "$work/out.vek" "$work/in/tree" "$work/in/solo.txt" >/dev/null
head -c 4 "$work/out.vek" | grep -q 'ZEM!' || fail "tag"
python3 "$reader" "$work/out.vek" "$work/x" > "$work/listing"
grep -qP '^tree\\a.txt\t6\t32\tgreeting$' "$work/listing" || fail "listing: $(cat "$work/listing")"
grep -qP '^solo.txt\t4\t33\t$' "$work/listing" || fail "read-only attribute: $(cat "$work/listing")"
grep -q '^description: The sample$' "$work/listing" || fail "description"
cmp "$work/in/tree/sub/random.bin" "$work/x/tree/sub/random.bin" || fail "member bytes differ"
[ -f "$work/x/tree/sub/empty" ] || fail "empty member"

# A trailing separator packs only the folder's contents.
"$vekpack" create "$work/flat.vek" "$work/in/tree/" >/dev/null
grep -qP '^sub\\random.bin\t' <<<"$(python3 "$reader" "$work/flat.vek")" || fail "contents only"

# A name the header cannot carry is refused and no file is written.
touch "$work/in/bad?name"
status=0; "$vekpack" create "$work/bad.vek" "$work/in/bad?name" 2>/dev/null || status=$?
[ "$status" = 1 ] && [ ! -e "$work/bad.vek" ] || fail "bad name should fail cleanly"
# Names are stored in Windows-1252, as a western Windows would write them; one that it has
# no characters for is refused.
mkdir -p "$work/names"
printf 'x' > "$work/names/caf$(printf '\xc3\xa9').txt"
"$vekpack" create "$work/names.vek" "$work/names/" >/dev/null
python3 - "$work/names.vek" <<'PY' || fail "Windows-1252 name"
import sys
data = open(sys.argv[1], "rb").read()
plain = bytes(c - 5 for c in reversed(data[9:data.find(b"*&%#@6&8")]))
sys.exit(b"*Names:caf\xe9.txt*" not in plain)
PY
printf 'x' > "$work/names/$(printf '\xe5\x90\x8d').txt"
status=0; "$vekpack" create "$work/cjk.vek" "$work/names/" 2>"$work/err" || status=$?
[ "$status" = 1 ] && [ ! -e "$work/cjk.vek" ] && grep -q 'ANSI code page' "$work/err" \
  || fail "name outside Windows-1252 ($status): $(cat "$work/err")"
# Empty names, links to folders and names that would change meaning are refused, each with
# a message, and nothing is written.
for args in 'setup|""|in/tree' 'create|""|in/tree' 'create|e.vek|""'; do
  IFS='|' read -r cmd a b <<<"$args"
  status=0; (cd "$work" && eval "\"$vekpack\" $cmd $a $b") >/dev/null 2>"$work/err" || status=$?
  [ "$status" = 2 ] && grep -q 'empty' "$work/err" || fail "empty name in '$args' ($status): $(cat "$work/err")"
done
mkdir -p "$work/loop/inner"
ln -s .. "$work/loop/inner/up"
status=0; timeout 20 "$vekpack" create "$work/loop.vek" "$work/loop" 2>"$work/err" || status=$?
[ "$status" = 1 ] && grep -q 'inner/up: a link to a folder is not followed' "$work/err" \
  || fail "link to a parent ($status): $(cat "$work/err")"
[ ! -e "$work/loop.vek" ] || fail "a refused tree wrote an archive"
mkdir -p "$work/slash"
printf 'x' > "$work/slash/a\\b.txt"
status=0; "$vekpack" create "$work/slash.vek" "$work/slash" 2>"$work/err" || status=$?
[ "$status" = 1 ] && grep -q 'the name holds "\\"' "$work/err" || fail "backslash name ($status): $(cat "$work/err")"
[ ! -e "$work/slash.vek" ] || fail "a refused name wrote an archive"
echo "vekpack cli: all passed"
