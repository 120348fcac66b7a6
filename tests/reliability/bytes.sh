#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every byte value in every mode: lines of single bytes, all two-byte lines, random binary
# input, lines of 10 MB, and malformed UTF-8. No run may fail or lose, cut or alter a line
# beyond the notation's own round trip, which the sed scripts below state independently.
. "$(dirname "$0")/common.sh"

make_round_trips
modes=(-s -x -f -a -e -l)

# check_all_ways MODE INPUT [brief] : the runs of one mode over one input, each checked
# against the input after the round trip; "brief" for fewer option sets on a large input.
check_all_ways() {
  local mode=$1 input=$2 args
  local sorting=("" -i -2 -i7 -d: "-i -d^" "-dA -3") merging=("" -i -d:) delimiters=(-d: -dA "-d ")
  if [ "${3:-}" = brief ]; then sorting=(-i -2 -d:) merging=("") delimiters=(-d:); fi
  round_trip "$mode" "$input" > expected.lines
  for args in "${sorting[@]}"; do
    read -r -a arguments <<< "$args"
    run "$mode" "${arguments[@]}" "$input" < /dev/null
    expect_clean
    expect_permutation out expected.lines
  done
  for args in "${merging[@]}"; do
    read -r -a arguments <<< "$args"
    { run "$mode" -k "${arguments[@]}" "$input" < /dev/null; expect_clean; mv out k.out; }
    { run "$mode" -v "${arguments[@]}" "$input" < /dev/null; expect_clean; mv out v.out; }
    # -u with a delimiter merges by its own rule, checked below.
    if [ "$args" = -d: ]; then
      cp v.out u.out
    else
      { run "$mode" -u "${arguments[@]}" "$input" < /dev/null; expect_clean; mv out u.out; }
    fi
    what="zumedo $mode -k / -v / -u $args $input"
    expect_merged k.out v.out u.out expected.lines exact
  done
  # -u with a delimiter shows some of the lines that -v shows.
  sort v.out > v.sorted
  for delimiter in "${delimiters[@]}"; do
    run "$mode" -u "$delimiter" "$input" < /dev/null
    expect_clean
    sort out > u.sorted
    if [ "$(line_count out)" -gt "$(line_count v.out)" ] || [ -n "$(comm -23 u.sorted v.sorted | head -c 1)" ]; then
      show out
      fail "$what: -u shows a line that -v does not"
    fi
  done
}

# --- Every byte value alone, doubled, and between other bytes. No line holds a base letter
# before a supersign mark, so every notation writes each line back unchanged.
awk 'BEGIN {
  for (b = 0; b < 256; b++) {
    if (b == 10) continue
    c = sprintf("%c", b)
    printf "%s\n%s%s\na%sz\n%sko\nOk%s\n", c, c, c, c, c, c
  }
}' > every.byte
[ "$(line_count every.byte)" = $((255 * 5)) ] || fail "the table of every byte was not generated"
for mode in "${modes[@]}"; do
  check_all_ways "$mode" every.byte
  round_trip "$mode" every.byte | cmp -s - every.byte || fail "the table of every byte holds a line that $mode changes"
done

# --- Every line of two bytes.
awk 'BEGIN {
  for (i = 0; i < 256; i++) chr[i] = sprintf("%c", i)
  for (a = 0; a < 256; a++) for (b = 0; b < 256; b++) if (a != 10 && b != 10) print chr[a] chr[b]
}' > two.bytes
[ "$(line_count two.bytes)" = 65025 ] || fail "the table of two-byte lines was not generated"
for mode in "${modes[@]}"; do
  check_all_ways "$mode" two.bytes brief
done

# --- Random binary input, newlines included.
random_bytes 4242 400000 > random.bin
for mode in "${modes[@]}"; do
  round_trip "$mode" random.bin > expected.lines
  for args in "" -i -5; do
    read -r -a arguments <<< "$args"
    run "$mode" "${arguments[@]}" < random.bin
    expect_clean
    expect_permutation out expected.lines
  done
  for merge in k v u; do
    run "$mode" "-$merge" < random.bin
    expect_clean
    mv out "$merge.out"
  done
  what="zumedo $mode -k / -v / -u < random.bin"
  expect_merged k.out v.out u.out expected.lines exact
done

# --- Lines of 10 MB come out whole.
# Random bytes with NULs: one megabyte, then nine copies with every byte value shifted.
random_bytes 777 1000000 | tr '\n' '\001' > mega
for shift in 1 2 3 4 5 6 7 8 9; do
  tr '\000-\377' "\\$(printf '%03o' "$shift")-\\377\\000-\\$(printf '%03o' $((shift - 1)))" < mega | tr '\n' '\002'
done > rest
{ cat mega rest; printf '\n'; } > huge.random
if [ "$(wc -c < huge.random)" -ne 10000001 ] || [ "$(line_count huge.random)" != 1 ] ||
   [ "$(tr -cd '\000' < huge.random | wc -c)" -lt 1000 ]; then
  fail "the 10 MB line was not generated"
fi
for mode in "${modes[@]}"; do
  run "$mode" huge.random < /dev/null
  expect_clean
  round_trip "$mode" huge.random > expected.line
  expect_same out expected.line "a 10 MB line with NULs"
done
run -s -k huge.random < /dev/null
expect_clean
{ printf '    1 '; cat huge.random; } > expected.line
expect_same out expected.line

# Supersigned letters only, in the notations of one byte (their caret forms are 20 MB) and
# in UTF-8.
# mode | the letters
while IFS='|' read -r mode letters_hex; do
  yes "$(hex_bytes "$letters_hex")" | tr -d '\n' | head -c 10000000 > huge.letters
  printf '\n' >> huge.letters
  run "$mode" huge.letters < /dev/null
  expect_clean
  expect_same out huge.letters "a 10 MB line of supersigned letters"
  run "$mode" -i -k huge.letters < /dev/null
  expect_clean
  { printf '    1 '; cat huge.letters; } > expected.line
  expect_same out expected.line
done <<'EOF'
-f|acada2a1aea6d4d5dfd9d6dc
-l|c6d8a6acdedde6f8b6bcfefd
-e|c488c49cc4a4c4b4c59cc5acc489c49dc4a5c4b5c59dc5ad
EOF

# --- Malformed UTF-8 passes -e unchanged, and so do marks on letters that take no supersign.
# The lines, in hex.
cat > malformed.hex <<'EOF'
80
bf61
c4
63c4
c461
c5
c0af
c1bf
e08489
e08c82
63e08c82
e282
f08080af
f4908080
eda080
edbfbf
f888808080
fc8480808080
fe
ff
fffe
63cc
63cc83
75cc82
55cc82
61cc82
5ecc82
cc82
c3bb
c4896a
EOF
: > malformed
while read -r hex; do
  hex_bytes "$hex" >> malformed
  printf '\n' >> malformed
  hex_bytes "$hex" > one.line
  run -e one.line < /dev/null
  expect_clean
  printf '\n' >> one.line
  expect_same out one.line "malformed UTF-8 passes unchanged"
done < malformed.hex
for args in "" -i -3 -k "-u -d:"; do
  read -r -a arguments <<< "$args"
  run -e "${arguments[@]}" malformed < /dev/null
  expect_clean
  case $args in -k | -u*) ;; *) expect_permutation out malformed ;; esac
done
