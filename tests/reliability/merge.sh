#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --merge: random inputs cut into 1 to 20 files, each sorted, merge to the full sort's bytes in
# every notation and output mode (groups and counts across files, equal lines in the order of
# the files), with --to and with --zero-terminated; a file out of order is caught at its first
# line out of order with the message of --check, and an output file is left as it was.
. "$(dirname "$0")/common.sh"

word_lines 51 3000 words > words.lines
word_lines 52 3000 glossed > glossed.lines
word_lines 53 2000 bytes > bytes.lines
# Every line three times among the others, so that groups span files.
{ cat words.lines; head -n 1000 words.lines; head -n 500 words.lines; } | awk 'BEGIN { srand(5) } { print rand() "\t" $0 }' |
  sort -k1,1 | cut -f2- > repeats

# cut_into N FILE : FILE cut into N pieces piece.1 ... piece.N of random sizes, in order.
cut_into() {
  rm -f piece.*
  awk -v n="$1" -v seed="$1" 'BEGIN { srand(seed) } { print > ("piece." (1 + int(rand() * n))) }' "$2"
  pieces=()
  local i
  for ((i = 1; i <= $1; i++)); do
    [ -e "piece.$i" ] || : > "piece.$i"
    pieces+=("piece.$i")
  done
}

# The order options, then the output options (the pieces are sorted with the order alone).
option_sets=("-s|" "-s -i|-u" "-s -3|" "-x|-v" "-f|-k" "-e -d:|-u" "-e|--to=latin3"
             "-l -i|-k --to=utf8" "-a|-k" "-a -d:|-u" "-x|--to=utf8 -k" "-e --zero-terminated|-k")
for input in glossed.lines bytes.lines repeats; do
  for set in "${option_sets[@]}"; do
    read -r -a order <<< "${set%%|*}"
    read -r -a output <<< "${set#*|}"
    [ "$input" = bytes.lines ] && [ "${set/--to/}" != "$set" ] && continue  # bytes that are no text
    for count in 1 3 20; do
      cut_into "$count" "$input"
      for piece in "${pieces[@]}"; do
        "$zumedo" "${order[@]}" "$piece" < /dev/null > sorted 2> /dev/null && mv sorted "$piece"
      done
      # The full sort of the same files: the pieces as sorted, whose lines may be written in
      # another form than they came (the caret pairs of -x input as x).
      run "${order[@]}" "${output[@]}" "${pieces[@]}" < /dev/null
      expect_clean
      mv out expected
      run --merge "${order[@]}" "${output[@]}" "${pieces[@]}" < /dev/null
      expect_clean
      expect_same out expected "$count sorted pieces of $input merge to its sort"
    done
    # The single standard input.
    run --merge "${order[@]}" "${output[@]}" < piece.1
    expect_clean
    "$zumedo" "${order[@]}" "${output[@]}" piece.1 < /dev/null > expected
    expect_same out expected "a sorted standard input merges to itself"
  done
done

# A file out of order: the last line of a sorted piece put after its 99th, where the 101st line
# is the first out of order. The message is that of --check, and nothing else goes to an output
# file, which is left as it was.
for order in "-s" "-e -i" "-a" "-x"; do
  read -r -a options <<< "$order"
  cut_into 3 words.lines
  for piece in "${pieces[@]}"; do
    "$zumedo" "${options[@]}" "$piece" < /dev/null > sorted && mv sorted "$piece"
  done
  { head -n 99 piece.2; tail -n 1 piece.2; tail -n +100 piece.2; } > unsorted
  mv unsorted piece.2
  run --check "${options[@]}" piece.2 < /dev/null
  expect_status 1 "the piece is out of order"
  grep -q 'linio 101: ' err || fail "$what: the first line out of order is not the 101st: $(cat err)"
  mv err expected.err
  printf 'as it was\n' > kept
  run --merge "${options[@]}" --output=kept piece.1 piece.2 piece.3 < /dev/null
  expect_status 1 "a merge of a file out of order"
  expect_same err expected.err "the merge names the line as --check does"
  printf 'as it was\n' > expected
  expect_same kept expected "the output file is left as it was"
done
echo "merge: ok"
