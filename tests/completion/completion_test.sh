#!/bin/bash
# Drives the bash completions as the completion framework calls them: the
# function that `complete -p` names, with COMP_WORDS and COMP_CWORD set,
# and compares COMPREPLY for each option and value.
#
#   completion_test.sh SOURCE_DIR LABDESK_REPORT LABDESK_ARCHIVE LABDESK_HISTORY
#                      LABDESK_CHECKIN LABDESK_SYNC
set -u
shopt -s extglob
src=$1
report=$2
archiver=$3
history=$4
checkin=$5
sync=$6
failed=0
work=$(mktemp -d /tmp/labdesk-completion-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir room-301 records && : >term.tar && : >old.tar.gz && : >notes.txt
# A history whose versions' names are ASCII and GBK (张三).
mkdir room-301/history
: >room-301/history/2018000001.20191015-143000.replaced.txt
: >"room-301/history/$(printf '\325\305\310\375').20191015-143000.deleted.txt"
export LC_ALL=C.UTF-8
for program in labdesk-report labdesk-archive labdesk-history labdesk-checkin \
  labdesk-sync; do
  # shellcheck disable=SC1090
  source "$src/completion/$program"
done

# check WANT WORD...: completes the last WORD.
check() {
  local want=$1
  shift
  local spec fn
  spec=$(complete -p "$1") || { echo "FAIL: no completion for $1"; failed=1; return; }
  fn=${spec#*-F }
  fn=${fn%% *}
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got=""
  [ ${#COMPREPLY[@]} = 0 ] ||
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* -> '$got', want '$want'"
    failed=1
  fi
}

check "--block --bom --by " labdesk-report --b
check "--format --from " labdesk-report --f
check "--open --output " labdesk-report --o
check "class " labdesk-report --by c
check "day " labdesk-report --by d
check "hour " labdesk-report --by h
check "month " labdesk-report --by m
check "none " labdesk-report --by n
check "student " labdesk-report --by s
check "class day hour lab month none student weekday weekhour " labdesk-report --by ""
check "class lab " labdesk-report --split ""
check "all " labdesk-report --hours ""
check "csv json png svg table xlsx " labdesk-report --format ""
check "notes.txt old.tar.gz records room-301 term.tar " labdesk-report --output ""
check "" labdesk-report --price ""
check "old.tar.gz records room-301 term.tar " labdesk-report ""
check "records room-301 " labdesk-report --by class r
check "--clear " labdesk-archive --c
check "--restore " labdesk-archive --r
check "--to " labdesk-archive --t
check "records room-301 " labdesk-archive --clear ""
check "old.tar.gz records room-301 term.tar " labdesk-archive --restore ""
check "records room-301 " labdesk-archive --to ""

check "--put-back " labdesk-history --p
check "--withdraw " labdesk-history --w
check "records room-301 " labdesk-history ""
# The versions of the history of the directory named, as a UTF-8 terminal
# shows their names.
check "2018000001.20191015-143000.replaced.txt 张三.20191015-143000.deleted.txt " \
  labdesk-history room-301 --put-back ""
check "2018000001.20191015-143000.replaced.txt " \
  labdesk-history room-301 --withdraw 2018
check "" labdesk-history --put-back ""

check "--close-all --closing " labdesk-checkin --c
check "--max-hours --minimum " labdesk-checkin --m
check "" labdesk-checkin --at ""
check "records room-301 " labdesk-checkin --close-all ""

check "--db " labdesk-sync --d
check "" labdesk-sync --lab ""
check "" labdesk-sync --db ""
check "old.tar.gz records room-301 term.tar " labdesk-sync --lab 301 ""

# Every option that --help names is offered, and nothing else.
for pair in "labdesk-report $report" "labdesk-archive $archiver" \
  "labdesk-history $history" "labdesk-checkin $checkin" \
  "labdesk-sync $sync"; do
  set -- $pair
  want=$(LC_ALL=C.UTF-8 "$2" --help | grep -o -- '--[a-z][a-z-]*' |
    LC_ALL=C sort -u | tr '\n' ' ')
  check "$want" "$1" --
done
[ $failed = 0 ] && echo "completion_test: every option and value completes"
exit $failed
