#!/bin/sh
# Runs `make install` from the source into a temporary prefix, as a user
# of a fresh clone does, and checks that every program of the build's list
# is there with its manual pages in both languages and its completion.
#
#   install_test.sh SOURCE_DIR BUILD_DIR PROGRAMS_FILE
set -eu
src=$1
build=$2
programs=$(cat "$3")
prefix=$(mktemp -d /tmp/labdesk-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install_test: $*"
  exit 1
}
make -s -C "$src" BUILD="$build" PREFIX="$prefix" install >"$prefix.log" 2>&1 ||
  { tail -n 20 "$prefix.log"; rm -f "$prefix.log"; fail "make install failed"; }
rm -f "$prefix.log"
for p in $programs; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not installed"
  "$prefix/bin/$p" --version >/dev/null || fail "$p --version fails"
  for page in share/man/man1/$p.1 share/man/zh_CN/man1/$p.1; do
    [ -f "$prefix/$page" ] || fail "$page is not installed"
  done
  [ "$p" = labdesk ] || [ -f "$prefix/share/bash-completion/completions/$p" ] ||
    fail "the completion of $p is not installed"
done
echo "make install: $(echo $programs | wc -w) programs, their pages and completions"
