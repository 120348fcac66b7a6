#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the manual page and the README document every option: those the help text lists,
# --help, and the long options.
#
#   check_options.sh ZUMEDO PAGE README
set -u

zumedo=$1
page=$2
readme=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

help=$("$zumedo" -? < /dev/null)
status=$?
[ "$status" -eq 0 ] || fail "zumedo -? ended with status $status"

# The help text lists one option a line: "       -s : ...", "    -<nn> : ...", "    -d<?> : ...".
options=$(printf '%s\n' "$help" | sed -n 's/^ *-\([^ ]*\) : .*/\1/p')
[ "$(printf '%s\n' "$options" | grep -c .)" -ge 10 ] ||
  fail "the help text lists too few options: $options"

# How each option is written in the page (an item of a .TP list in OPTIONS) and in the README
# (the first cell of a row of the table of options).
mapfile -t listed <<< "$options"
for option in "${listed[@]}" h -help -output= -parallel= -buffer-size= -temporary-directory= -check -check=quiet -version -field-separator= -key= -csv -header -; do
  case $option in
    -*=*) roff="\\\\-\\\\${option%%=*}="; md="\`-${option%%=*}=" ;;
    -) roff='\\-\\-'; md='`--`' ;;
    -*) roff="\\\\-\\\\$option"; md="\`-$option\`" ;;
    '<nn>') roff='\\- nn'; md='`-nn`' ;;
    'd<?>') roff='\\-d c'; md='`-dc`' ;;
    '?') roff='\\-?'; md='`-?`' ;;
    *) roff="\\\\-$option"; md="\`-$option\`" ;;
  esac
  # The line after .TP names the option, first or in a list of spellings.
  awk -v want="$roff" '/^\.SH/ { inOptions = $0 ~ /^\.SH "?OPTIONS"?$/ }
       inOptions && previous ~ /^\.TP/ && index($0, want) { found = 1 } { previous = $0 }
       END { exit !found }' "$page" || fail "the manual page has no item for -$option in OPTIONS"
  awk -F'|' -v want="$md" '/^\|/ && index($2, want) { found = 1 } END { exit !found }' \
    "$readme" || fail "the README has no row for -$option ($md) in its table"
done

[ "$failures" -eq 0 ] && echo "every option is documented: ${options//$'\n'/ } h and the long options"
[ "$failures" -eq 0 ]
