#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --headings on Debian's Esperanto word list (wesperanto): the headings of the sorted list are
# the letters that begin its words, each once, in the order of the alphabet, and taking them
# out gives the sort without headings back; in the merging modes too; one thread, threads, runs
# on disk and a pipe agree.
. "$(dirname "$0")/common.sh"

list=/usr/share/dict/esperanto
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ -r "$list" ]; then
  cp "$list" all
else
  echo "$script: $list is not installed (Debian's wesperanto): the example word list alone" >&2
  cp "$source_dir/examples/vortoj.txt" all
fi

# No word of the list begins with a tab: a heading line is told apart by one.
format=$'\t%s'
run -e --parallel=1 all < /dev/null
expect_clean
mv out plain
run -e --parallel=1 "--headings=$format" all < /dev/null
expect_clean
mv out headed
grep -v $'^\t' headed > without
expect_same without plain "the lines without their headings are the sort"
grep $'^\t' headed | cut -c 2- > headings

# The capitals of the first letters of the words, in the order of the alphabet.
python3 - <<'PY'
alphabet = "ABCĈDEFGĜHĤIJĴKLMNOPQRSŜTUŬVWXYZ"
words = open("all", encoding="utf-8").read().split("\n")[:-1]
firsts = {w[0].upper() for w in words if w}
assert firsts <= set(alphabet), sorted(firsts - set(alphabet))
with open("expected", "w", encoding="utf-8") as out:
    out.write("".join(l + "\n" for l in alphabet if l in firsts))
PY
expect_same headings expected "the headings are the first letters of the words, each once, in order"
[ -r "$list" ] && [ "$(wc -l < headings)" -lt 28 ] && fail "fewer than 28 headings: $(tr '\n' ' ' < headings)"

for way in "--parallel=4" "--parallel=2 --buffer-size=256K"; do
  read -r -a threads <<< "$way"
  run "${threads[@]}" -e "--headings=$format" all < /dev/null
  expect_clean
  expect_same out headed "the headings alike $way"
done
what="cat all | zumedo -e --headings"
cat all | "$zumedo" -e "--headings=$format" > out 2> err
status=$?
expect_clean
expect_same out headed "a pipe gives the file's headings"

# The merging modes: the headings come between the lines that they write without them.
for mode in -k -u -v; do
  for way in "--parallel=1" "--parallel=4 --buffer-size=256K"; do
    read -r -a threads <<< "$way"
    run "${threads[@]}" -e "$mode" all < /dev/null
    expect_clean
    mv out merged
    run "${threads[@]}" -e "$mode" "--headings=$format" all < /dev/null
    expect_clean
    grep $'^\t' out | cut -c 2- > merged.headings
    expect_same merged.headings expected "the headings of $mode $way"
    grep -v $'^\t' out > out.without
    expect_same out.without merged "$mode $way without its headings"
  done
done
echo "$script: passed"
