#!/usr/bin/env bash
# vekpack setup and the terminal setup end to end: an installer folder is made from a tree,
# installed by scripted answers, and compared byte for byte; wrong answers and broken
# packages end with their messages.
set -euo pipefail
vekpack=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

mkdir -p app/docs/deep
printf 'hello\n' > app/readme.txt
head -c 100000 /dev/urandom > app/docs/blob.bin
: > app/docs/deep/empty.txt
printf 'fixed' > app/locked.txt
chmod a-w app/locked.txt
printf 'You may use it.\nNo warranty.\n' > licence.txt

# Usage and input errors.
status=0; "$vekpack" setup out >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "setup without PATH should exit 2, got $status"
status=0; "$vekpack" setup --picture Logo=x.bmp out app >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "unknown picture kind should exit 2, got $status"
printf 'BMxx' > bad.bmp
status=0; "$vekpack" setup --picture Icn=bad.bmp out app 2>err.txt || status=$?
[ "$status" = 1 ] && grep -q 'picture Icn (bad.bmp): a bitmap needs 54 header bytes' err.txt || fail "bad bitmap: $(cat err.txt)"
status=0; "$vekpack" setup --windows --template "$(dirname "$vekpack")/setup" out app 2>err.txt || status=$?
[ "$status" = 1 ] && grep -q 'is not a Windows installer' err.txt || fail "ELF as Windows template: $(cat err.txt)"
[ ! -e out ] || fail "a failed run left an installer folder"

"$vekpack" setup --name "Test App" --licence licence.txt --password "p w" out app/ >/dev/null
[ -x out/setup ] && [ -f out/Data.dat ] || fail "installer folder"

# The whole wizard, unattended.
printf 'next\nnext\nagree\nnext\nbrowse %s\nnext\nnext\np w\nfinish\n' "$work/inst" \
  | out/setup >log.txt 2>&1 || fail "install exited $?: $(cat log.txt)"
grep -q 'Welcome to Test App' log.txt || fail "welcome page"
grep -q '| You may use it.' log.txt || fail "licence text"
grep -q 'Archive is Passworded' log.txt || fail "password window"
grep -q 'Test App is ready for use.' log.txt || fail "finish page"
target="inst/Test App/Data"
diff -r app "$target" || fail "installed files differ"
[ ! -w "$target/locked.txt" ] || [ "$(id -u)" = 0 ] || fail "read-only attribute"
stat -c %A "$target/locked.txt" | grep -q '^-r-.r..r..$' || fail "locked.txt keeps write bits"

# Installing again replaces every member without a question.
printf 'changed' > "$target/readme.txt"
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\np w\nfinish\n' "$work/inst" | out/setup >log.txt 2>&1 \
  || fail "second install: $(cat log.txt)"
cmp app/readme.txt "$target/readme.txt" || fail "second install kept old bytes"

# A wrong password ends the installer; nothing is written.
status=0
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\nP W\n' "$work/wrong" | out/setup >log.txt 2>&1 || status=$?
[ "$status" = 1 ] && grep -q 'Caution (error): Wrong Password !' log.txt || fail "wrong password: $(cat log.txt)"
[ ! -e "wrong/Test App/Data/readme.txt" ] || fail "wrong password installed files"

# Exit asks first: no keeps the page, yes ends.
status=0; printf 'exit\nno\nexit\nyes\n' | out/setup >log.txt 2>&1 || status=$?
[ "$status" = 1 ] || fail "exit should end with 1"
[ "$(grep -c 'Install has not completed, Do you like to Exit ?' log.txt)" = 2 ] || fail "exit question: $(cat log.txt)"
# The end of the script closes the installer.
status=0; printf 'next\n' | out/setup >log.txt 2>&1 || status=$?
[ "$status" = 1 ] && grep -q 'no more commands' log.txt || fail "end of input: $(cat log.txt)"

# A damaged package says so on the installing page, which Exit leaves.
cp -r out damaged
printf 'X' | dd of=damaged/Data.dat bs=1 seek=40 conv=notrunc 2>/dev/null
status=0
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\nexit\nyes\n' "$work/dmg" | damaged/setup >log.txt 2>&1 || status=$?
[ "$status" = 1 ] && grep -q 'ERROR (error): The package Data.dat is damaged or incomplete.' log.txt \
  || fail "damaged package: $(cat log.txt)"
[ ! -e dmg ] || fail "a damaged package wrote files"

# Without its package the installer stops at once.
mkdir alone && cp out/setup alone/
status=0; alone/setup </dev/null >log.txt 2>&1 || status=$?
[ "$status" = 1 ] && grep -q 'ERROR (error): File Data.dat Not Found!!!' log.txt || fail "missing package: $(cat log.txt)"
echo "setup cli: all passed"
