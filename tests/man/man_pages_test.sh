#!/bin/sh
# Every manual page, English and Chinese, renders without a warning; the
# Chinese ones are set as Chinese is (no line begins with a closing mark,
# no word said twice, no file name broken) and found by `man -L zh_CN`
# once installed; and each page names exactly the options that its
# program's --help names.
#
#   man_pages_test.sh SOURCE_DIR BUILD_DIR BIN_DIR
set -u
src=$1
build=$2
bin=$3
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
work=$(mktemp -d /tmp/labdesk-man-XXXXXX)
trap 'rm -rf "$work"' EXIT

options_of_page() {  # the options a page names before its examples
  sed -e '/^\.SH \(EXAMPLES\|示例\)/,$d' -e 's/\\-/-/g' "$1" |
    grep -o -- '--[a-z][a-z]*' | LC_ALL=C sort -u
}
options_of_help() {
  LC_ALL=C.UTF-8 "$1" --help | grep -o -- '--[a-z][a-z]*' | LC_ALL=C sort -u
}

for page in $(cat "$build/programs.txt"); do
  for made in "$build/man/$page.1" "$build/man/zh_CN/$page.1"; do
    # One day and one version on every page: the program's own.
    dated=$(sed -n '1s/^\.TH [^ ]* 1 \([^ ]*\) "\([^"]*\)".*/\1 \2/p' "$made")
    [ "$dated" = "$(sed -n 1p "$build/man/labdesk.1" |
      sed 's/^\.TH [^ ]* 1 \([^ ]*\) "\([^"]*\)".*/\1 \2/')" ] &&
      [ "${dated##* }" = "$("$bin/$page" --version | sed -n '1s/.* //p')" ] ||
      fail "$made is of $dated, $page --version says $("$bin/$page" --version | head -n 1)"
    for width in 80 120; do
      LC_ALL=C.UTF-8 MANWIDTH=$width man --warnings -l "$made" \
        >"$work/page" 2>"$work/warnings"
      [ -s "$work/page" ] || fail "$made renders nothing"
      [ ! -s "$work/warnings" ] ||
        fail "$made at $width columns: $(head -n 3 "$work/warnings")"
      case $made in
        */zh_CN/*)
          python3 "$src/tests/man/zh_layout_check.py" \
            "$src/doc/zh_CN/$page.1" "$work/page" >"$work/layout" ||
            fail "$made at $width columns: $(head -n 3 "$work/layout")" ;;
      esac
    done
  done
  options_of_help "$bin/$page" >"$work/help"
  # The help on a UTF-8 terminal is the GBK one, character for character:
  # nothing added after a quotation mark.
  LC_ALL=C.UTF-8 "$bin/$page" --help >"$work/utf8-help"
  LC_ALL=zh_CN.GBK "$bin/$page" --help | iconv -f GBK -t UTF-8 >"$work/gbk-help"
  cmp -s "$work/utf8-help" "$work/gbk-help" ||
    fail "$page --help on UTF-8: $(diff "$work/gbk-help" "$work/utf8-help" | sed -n 2p)"
  for source in "$src/doc/$page.1" "$src/doc/zh_CN/$page.1"; do
    options_of_page "$source" >"$work/named"
    diff "$work/help" "$work/named" >"$work/diff" ||
      fail "$source and $page --help name other options: $(tr '\n' ' ' <"$work/diff")"
  done
done

# Installed, `man -L zh_CN` takes the Chinese page and `man` the English.
cmake --install "$build" --prefix "$work/prefix" >/dev/null ||
  fail "cmake --install failed"
for page in $(cat "$build/programs.txt"); do
  zh=$(MANPATH="$work/prefix/share/man" man -L zh_CN -w "$page" 2>&1)
  case $zh in
    */zh_CN/man1/$page.1*) ;;
    *) fail "man -L zh_CN -w $page gives $zh" ;;
  esac
  en=$(MANPATH="$work/prefix/share/man" LANG=C man -w "$page" 2>&1)
  case $en in
    */share/man/man1/$page.1*) ;;
    *) fail "man -w $page gives $en" ;;
  esac
  MANPATH="$work/prefix/share/man" MANWIDTH=80 man -L zh_CN "$page" 2>/dev/null |
    grep -q '名称' || fail "man -L zh_CN $page is not the Chinese page"
done
[ $failed = 0 ] && echo "man_pages_test: every page renders cleanly, names its program's options, and is found"
exit $failed
