#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the table of the twelve supersigned letters in each document against the program:
# for every row and every notation, the byte or bytes given for the letter, fed to zumedo
# together with the letter's caret form, must be one headword (input), written back as those
# bytes (output). The octal form for printf must match the hexadecimal one, and the UTF-8
# bytes the code point.
#
#   check_tables.sh ZUMEDO DOCUMENT...
#
# A row is a line that, once roff escapes are undone and table bars and backquotes are
# blanks, reads: [letter] caret x 0xFOX \fox 0xLATIN3 \latin3 U+code 0xUTF8 0xUTF8.
set -u

zumedo=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

hex_of() { od -An -tx1 | tr -d ' \n'; }   # the bytes of standard input, as in "d40a"

# One headword of count 2, written as the bytes of the first line.
check_notation() {
  local where=$1 option=$2 bytes=$3 caret=$4
  local got want
  want="    2 $bytes"
  got=$(printf '%s\n%s\n' "$bytes" "$caret" | "$zumedo" "$option" -k | hex_of)
  want=$(printf '%s\n' "$want" | hex_of)
  [ "$got" = "$want" ] || fail "$where: $caret in $option: zumedo writes $got, the table says $want"
}

for document in "$@"; do
  awk -f "$here/unescape.awk" -f /dev/stdin "$document" > "$tmp/rows" <<'AWK'
{
  line = $0
  if (FILENAME ~ /\.[1-9]$/) line = unescape($0)
  gsub(/[|`]/, " ", line)
  n = split(line, f, " ")
  first = (n == 10) ? 2 : 1
  if (n != 9 && n != 10) next
  if (f[first] !~ /^[CGHJSUcghjsu]\^$/) next
  printf "%d", FNR
  if (n == 10) printf " %s", f[1]; else printf " -"
  for (i = first; i <= n; ++i) printf " %s", f[i]
  printf "\n"
}
AWK
  rows=$(grep -c . "$tmp/rows")
  [ "$rows" -eq 12 ] || fail "$document: $rows rows of the letter table, not 12"
  carets=$(awk '{ print $3 }' "$tmp/rows" | sort -u | tr -d '\n')
  [ "$carets" = "C^G^H^J^S^U^c^g^h^j^s^u^" ] ||
    fail "$document: the table does not name each of the twelve letters once: $carets"

  while read -r line letter caret x fox_hex fox_oct l3_hex l3_oct code u1 u2; do
    where="$document:$line"
    base=${caret%^}
    [ "$x" = "${base}x" ] || fail "$where: the x-convention of $caret is ${base}x, not $x"
    check_notation "$where" -x "$x" "$caret"

    for pair in "$fox_hex $fox_oct -f" "$l3_hex $l3_oct -l"; do
      read -r hex oct option <<< "$pair"
      [ "$(printf '%b' "$oct" | hex_of)" = "$(printf '%s' "${hex#0x}" | tr 'A-F' 'a-f')" ] ||
        fail "$where: $oct is not $hex"
      check_notation "$where" "$option" "$(printf '%b' "$oct")" "$caret"
    done

    cp=$((16#${code#U+}))
    utf8=$(printf '%02x%02x' $((0xC0 | cp >> 6)) $((0x80 | (cp & 0x3F))))
    [ "$utf8" = "$(printf '%s%s' "${u1#0x}" "${u2#0x}" | tr 'A-F' 'a-f')" ] ||
      fail "$where: $code is $utf8 in UTF-8, not $u1 $u2"
    check_notation "$where" -e "$(printf '%b' "\\$(printf '%03o' $((0x${u1#0x})))\\$(printf '%03o' $((0x${u2#0x})))")" "$caret"
    if [ "$letter" != - ]; then
      [ "$(printf '%s' "$letter" | hex_of)" = "$utf8" ] ||
        fail "$where: the letter shown, $letter, is not $code"
    fi
  done < "$tmp/rows"
  echo "$document: $rows rows checked"
done

[ "$failures" -eq 0 ]
