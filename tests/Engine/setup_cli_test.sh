#!/usr/bin/env bash
# vekpack setup and the terminal setup end to end: an installer folder is made from a tree,
# installed by scripted answers, and compared byte for byte; wrong answers and broken
# packages end with their messages.
set -euo pipefail
vekpack=$1
# Root ignores read-only files and folder modes; run as root, the test runs as nobody first.
if [ "$(id -u)" = 0 ] && [ -z "${VEK_TEST_UNPRIVILEGED:-}" ]; then
  VEK_TEST_UNPRIVILEGED=1 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME=/nonexistent "$0" "$@" || { echo "FAIL: as nobody" >&2; exit 1; }
fi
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
printf '#!/bin/sh\necho tool ran\n' > app/run.sh
chmod a-x app/run.sh  # the container keeps no execute bit; the first bytes decide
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
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\np w\nfinish\n' "$work/inst" \
  | out/setup >log.txt 2>&1 || fail "install exited $?: $(cat log.txt)"
grep -q 'Welcome to Test App' log.txt || fail "welcome page"
grep -q '| You may use it.' log.txt || fail "licence text"
grep -q 'Archive is Passworded' log.txt || fail "password window"
grep -q 'Test App is ready for use.' log.txt || fail "finish page"
target="inst/Test App/Data"
diff -r app "$target" || fail "installed files differ"
[ ! -w "$target/locked.txt" ] || [ "$(id -u)" = 0 ] || fail "read-only attribute"
stat -c %A "$target/locked.txt" | grep -q '^-r-.r..r..$' || fail "locked.txt keeps write bits"
[ "$("$target/run.sh")" = "tool ran" ] || fail "a script is installed executable"
[ ! -x "$target/readme.txt" ] || fail "a text file is installed executable"

# Installing again replaces every member without a question, the read-only one too.
printf 'changed' > "$target/readme.txt"
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\np w\nfinish\n' "$work/inst" | out/setup >log.txt 2>&1 \
  || fail "second install: $(cat log.txt)"
cmp app/readme.txt "$target/readme.txt" || fail "second install kept old bytes"
[ ! -w "$target/locked.txt" ] || [ "$(id -u)" = 0 ] || fail "read-only after reinstall"
[ -z "$(find "$target" -name '.*vek*')" ] || fail "temporary files left: $(find "$target")"

# A link in the target is refused, naming it; the file it points to stays as it was.
printf 'not yours' > victim.txt
chmod 600 victim.txt
rm "$target/readme.txt"
ln -s "$work/victim.txt" "$target/readme.txt"
status=0
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\np w\n' "$work/inst" | out/setup >log.txt 2>&1 || status=$?
[ "$status" = 5 ] && grep -q "link.*readme.txt" log.txt || fail "link in the target ($status): $(cat log.txt)"
[ "$(cat victim.txt)" = "not yours" ] && [ "$(stat -c %a victim.txt)" = 600 ] || fail "the link was followed"
grep -q 'setup: not installed: a member was not written.' log.txt || fail "failure line: $(cat log.txt)"
grep -q 'is ready for use' log.txt && fail "a failed installation showed the finish page"
rm "$target/readme.txt"

# Unattended: the options answer every page; the log says what happened.
printf 'p w\n' > pw.txt
out/setup --unattended --accept-licence --dir "$work/quiet" --password-file pw.txt --log install.log \
  </dev/null >log.txt 2>&1 || fail "unattended install exited $?: $(cat log.txt)"
diff -r app quiet/Data || fail "unattended files differ"
for line in 'page: frmS1 Welcome to Test App' 'page: frmS3 License or Description' \
            'answer: I Agree with the above terms and conditions. ticked (--accept-licence)' \
            "answer: directory $work/quiet (--dir)" \
            'password: given by --password-file' "file: $work/quiet/Data/docs/blob.bin: written" \
            'outcome: installed, exit status 0'; do
  grep -qF "$line" install.log || fail "log lacks '$line': $(cat install.log)"
done
printf 'p w\n' | out/setup --unattended --accept-licence --yes --dir "$work/quiet2/" --password-file - \
  >log.txt 2>&1 || fail "password on standard input: $(cat log.txt)"
[ -f quiet2/Data/readme.txt ] || fail "--dir with a trailing slash"
status=0; out/setup --unattended --dir "$work/nolic" --password-file pw.txt </dev/null >log.txt 2>&1 || status=$?
[ "$status" = 6 ] && grep -q 'give --accept-licence' log.txt || fail "licence not accepted ($status): $(cat log.txt)"
status=0; out/setup --unattended --accept-licence --dir "$work/nopw" </dev/null >log.txt 2>&1 || status=$?
[ "$status" = 4 ] && grep -q 'give --password-file' log.txt || fail "no password ($status): $(cat log.txt)"
[ ! -e nolic ] && [ ! -e nopw/Data/readme.txt ] || fail "an unanswered run wrote files"
status=0; out/setup --bogus </dev/null >log.txt 2>&1 || status=$?
[ "$status" = 2 ] || fail "unknown option should exit 2"
out/setup --help | grep -q '5  installation error: a member was not written' || fail "--help lists the statuses"

# A script meant for a package with a licence page, run on one without: "agree" does not
# apply to the directory page, so nothing is installed and the status says wrong usage.
"$vekpack" setup --name "Plain" plain/ app/ >/dev/null
status=0
mkdir home
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\nfinish\n' "$work/plain-inst" | HOME="$work/home" plain/setup >log.txt 2>&1 \
  || status=$?
[ "$status" = 2 ] && grep -q '"agree" does not apply to the page frmS2' log.txt || fail "strict script ($status): $(cat log.txt)"
[ ! -e plain-inst ] && [ -z "$(ls home)" ] || fail "the strict script installed"

status=0; printf 'yes\n' | plain/setup >log.txt 2>&1 || status=$?
[ "$status" = 2 ] || fail "an answer without a question should exit 2"
# --yes answers Exit's question.
status=0; printf 'exit\n' | plain/setup --yes >log.txt 2>&1 || status=$?
[ "$status" = 1 ] && grep -q -- '-> yes (--yes)' log.txt || fail "--yes ($status): $(cat log.txt)"

# A member that cannot be written (a folder in its place) is an installation error.
mkdir -p "blocked/Plain/Data/readme.txt"
status=0
printf 'next\nbrowse %s\nnext\nnext\n' "$work/blocked" | plain/setup >log.txt 2>&1 || status=$?
[ "$status" = 5 ] && grep -q 'Could not install readme.txt' log.txt || fail "unwritable member ($status): $(cat log.txt)"

# A wrong password ends the installer; nothing is written.
status=0
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\nP W\n' "$work/wrong" | out/setup >log.txt 2>&1 || status=$?
[ "$status" = 4 ] && grep -q 'Caution (error): Wrong Password !' log.txt || fail "wrong password: $(cat log.txt)"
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
printf 'next\nagree\nnext\nbrowse %s\nnext\nnext\n' "$work/dmg" | damaged/setup >log.txt 2>&1 || status=$?
[ "$status" = 3 ] && grep -q 'ERROR (error): The package Data.dat is damaged or incomplete.' log.txt \
  || fail "damaged package: $(cat log.txt)"
[ ! -e dmg ] || fail "a damaged package wrote files"

# Without its package the installer stops at once.
mkdir alone && cp out/setup alone/
status=0; alone/setup </dev/null >log.txt 2>&1 || status=$?
[ "$status" = 3 ] && grep -q 'ERROR (error): File Data.dat Not Found!!!' log.txt || fail "missing package: $(cat log.txt)"
# A package of hundreds of MB (zeros, so it is quick) installs in bounded memory.
mkdir -p huge
truncate -s 300M huge/zeros.bin
"$vekpack" setup --name Huge hugeout huge/ >/dev/null
kib=$(python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' hugeout/setup --unattended --dir "$work/hugein") \
  || fail "installing a 300 MB package"
[ "$kib" -lt 32768 ] || fail "installing a 300 MB package peaked at $kib KiB"
cmp -s huge/zeros.bin hugein/Data/zeros.bin || fail "300 MB member differs"
rm -rf huge hugeout hugein
echo "setup cli: all passed as $(id -un)"
