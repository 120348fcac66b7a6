#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A regular file is read, split into lines and stored (or grouped) on several threads: every
# thread count
# writes the bytes (and the hint) that one thread writes, whatever falls at the edges of the
# threads' shares, at the start and the end of the input, and from wherever the file offset
# of standard input stands.
. "$(dirname "$0")/common.sh"

# run_piped FILE ARG... : zumedo with FILE's bytes through a pipe as its standard input.
run_piped() {
  local file=$1
  shift
  what="cat $file | zumedo $*"
  cat "$file" | "$zumedo" "$@" > out 2> err
  status=$?
}

need_tool python3

# About 3 MB: a byte-order mark first; UTF-8 words with supersigned letters, precomposed and
# decomposed; blank lines, lines of a carriage return alone and lines ending in one; TABs and
# colons for the keys; repeats; and a last line without a newline.
python3 - <<'EOF' > input
import random
random.seed(7)
letters = ["a", "b", "c", "e", "g", "o", "s", "u", "z", "A", "C",
           "\u0109", "\u011d", "\u0125", "\u0135", "\u015d", "\u016d", "\u0108", "c\u0302"]
out = ["\ufeff"]
for i in range(240000):
    r = random.random()
    if r < 0.02:
        out.append("\n")
    elif r < 0.03:
        out.append("\r\n")
    else:
        word = "".join(random.choice(letters) for _ in range(random.randint(1, 12)))
        if r < 0.1:
            word += "\tglozo" + str(i % 17)
        elif r < 0.15:
            word += ":" + str(i % 5)
        elif r < 0.2:
            word += "\r"
        out.append(word + "\n")
out.append("lasta\u0109")
open("/dev/stdout", "w", encoding="utf-8", newline="").write("".join(out))
EOF
[ "$(wc -c < input)" -gt 2000000 ] || fail "the input is $(wc -c < input) bytes, too small"

# FOX and Latin-3 read the UTF-8 bytes as letters of their own (0xAC and 0xAD among them),
# whose caret forms are longer than the lines.
for args in "" "-e" "-e -i" "-a" "-e -3" "-a -d:" "-e -d:" "-s -i" \
  "-e -k -3" "-e -v -i" "-a -u -d:" "-f" "-l -i"; do
  read -r -a arguments <<< "$args"
  run --parallel=1 "${arguments[@]}" input < /dev/null
  expect_status 0
  mv out one.out
  mv err one.err
  [ -s one.out ] || fail "$what: wrote nothing"
  for threads in 2 3 8; do
    run --parallel=$threads "${arguments[@]}" input < /dev/null
    expect_status 0
    expect_same out one.out "on $threads threads"
    expect_same err one.err "the hint on $threads threads"
    # The same input from a pipe, read in rounds as it comes.
    run_piped input --parallel=$threads "${arguments[@]}"
    expect_status 0
    expect_same out one.out "from a pipe on $threads threads"
    expect_same err one.err "the hint from a pipe on $threads threads"
  done
done

# The x-convention with pairs of every case: a line with an upper-case X is kept as it came, by
# the index of its entry, on whichever thread found it.
awk 'BEGIN { srand(11); split("a c g h j s u x X C G U e o", l, " ")
             for (i = 0; i < 300000; i++) { w = ""; n = 1 + int(rand() * 9)
               for (k = 0; k < n; k++) w = w l[1 + int(rand() * 14)]
               print w } }' > xinput
[ "$(grep -c X xinput)" -gt 50000 ] || fail "the x-convention input holds too few upper-case X"
for args in "-x" "-x -i" "-x -d:" "-x -k"; do
  read -r -a arguments <<< "$args"
  run --parallel=1 "${arguments[@]}" xinput < /dev/null
  expect_status 0
  mv out one.out
  for threads in 2 8; do
    run --parallel=$threads "${arguments[@]}" xinput < /dev/null
    expect_status 0
    expect_same out one.out "on $threads threads"
    run_piped xinput --parallel=$threads "${arguments[@]}"
    expect_status 0
    expect_same out one.out "from a pipe on $threads threads"
  done
done

# A pipe is read in rounds of 4 MiB a thread: 23 MB on two threads cross two rounds' ends
# inside lines, and the rounds' entries meet in the buckets in input order.
cat input input input input input input input > piped
[ "$(wc -c < piped)" -gt 16777216 ] || fail "the piped input is $(wc -c < piped) bytes, too small"
for args in "-e" "-a -d:" "-e -k" "-e -i -3"; do
  read -r -a arguments <<< "$args"
  run --parallel=1 "${arguments[@]}" piped < /dev/null
  expect_status 0
  mv out one.out
  run_piped piped --parallel=2 "${arguments[@]}"
  expect_status 0
  expect_same out one.out "from a pipe in rounds"
  # The same bytes as a file too large to be read whole within the budget: in rounds as
  # well, spilled to runs when the store fills the budget, and merged.
  run --parallel=2 --buffer-size=40M "${arguments[@]}" piped < /dev/null
  expect_status 0
  expect_same out one.out "from a file in rounds, in runs"
  # With four threads the budget leaves room to merge the runs and the store on threads, a
  # range of keys each, from where each range starts in every source.
  run --parallel=4 --buffer-size=40M "${arguments[@]}" piped < /dev/null
  expect_status 0
  expect_same out one.out "from a file in runs merged on threads"
done

# A line longer than a round's block, between short ones: the block grows until the line ends.
{ head -c 1000000 input; head -c 20000000 /dev/zero | tr '\0' 'a'; printf '\n'; tail -c 1000000 input; } > longline
run --parallel=1 -e longline < /dev/null
expect_status 0
mv out one.out
run_piped longline --parallel=2 -e
expect_status 0
expect_same out one.out "a line longer than a round, from a pipe"
# The same bytes as a file too large to be read whole within the budget: each round is read on
# the threads, a piece each at its own offset, and the block grows until the line ends.
run --parallel=4 --buffer-size=16M -e longline < /dev/null
expect_status 0
expect_same out one.out "a line longer than a round, from a file in rounds"

# The merging modes group a file in rounds of 4 MiB a thread; once most lines prove distinct,
# the rest is read on one thread. Lines after that point repeat lines of the first rounds.
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "v%07d\n", (i * 7919) % 1000000
             for (i = 0; i < 200000; i++) printf "v%07d\n", i * 3 }' > distinct
for args in "-k" "-v -i"; do
  read -r -a arguments <<< "$args"
  run --parallel=1 "${arguments[@]}" distinct < /dev/null
  expect_status 0
  mv out one.out
  run --parallel=2 "${arguments[@]}" distinct < /dev/null
  expect_status 0
  expect_same out one.out "a file larger than a round of two threads"
done

# Lines that repeat keep the store grouping: after the first 131,072 lines, read on one thread,
# the rest of the file is grouped on threads in rounds, and every group keeps its first line
# and all of its count.
# Every seventh line holds a Latin-3 letter (0xE6, a c with a circumflex), whose caret form is
# longer than the line.
awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "w%04d%s\n", (i * 7919) % 3000, (i % 7 ? "" : "\tx\346" i % 3) }' > repeats
for args in "-k" "-v -i" "-a -u -d:" "-k -3" "-l -k" "-f -v -i"; do
  read -r -a arguments <<< "$args"
  run --parallel=1 "${arguments[@]}" repeats < /dev/null
  expect_status 0
  mv out one.out
  for threads in 2 8; do
    run --parallel=$threads "${arguments[@]}" repeats < /dev/null
    expect_status 0
    expect_same out one.out "repeated lines grouped on $threads threads"
  done
done

# Groups that first come after the lines read on one thread, each of them in many shares and
# rounds, every line of a group with another number after its TAB: the line written for a
# group is its first, with the smallest number, whichever thread groups its part.
awk 'BEGIN { for (i = 0; i < 140000; i++) printf "a%03d\n", i % 500
             for (i = 0; i < 600000; i++) printf "b%05d\t%d\n", (i * 7919) % 20000, i }' > later
for args in "-k" "-v -i"; do
  read -r -a arguments <<< "$args"
  run --parallel=1 "${arguments[@]}" later < /dev/null
  expect_status 0
  mv out one.out
  for threads in 2 8; do
    run --parallel=$threads "${arguments[@]}" later < /dev/null
    expect_status 0
    expect_same out one.out "groups first met on $threads threads"
  done
done

# Standard input opened on the file, after a first kilobyte was read from it: the rest is
# sorted as the same bytes through a pipe are.
for args in "-e" "-a"; do
  tail -c +1001 input > rest
  read -r -a arguments <<< "$args"
  "$zumedo" --parallel=1 "${arguments[@]}" < rest > expected 2> /dev/null
  what="zumedo --parallel=8 $args < input, from byte 1000"
  { dd of=/dev/null bs=1000 count=1 status=none && "$zumedo" --parallel=8 "${arguments[@]}"; } \
    < input > out 2> err
  expect_same out expected
done

# The same from a file read in rounds on threads, a piece each at its own offset: the rest is
# sorted, and the file offset is left at the end of the file, where a plain read leaves it.
for args in "-e" "-a"; do
  read -r -a arguments <<< "$args"
  "$zumedo" --parallel=1 "${arguments[@]}" < rest > expected 2> /dev/null
  what="zumedo --parallel=3 --buffer-size=8M $args < input, from byte 1000, then cat"
  { dd of=/dev/null bs=1000 count=1 status=none &&
    "$zumedo" --parallel=3 --buffer-size=8M "${arguments[@]}" && cat; } < input > out 2> err
  expect_same out expected
done

# The hint without a notation option, on threads, from a letter far from the start.
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "vorto%06d\n", i }' > plain
printf 'e\304\211o\n' >> plain
run --parallel=4 plain < /dev/null
expect_status 0
grep -q 'Konsilo' err || fail "$what: no hint for the UTF-8 letter at the end"
