#!/usr/bin/env bash
# `cmake --install` into a staging folder, then the installed tools run from there: each
# answers --help, vekpack finds the installed setup template by itself (also after the tree
# is moved), the installer it makes installs, and the manual pages are there, render without
# warnings and name every option that --help names.
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -z "${VEK_STAGED:-}" ]; then
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  cmake --install "$build" --prefix "$stage/usr" > /dev/null || fail "cmake --install"
  chmod 755 "$stage"
  # The Debian package: what the install holds, with zlib among its dependencies.
  if command -v cpack > /dev/null && command -v dpkg-deb > /dev/null; then
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage/deb" > /dev/null 2>&1 || fail "cpack"
    deb=$(ls "$stage"/deb/vek_*.deb)
    dpkg-deb -f "$deb" Depends | grep -q 'zlib1g' || fail "package depends: $(dpkg-deb -f "$deb" Depends)"
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort > "$stage/deb/contents"
    (cd "$stage" && find usr -type f | sed 's|^|./|' | sort) | diff - "$stage/deb/contents" \
      || fail "the package holds other files than the install"
    rm -rf "$stage/deb"
  fi
  # Real users run as themselves: as root, the checks run as nobody too.
  if [ "$(id -u)" = 0 ]; then
    VEK_STAGED=$stage setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent "$0" "$@" \
      || fail "as nobody"
  fi
  VEK_STAGED=$stage "$0" "$@"
  exit
fi

stage=$VEK_STAGED
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
usr=$stage/usr
for f in bin/vekpack bin/unvek bin/vekview lib/vek/setup; do
  [ -x "$usr/$f" ] || fail "$f is not installed"
done
[ ! -e "$usr/bin/setup" ] || fail "the template is no command: it must not be in bin/"

for tool in vekpack unvek vekview; do
  "$usr/bin/$tool" --help > "$work/help" || fail "$tool --help"
  page=$usr/share/man/man1/$tool.1.gz
  [ -f "$page" ] || fail "no manual page for $tool"
  # Every option of --help is in the page, where "-" is written "\-". The page is read once:
  # grep -q leaving a pipe early would fail the pipeline under pipefail.
  zcat "$page" | sed 's/\\-/-/g' > "$work/page"
  for option in $(grep -o -- '--[a-z][a-z-]*' "$work/help" | sort -u); do
    grep -q -- "$option" "$work/page" || fail "$tool.1 does not name $option"
  done
done
"$usr/lib/vek/setup" --help > "$work/help" || fail "setup --help"
zcat "$usr/share/man/man1/vek-setup.1.gz" | sed 's/\\-/-/g' > "$work/page"
for option in $(grep -o -- '--[a-z][a-z-]*' "$work/help" | sort -u); do
  grep -q -- "$option" "$work/page" || fail "vek-setup.1 does not name $option"
done
for page in "$usr"/share/man/man1/*.1.gz; do
  zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2> "$work/warnings" || fail "groff $page"
  [ ! -s "$work/warnings" ] || fail "$page: $(cat "$work/warnings")"
  zcat "$page" > "$work/page"
  grep -q '^\.SH EXIT STATUS' "$work/page" && grep -q '^\.SH EXAMPLES' "$work/page" || fail "$page: exit status and examples"
done
if command -v man > /dev/null; then
  man -l "$usr/share/man/man1/vekview.1.gz" > "$work/man" 2> /dev/null || true
  grep -q "porcelain" "$work/man" || fail "man -l vekview.1"
fi

# The installed tools together: pack, make an installer with the installed template, install
# it, test what was packed.
mkdir -p "$work/app/docs"
printf 'hello\n' > "$work/app/docs/readme.txt"
seq 1 5000 > "$work/app/numbers.txt"
"$usr/bin/vekpack" setup --name "Staged" "$work/out" "$work/app/" > /dev/null 2> "$work/err" \
  || fail "vekpack setup with the installed template: $(cat "$work/err")"
"$work/out/setup" --unattended --dir "$work/target" > /dev/null 2>&1 || fail "the installer made from the installed template"
cmp "$work/app/numbers.txt" "$work/target/Data/numbers.txt" || fail "installed bytes"
"$usr/bin/unvek" test "$work/out/Data.dat" > /dev/null || fail "unvek test of the package"
(cd "$work/target/Data" && zip -qr "$work/app.zip" .)
"$usr/bin/vekview" test "$work/app.zip" > /dev/null || fail "vekview test"

# A moved tree finds its own template.
cp -a "$usr" "$work/moved"
rm -rf "$work/out"
"$work/moved/bin/vekpack" setup --name "Moved" "$work/out" "$work/app/" > /dev/null 2>&1 || fail "moved tree"
cmp -s "$work/out/setup" "$work/moved/lib/vek/setup" && fail "the settings were not appended"
rm -f "$work/moved/lib/vek/setup"
[ "$("$work/moved/bin/vekpack" setup "$work/out2" "$work/app/" > /dev/null 2>&1; echo $?)" = 1 ] \
  || fail "no template should fail"
echo "install: all passed as $(id -un)"
