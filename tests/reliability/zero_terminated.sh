#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --zero-terminated: a run over lines that end at a NUL writes what the same run over lines
# that end at a newline writes, with the two bytes swapped, in every mode and on every way of
# reading: one thread, threads, a pipe in rounds, runs on disk, several files, and the check.
. "$(dirname "$0")/common.sh"

# Random lines with NUL bytes inside them (made of the byte 1, which awk can print), and, swapped, the same lines with newlines inside
# them that end at a NUL. Over a megabyte of them, which is read on threads.
{ word_lines 31 90000 bytes | tr '\001' '\000'; word_lines 32 90000 words; } > lines
tr '\000\n' '\n\000' < lines > zlines
[ "$(tr -cd '\000' < lines | wc -c)" -gt 1000 ] || fail "the lines hold too few NUL bytes"
[ "$(wc -c < lines)" -gt $((1 << 20)) ] || fail "the lines are too few to be read on threads"
split -n l/3 lines part.
for part in part.*; do tr '\000\n' '\n\000' < "$part" > "z$part"; done

option_sets=("-s" "-e -i" "-x -3" "-f -k" "-a -d:" "-l -u -d,")
for set in "${option_sets[@]}"; do
  read -r -a options <<< "$set"
  for way in "--parallel=1" "--parallel=4" "--parallel=4 --buffer-size=256K"; do
    read -r -a threads <<< "$way"
    run "${threads[@]}" "${options[@]}" lines < /dev/null
    expect_clean
    tr '\000\n' '\n\000' < out > expected
    run --zero-terminated "${threads[@]}" "${options[@]}" zlines < /dev/null
    expect_clean
    expect_same out expected "NUL-ended lines sort as newline-ended ones, the two bytes swapped"
    what="cat zlines | zumedo --zero-terminated $way $set"
    cat zlines | "$zumedo" --zero-terminated "${threads[@]}" "${options[@]}" > out 2> err
    status=$?
    expect_clean
    expect_same out expected "piped NUL-ended lines sort as the named file"
    run --zero-terminated "${threads[@]}" "${options[@]}" zpart.aa zpart.ab zpart.ac < /dev/null
    expect_clean
    expect_same out expected "several files of NUL-ended lines sort as one"
  done
  # The check finds the sorted output in order (but for the counts of -k), and the input out
  # of order at the same line as the newline run does.
  if [ "$set" = "${set/-k/}" ]; then
    run --zero-terminated "${options[@]}" zlines < /dev/null
    cp out zsorted
    run --check --zero-terminated "${options[@]}" < zsorted
    expect_status 0 "sorted NUL-ended lines are in order"
  fi
  # The message begins and ends with a newline either way; the line it shows has the bytes
  # swapped.
  run --check "${options[@]}" < lines
  tail -c +2 err | head -c -1 > expected.err
  expected_status=$status
  [ "$expected_status" -eq 1 ] || fail "$what: the random lines were found in order"
  run --check --zero-terminated "${options[@]}" < zlines
  expect_status "$expected_status" "the check of NUL-ended lines ends as that of newline-ended ones"
  tail -c +2 err | head -c -1 | tr '\000\n' '\n\000' > swapped.err
  expect_same swapped.err expected.err "the check names the same line"
done
echo "zero_terminated: ok"
