#!/bin/sh
# Builds the Debian package from the current source, unpacks it into a
# temporary root and runs what it holds: a dialogue and a report compared
# byte for byte with their cases, and both manual pages rendered without a
# warning. A package left by an earlier build is never the one tested.
#
#   package_test.sh SOURCE_DIR BUILD_DIR PROGRAMS_FILE
set -eu
src=$1
build=$2
programs=$(cat "$3")
cases=$src/tests/e2e/cases
reports=$src/tests/reports/cases

rm -f "$build"/deb/labdesk_*.deb
make -s -C "$src" BUILD="$build" package >/dev/null
deb=$(ls "$build"/deb/labdesk_*.deb 2>/dev/null | tail -n 1)
[ -n "$deb" ] || { echo "no package was built"; exit 1; }

root=$(mktemp -d /tmp/labdesk-package-XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root/fs"
fail() {
  echo "package_test: $*"
  exit 1
}
for p in $programs; do
  for f in usr/bin/$p usr/share/man/man1/$p.1.gz \
    usr/share/man/zh_CN/man1/$p.1.gz; do
    [ -f "$root/fs/$f" ] || fail "$f is not in the package"
  done
  [ $p = labdesk ] || [ -f "$root/fs/usr/share/bash-completion/completions/$p" ] ||
    fail "the completion of $p is not in the package"
done
for f in \
  usr/share/doc/labdesk/copyright usr/share/doc/labdesk/changelog.Debian.gz; do
  [ -f "$root/fs/$f" ] || fail "$f is not in the package"
done

# A dialogue, in a directory of its own far from the build.
mkdir "$root/dialogue"
cd "$root/dialogue"
LC_ALL=C.UTF-8 "$root/fs/usr/bin/labdesk" <"$cases/entry-worked-example/input" >"$root/shown"
cmp "$root/shown" "$cases/entry-worked-example/output.utf8" ||
  fail "the dialogue's output differs from entry-worked-example"
diff -r "$root/dialogue" "$cases/entry-worked-example/out" ||
  fail "the dialogue left other files than entry-worked-example"

# A report.
cp -r "$reports/by-class/in" "$root/report"
cd "$root/report"
status=0
# shellcheck disable=SC2046 # the case's arguments are words
LC_ALL=C.UTF-8 "$root/fs/usr/bin/labdesk-report" $(cat "$reports/by-class/args") \
  >"$root/stdout" 2>"$root/stderr" || status=$?
[ "$status" = "$(cat "$reports/by-class/status")" ] || fail "the report's status is $status"
cmp "$root/stdout" "$reports/by-class/stdout.utf8" || fail "the report's output differs"
cmp "$root/stderr" "$reports/by-class/stderr.utf8" || fail "the report's errors differ"

# An archive of the report's records, as GNU tar lists it.
LC_ALL=C.UTF-8 "$root/fs/usr/bin/labdesk-archive" --to "$root/archives" \
  "$root/report" >/dev/null || fail "labdesk-archive failed"
tar -tf "$root"/archives/labdesk-*.tar | grep -v "^\.labdesk-archive$" >"$root/listed"
(cd "$root/report" && ls -- *.txt | LC_ALL=C sort) >"$root/files"
cmp "$root/listed" "$root/files" || fail "the archive does not hold the records"

# The manual pages, as man renders them, and nothing on standard error.
for page in $programs $(printf 'zh_CN/man1/%s ' $programs); do
  case $page in zh_CN/*) file=$page ;; *) file=man1/$page ;; esac
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/fs/usr/share/man/$file.1.gz" \
    >"$root/page" 2>"$root/warnings"
  [ -s "$root/page" ] || fail "man rendered nothing for $page"
  [ ! -s "$root/warnings" ] || fail "man warned on $page: $(cat "$root/warnings")"
done
# Built again from another directory, later, under another umask, it must
# come out the same: SOURCE_DATE_EPOCH is the changelog's, as Debian's
# reproducible-builds checks have it.
sleep 1
(umask 077 && make -s -C "$src" BUILD="$build/again" package >/dev/null) ||
  fail "the second build failed"
again=$(ls "$build"/again/deb/labdesk_*.deb | tail -n 1)
first_sum=$(sha256sum <"$deb" | cut -d' ' -f1)
again_sum=$(sha256sum <"$again" | cut -d' ' -f1)
if [ "$first_sum" != "$again_sum" ]; then
  command -v diffoscope >/dev/null && diffoscope "$deb" "$again" | head -n 40
  fail "two builds differ: $first_sum and $again_sum"
fi
echo "package_test: $(basename "$deb") holds the three programs, which run, and their pages; built twice, sha256 $first_sum both times"
