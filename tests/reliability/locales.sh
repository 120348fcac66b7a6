#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The locale of the environment changes nothing: every run writes the same bytes and exits
# with the same status under C, C.utf8 and tr_TR.utf8, whose dotted and dotless i make case
# rules differ from ASCII.
. "$(dirname "$0")/common.sh"

need_tool locale "libc-bin"
locales=(C.utf8 tr_TR.utf8)
for name in "${locales[@]}"; do
  wanted=$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]' | tr -d -)
  locale -a | tr '[:upper:]' '[:lower:]' | tr -d - | grep -q -x -F "$wanted" ||
    fail "locale $name is not installed (Debian package: locales-all)"
  LC_ALL=$name locale charmap > charmap.out 2> charmap.err
  if [ -s charmap.err ] || [ "$(cat charmap.out)" != UTF-8 ]; then
    cat charmap.err >&2
    fail "locale $name cannot be used"
  fi
done

# Letters whose case differs in Turkish, in ASCII and UTF-8 (I with dot, dotless i), bytes
# from 0x80 up, and the notations.
{
  printf '%s\n' Istanbul istanbul ISTANBUL "i$(hex_bytes c4b1)" "$(hex_bytes c4b0)stanbul" \
    "$(hex_bytes c4b1)nce" indi Indi iI Ii "ci^o" "c^io" "cxio" "CXIO" "u~i" "I:z" "i:a" \
    "$(hex_bytes c489)ielo" "$(hex_bytes d4)ielo" "$(hex_bytes e6)ielo" "$(hex_bytes fd)i" \
    "$(hex_bytes c3a9)t$(hex_bytes c3a9)" "zI" "Zi" "$(hex_bytes ff)I" "$(hex_bytes a0)i"
  word_lines 21 2000 bytes
  word_lines 22 2000 words
} > mixed

# Each command line, run under every locale against the run under C.
# arguments | standard input
while IFS='|' read -r args input; do
  read -r -a arguments <<< "$args"
  env LC_ALL=C LANG=C "$zumedo" "${arguments[@]}" < "$input" > expected.out 2> expected.err
  expected_status=$?
  for name in "${locales[@]}"; do
    what="LC_ALL=$name zumedo $args < $input"
    env LC_ALL="$name" LANG="$name" LC_CTYPE="$name" LC_COLLATE="$name" "$zumedo" "${arguments[@]}" < "$input" > out 2> err
    status=$?
    expect_status "$expected_status" "as under C"
    expect_same out expected.out "the output under C"
    expect_same err expected.err "standard error under C"
  done
done <<'EOF'
-s|mixed
-s -i|mixed
-a|mixed
-x|mixed
-f -i|mixed
-e|mixed
-l|mixed
-s -k|mixed
-e -v|mixed
-s -u -dI|mixed
-a -u -di|mixed
-x -3|mixed
-IK|mixed
-SI|mixed
-X -V|mixed
-E -K|mixed
-A -U -DI|mixed
-?|/dev/null
-q|/dev/null
missing|/dev/null
.|/dev/null
EOF

# Upper-case option letters mean the lower-case ones, also where the locale has other case
# rules ("I" lower-cases to a dotless i in Turkish).
# upper-case | lower-case
while IFS='|' read -r upper lower; do
  read -r -a lower_case <<< "$lower"
  read -r -a upper_case <<< "$upper"
  env LC_ALL=C "$zumedo" "${lower_case[@]}" < mixed > expected.out
  for name in "${locales[@]}"; do
    what="LC_ALL=$name zumedo $upper < mixed"
    env LC_ALL="$name" "$zumedo" "${upper_case[@]}" < mixed > out 2> err
    status=$?
    expect_clean
    expect_same out expected.out "the output of zumedo $lower"
  done
done <<'EOF'
-S -IK|-s -ik
-I -X|-i -x
-E -V|-e -v
-A -I -U -d:|-a -i -u -d:
EOF
