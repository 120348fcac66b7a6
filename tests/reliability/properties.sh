#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Properties of every run, checked on generated inputs in every mode: the output holds the
# non-blank input lines and nothing else, equal lines keep their input order, sorting is
# idempotent and deterministic, the way the input arrives does not matter, and the merging
# modes agree with each other.
. "$(dirname "$0")/common.sh"

make_round_trips

# Each kind of generated lines in a file named after it, from seeds 11, 12 and 13.
seed=11
# shellcheck disable=SC2094 # the kind names the file written; word_lines reads no file
for kind in words bytes glossed; do
  word_lines "$seed" 6000 "$kind" > "$kind"
  seed=$((seed + 1))
done
# CRLF line ends, and no newline after the last line.
word_lines 14 6000 words | sed 's/$/\r/' | head -c -1 > crlf
# Lines that begin with the bytes of a byte-order mark, one of which sorts first with -e -i.
{ word_lines 16 3000 words | awk 'NR % 50 == 0 { printf "\357\273\277" } { print }';
  printf '\357\273\277zzzzzz\n'; } > marked
inputs=(words bytes glossed crlf marked)
for input in "${inputs[@]}"; do
  [ "$(wc -l < "$input")" -ge 3000 ] || fail "input $input was not generated"
done
[ "$(tail -c 1 crlf)" = $'\r' ] || fail "the last line of input crlf ends in a newline"

# The mode of the run, then further options.
option_sets=("-s|" "-s|-i" "-a|" "-a|-i" "-x|" "-f|-i" "-e|" "-l|" "-s|-3" "-x|-i -5" "-s|-d:"
             "-a|-d:" "-f|-d^ -2")

# options_of SET : the mode and the further options of an option set ("-x|-i -5"), in $mode
# and in the array options.
options_of() {
  mode=${1%%|*}
  local further
  read -r -a further <<< "${1#*|}"
  options=("$mode" "${further[@]}")
}

# --- The sorting runs.
for input in "${inputs[@]}"; do
  for set in "${option_sets[@]}"; do
    options_of "$set"
    run "${options[@]}" "$input" < /dev/null
    expect_clean
    mv out by.name
    round_trip "$mode" "$input" > expected.lines
    expect_permutation by.name expected.lines

    run "${options[@]}" < "$input"
    expect_clean
    expect_same out by.name "a redirected file sorts as the named file"
    what="cat $input | zumedo ${options[*]}"
    cat "$input" | "$zumedo" "${options[@]}" > out 2> err
    status=$?
    expect_clean
    expect_same out by.name "a piped file sorts as the named file"

    run "${options[@]}" "$input" < /dev/null
    expect_same out by.name "a second run writes the same bytes"

    run "${options[@]}" < by.name
    expect_clean
    expect_same out by.name "sorted output sorts to itself"
  done
done

# --- The merging runs: -k, -v and -u show the same lines; the counts add up; -i mirrors -v.
for input in "${inputs[@]}"; do
  for mode in -s -a -x -f -e -l; do
    for merge in k v u; do
      run "$mode" "-$merge" "$input" < /dev/null
      expect_clean
      mv out "$merge.out"
    done
    # Each run hashes its groups under a key of its own: the bytes written stay the same.
    run "$mode" -k "$input" < /dev/null
    expect_same out k.out "a second run of -k, under another hash key, writes the same bytes"
    what="zumedo $mode -k / -v / -u $input"
    round_trip "$mode" "$input" > expected.lines
    expect_merged k.out v.out u.out expected.lines exact
    run "$mode" -v -i "$input" < /dev/null
    expect_clean
    tac v.out > v.reversed
    if [ "$mode" = -e ] && [ "$(head -c 3 v.reversed)" = $'\357\273\277' ]; then
      # The first line begins with the bytes of a mark, which go out after a mark of their own.
      { printf '\357\273\277'; cat v.reversed; } > v.marked
      mv v.marked v.reversed
    fi
    expect_same out v.reversed "-v -i writes the lines of -v in the opposite order"
    run "$mode" -v < v.out
    expect_same out v.out "the output of -v merges to itself"
    run "$mode" -k -d: "$input" < /dev/null
    expect_clean
    sed -E 's/^ *[0-9]+ //' out | sort > k.texts
    sort v.out > v.sorted
    expect_same k.texts v.sorted "a delimiter changes the order of the entries, not the entries"
  done
done

# --- Equal lines keep their input order, also reversed. The lines of glossed are
# "word<SEP>n", n the line number: lines with the same word compare equal whatever follows
# the separator, a control byte. Any column key starts inside the word where it is checked.
# separator | mode | further options | byte offset of the column key
while IFS='|' read -r separator mode extra offset; do
  tr '\t' "$separator" < glossed > separated
  read -r -a further <<< "$extra"
  run "$mode" "${further[@]}" separated < /dev/null
  expect_clean
  tr "$separator" '\t' < out > restored
  if ! awk -F '\t' -v offset="$offset" '
      length($1) >= offset {
        if (($1 in last) && last[$1] + 0 >= $2 + 0) {
          printf "line %d (%s) after line %d of the same word\n", $2, $1, last[$1]
          bad = 1
          exit
        }
        last[$1] = $2
      }
      END { exit bad }' restored >&2; then
    fail "$what: equal lines did not keep their input order (separator $separator)"
  fi
done <<'EOF'
\t|-s||0
\t|-s|-i|0
\000|-s||0
\000|-s|-i|0
\r|-a||0
\r|-a|-i|0
\001|-x||0
\t|-f|-i|0
\t|-e||0
\t|-l|-i|0
\t|-s|-d:|0
\t|-a|-i -d:|0
\000|-s|-3|2
\t|-x|-i -5|4
EOF

# --- A count beyond 16 bits, among other lines ("kvarq" is no generated word: q is no unit).
{ yes kvarq | head -n 70000; word_lines 15 500 words; yes kvarq | head -n 3; } > repeats
run -k repeats < /dev/null
expect_clean
grep -q -x '70003 kvarq' out || { show out; fail "$what: the count of kvarq is not 70003"; }

# --- --check accepts what a run writes, and rejects it once its first and last lines, which
# differ in order, change places; it then names the second line.
for input in words bytes glossed marked; do
  for set in "${option_sets[@]}" "-s|-v" "-a|-u -d:" "-e|-v -i" "-e|-i" "-x|-u"; do
    options_of "$set"
    run "${options[@]}" "$input" < /dev/null
    expect_clean
    mv out sorted
    run "${options[@]}" --check sorted < /dev/null
    expect_clean "the output of a run is in order"
    expect_empty out
    { tail -n 1 sorted; sed '1d;$d' sorted; head -n 1 sorted; } > swapped
    run "${options[@]}" --check=quiet swapped < /dev/null
    expect_status 1 "the first and last lines swapped"
    expect_empty out
    expect_empty err "--check=quiet says nothing"
    run "${options[@]}" --check < swapped
    expect_status 1 "the first and last lines swapped"
    expect_empty out
    grep -a -q '^Malordo en la norma enigo, linio 2: ' err ||
      { show err; fail "$what: the message does not name line 2 of standard input"; }
  done
done
