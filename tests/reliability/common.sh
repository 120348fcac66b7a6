# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Shared by the reliability scripts: the binary under test, a private working folder, checks
# that stop the script with a message, and generators of test input.
#
# A script sources this file with the binary's path as its first argument. It then runs in a
# fresh temporary folder that is removed on exit, so that every file operand is a relative
# name (an argument that begins with "/" or "-" is an option group). Every run of the binary
# gets its standard input explicitly: a test runner may give none.

set -u
export LC_ALL=C

script=$(basename "$0" .sh)
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  printf '%s: usage: %s ZUMEDO-BINARY\n' "$script" "$0" >&2
  exit 2
fi
zumedo=$1
case $zumedo in /*) ;; *) zumedo=$PWD/$zumedo ;; esac

work=$(mktemp -d)
trap 'cd /; rm -rf "$work"' EXIT
cd "$work" || exit 2

# The run in progress, named in failure messages.
what=

fail() {
  printf '%s: FAILED: %s\n' "$script" "$*" >&2
  exit 1
}

# Shows the start of a file byte by byte, for a failure message.
show() {
  [ -f "$1" ] || return 0
  printf -- '--- %s (%s bytes):\n' "$1" "$(wc -c < "$1")" >&2
  od -An -c "$1" | head -n "${2:-12}" >&2
}

# run ARG... : runs the binary with the caller's standard input; stdout to out, stderr to err,
# exit status to $status.
run() {
  what="zumedo $*"
  "$zumedo" "$@" > out 2> err
  status=$?
}

# run_raw ARG... : the same, with standard output left to the caller.
run_raw() {
  what="zumedo $*"
  "$zumedo" "$@" 2> err
  status=$?
}

expect_status() {
  if [ "$status" -ne "$1" ]; then
    show out
    show err
    fail "$what: status $status, expected $1${2:+ ($2)}"
  fi
}

expect_empty() {
  if [ -s "$1" ]; then
    show "$1"
    fail "$what: $1 should be empty${2:+ ($2)}"
  fi
}

# expect_bytes FILE PRINTF-FORMAT [ARG...] : FILE holds exactly the formatted bytes.
expect_bytes() {
  local file=$1
  shift
  # shellcheck disable=SC2059 # a printf wrapper: the format is the calling test's own text
  printf -- "$@" > expected.bytes
  if ! cmp -s "$file" expected.bytes; then
    show expected.bytes
    show "$file"
    fail "$what: $file differs from the expected bytes"
  fi
}

# expect_same FILE EXPECTED-FILE [NOTE]
expect_same() {
  if ! cmp -s "$1" "$2"; then
    cmp "$1" "$2" >&2
    show "$2"
    show "$1"
    fail "$what: $1 differs from $2${3:+ ($3)}"
  fi
}

# The run succeeded and said nothing on standard error.
expect_clean() {
  expect_status 0 "$@"
  expect_empty err "$@"
}

# Lines of a file that are not blank: neither empty nor a lone carriage return.
nonblank() {
  grep -a -v -x -e '' -e $'\r' -- "$1"
}

# entries FOLDER : the names in FOLDER, those that begin with a dot too, one a line, sorted.
entries() {
  find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort
}

line_count() {
  wc -l < "$1" | tr -d ' '
}

# expect_permutation OUTPUT INPUT : OUTPUT holds exactly the non-blank lines of INPUT, in
# some order, each ending in a newline.
expect_permutation() {
  if [ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" != 0a ]; then
    show "$1"
    fail "$what: the last line of the output does not end in a newline"
  fi
  sort -- "$1" > perm.out
  nonblank "$2" | sort > perm.in
  if ! cmp -s perm.out perm.in; then
    printf 'lines only in the input, then lines only in the output:\n' >&2
    comm -23 perm.in perm.out | head -n 5 | od -An -c | head -n 10 >&2
    comm -13 perm.in perm.out | head -n 5 | od -An -c | head -n 10 >&2
    fail "$what: output is not a permutation of the non-blank lines of $2"
  fi
}

# expect_merged COUNTED UNIQUE-ALL UNIQUE-FIRST INPUT [exact] : the outputs of -k, -v and -u
# (without a delimiter) show the same lines in the same order and the counts add up to the
# non-blank lines of INPUT; with "exact" (no notation changes the lines), every shown line is
# one of them.
expect_merged() {
  local lines sum
  if grep -a -q -v -E '^ *[0-9]+ ' "$1"; then
    grep -a -v -E '^ *[0-9]+ ' "$1" | head -n 5 | od -An -c >&2
    fail "$what: a line of -k does not begin with a count and a space"
  fi
  sed -E 's/^ *[0-9]+ //' "$1" > merged.texts
  expect_same "$2" merged.texts "-v shows the lines of -k"
  expect_same "$3" merged.texts "-u without a delimiter shows the lines of -k"
  lines=$(nonblank "$4" | wc -l)
  sum=$(awk '{ s += $1 } END { printf "%d", s }' "$1")
  [ "$sum" -eq "$lines" ] || fail "$what: the counts of -k add up to $sum, not to the $lines non-blank lines"
  [ "${5:-}" = exact ] || return 0
  sort -u merged.texts > merged.sorted
  nonblank "$4" | sort -u > merged.input
  if [ -n "$(comm -23 merged.sorted merged.input | head -c 1)" ]; then
    comm -23 merged.sorted merged.input | head -n 5 | od -An -c >&2
    fail "$what: -k shows a line that is not in the input"
  fi
}

need_tool() {
  command -v "$1" > /dev/null 2>&1 || fail "$1 is not installed; this test needs it (Debian package: ${2:-$1})"
}

# random_bytes SEED COUNT : COUNT pseudo-random bytes, every value possible, the same for the
# same seed on every machine (the Park-Miller generator, exact in double arithmetic).
random_bytes() {
  awk -v seed="$1" -v count="$2" 'BEGIN {
    for (i = 0; i < 256; i++) chr[i] = sprintf("%c", i)
    x = seed
    for (n = 0; n < count; n++) {
      x = (x * 48271) % 2147483647
      out = out chr[int(x / 256) % 256]
      if (length(out) >= 4096) { printf "%s", out; out = "" }
    }
    printf "%s", out
  }'
}

# word_lines SEED COUNT KIND : COUNT generated lines, the same for the same seed.
#   words:   short words from a small alphabet with supersign pairs, case and punctuation, so
#            that equal and nearly equal lines are frequent; some blank lines and long lines
#   bytes:   0 to 12 bytes of any value but the newline, so blank lines, CR, NUL, TAB occur
#   glossed: "word<TAB>n", n the line number: lines that compare equal but differ in bytes
word_lines() {
  awk -v seed="$1" -v count="$2" -v kind="$3" '
  function next_random(limit) { x = (x * 48271) % 2147483647; return int(x / 8) % limit }
  function word(  n, w, i) {
    n = 1 + next_random(next_random(20) == 0 ? 60 : 7)
    w = ""
    for (i = 0; i < n; i++) w = w unit[1 + next_random(units)]
    return w
  }
  BEGIN {
    x = seed
    units = split("a b c d e g h j s u z A C G S U c^ g^ s^ u^ C^ cx sx ux CX Sx ^ x X ~ u~ - , . 0 7", unit, " ")
    unit[++units] = " "
    unit[++units] = "\047"
    for (i = 0; i < 256; i++) chr[i] = sprintf("%c", i)
    for (line = 1; line <= count; line++) {
      if (kind == "bytes") {
        n = next_random(13)
        s = ""
        for (i = 0; i < n; i++) { b = next_random(255); s = s chr[b >= 10 ? b + 1 : b] }
        printf "%s\n", s
      } else if (kind == "glossed") {
        printf "%s\t%d\n", word(), line
      } else {
        r = next_random(50)
        if (r == 0) printf "\n"
        else if (r == 1) printf "\r\n"
        else printf "%s\n", word()
      }
    }
  }'
}

# hex_bytes HEX : the bytes that HEX spells, two digits each.
hex_bytes() {
  local h=$1 out=
  while [ -n "$h" ]; do out+="\\x${h:0:2}"; h=${h:2}; done
  printf '%b' "$out"
}

# make_round_trips : sed scripts trip.s ... trip.l, one per mode, that state what a line read in
# the mode is written back as. Only a base letter followed by a supersign mark changes: into the
# mode's own form of that letter (-x: c^ becomes cx, and cx and cX stay as they came; -e: c^ and
# c with U+0302, or u with U+0306, become the precomposed letter).
make_round_trips() {
  local letters=(C G H J S U c g h j s u)
  local fox=(ac ad a2 a1 ae a6 d4 d5 df d9 d6 dc)
  local latin3=(c6 d8 a6 ac de dd e6 f8 b6 bc fe fd)
  local utf8=(c488 c49c c4a4 c4b4 c59c c5ac c489 c49d c4a5 c4b5 c59d c5ad)
  local i l mark
  : > trip.s
  : > trip.a
  : > trip.x
  : > trip.f
  : > trip.l
  : > trip.e
  for i in "${!letters[@]}"; do
    l=${letters[$i]}
    printf 's/%s\\^/%sx/g\n' "$l" "$l" >> trip.x
    printf 's/%s\\^/%s/g\n' "$l" "$(hex_bytes "${fox[$i]}")" >> trip.f
    printf 's/%s\\^/%s/g\n' "$l" "$(hex_bytes "${latin3[$i]}")" >> trip.l
    case $l in [uU]) mark='\xcc\x86' ;; *) mark='\xcc\x82' ;; esac
    printf 's/%s(\\^|%b)/%s/g\n' "$l" "$mark" "$(hex_bytes "${utf8[$i]}")" >> trip.e
  done
}

# round_trip MODE FILE : FILE as a run in MODE (-s -x -f -a -e -l) writes its lines back.
round_trip() { sed -E -f "trip.${1#-}" "$2"; }

# traced STRACE-ARGUMENTS... : strace with LeakSanitizer off in a sanitizer build, whose leak
# check at exit traces the process itself and fails under another tracer.
traced() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace "$@"
}
