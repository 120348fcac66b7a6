#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tables: byte order with --field-separator and --key is that of `sort -s -t SEP -k F,F` on
# random tables (ragged rows, empty fields, many keys, repeats), forwards, descending and
# reversed, and -u that of `sort -s -u`; -e --key=2 orders a frequency list as -e orders its
# words alone; every way of reading gives the same output; bad keys and headers are usage
# errors that write nothing.
. "$(dirname "$0")/common.sh"

# random_table SEED LINES SEPARATOR : lines of 1 to 5 fields of 0 to 3 bytes out of a few, so
# that fields repeat; no line is empty.
random_table() {
  awk -v seed="$1" -v lines="$2" -v sep="$3" 'BEGIN {
    srand(seed); split("a b c A B ~ 0 9 z - . _ ^", bytes, " ")
    for (n = 0; n < lines; ++n) {
      fields = 1 + int(rand() * 5); line = ""
      for (f = 1; f <= fields; ++f) {
        size = int(rand() * 4); text = ""
        for (k = 0; k < size; ++k) text = text bytes[1 + int(rand() * 13)]
        line = line (f > 1 ? sep : "") text
      }
      if (line == "") line = "q"
      print line
    }
  }'
}

# compare_with_sort TABLE SEPARATOR-NAME SEP ZUMEDO-KEYS... -- SORT-KEYS...
compare_with_sort() {
  local table=$1 name=$2 sep=$3
  shift 3
  local ours=() theirs=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  run -a --field-separator="$name" "${ours[@]}" "$table" < /dev/null
  expect_clean
  LC_ALL=C sort -s -t "$sep" "${theirs[@]}" "$table" > expected
  expect_same out expected "sort -s -t '$sep' ${theirs[*]}"
}

seed=1
for sep in tab , :; do
  case $sep in tab) byte=$'\t' ;; *) byte=$sep ;; esac
  random_table "$seed" 3000 "$byte" > table
  seed=$((seed + 1))
  compare_with_sort table "$sep" "$byte" --key=1 -- -k1,1
  compare_with_sort table "$sep" "$byte" --key=2 -- -k2,2
  compare_with_sort table "$sep" "$byte" --key=5 -- -k5,5
  compare_with_sort table "$sep" "$byte" --key=3 --key=1 --key=2 -- -k3,3 -k1,1 -k2,2
  compare_with_sort table "$sep" "$byte" --key=2:i --key=1 -- -k2,2r -k1,1
  compare_with_sort table "$sep" "$byte" -i --key=2 -- -r -k2,2
  compare_with_sort table "$sep" "$byte" -i --key=2:i --key=3 -- -k2,2 -k3,3r
  compare_with_sort table "$sep" "$byte" -u --key=2 -- -u -k2,2
  compare_with_sort table "$sep" "$byte" -u --key=1 --key=3 -- -u -k1,1 -k3,3
  # A key of several fields is the span from the first to the last, separators included.
  [ "$sep" = tab ] || compare_with_sort table "$sep" "$byte" --key=2-3 -- -k2,3
done

# -k counts the lines of each group and writes the first of them.
printf 'kato\t3\nhundo\t1\nkato\t5\n' > frequencies
run -k --field-separator=tab --key=1 frequencies < /dev/null
expect_clean
expect_bytes out '    1 hundo\t1\n    2 kato\t3\n'
run -v --field-separator=tab --key=1 frequencies < /dev/null
expect_clean
expect_bytes out 'hundo\t1\nkato\t3\n'

# Without a separator, fields are runs of bytes other than blanks, and the blanks before a
# field are no part of its key (as with sort -b).
printf 'x   b 2\ny a 1\n  z c\tq\n' > blanks
run --key=2 blanks < /dev/null
expect_clean
expect_bytes out 'y a 1\nx   b 2\n  z c\tq\n'
run -a --key=3 blanks < /dev/null
expect_clean
LC_ALL=C sort -s -b -k3,3 blanks > expected
expect_same out expected "sort -s -b -k3,3"

# -e --key=2 on a frequency list orders as -e orders its words alone, equal words in input
# order.
words=/usr/share/dict/esperanto
if [ -r "$words" ]; then
  awk 'NR % 3 == 0 { printf "%d\t%s\t%d\n", NR, $0, NR % 7 }' "$words" > list
  cut -f2 list > words
  run -e --field-separator=tab --key=2 list < /dev/null
  expect_clean
  cut -f2 out > sorted.words
  run -e words < /dev/null
  expect_same sorted.words out "-e --key=2 against -e on the words"
  # Reading on one thread, on threads, from a pipe and in many runs on disk agree.
  for mode in '' -k -u -v; do
    run --parallel=1 $mode -e --field-separator=tab --key=3 --key=2:i list < /dev/null
    expect_clean
    mv out one.out
    run --parallel=4 $mode -e --field-separator=tab --key=3 --key=2:i list < /dev/null
    expect_clean
    expect_same out one.out "on threads"
    cat list | "$zumedo" --parallel=4 $mode -e --field-separator=tab --key=3 --key=2:i > out
    expect_same out one.out "from a pipe"
    run --parallel=1 --buffer-size=64K $mode -e --field-separator=tab --key=3 --key=2:i list \
      < /dev/null
    expect_clean
    expect_same out one.out "in runs on disk"
  done
else
  echo "$script: $words is not installed: the word list is not checked" >&2
fi

# Bad values: the help text and status 2, nothing else.
printf 'b\na\n' > two
"$zumedo" -? < /dev/null > help
for arguments in --key=0 --key=3-2 --key=x --key=1:x --key= --key=1- --header=-1 --header=x \
  --field-separator= --field-separator=ab "--field-separator=·" "-3 --key=1" "--key=1 -+2" \
  "-d, --key=1" "--csv --field-separator=\""; do
  read -r -a split <<< "$arguments"
  run "${split[@]}" two < /dev/null
  expect_status 2 "$arguments"
  expect_same out help "$arguments"
done
# A separator of one UTF-8 character is one of -e.
printf 'b\xc2\xb7a\na\xc2\xb7b\n' > middot
run -e "--field-separator=·" --key=2 middot < /dev/null
expect_clean
expect_bytes out 'b\xc2\xb7a\na\xc2\xb7b\n'

# --check follows the keys: lines in key order pass, and in the merging modes equal keys are a
# disorder.
printf 'b\t1\na\t2\nc\t2\n' > by.second
run --check --field-separator=tab --key=2 by.second < /dev/null
expect_clean
run --check -u --field-separator=tab --key=2 by.second < /dev/null
expect_status 1 "-u with equal keys"
run --check --field-separator=tab --key=1 by.second < /dev/null
expect_status 1 "out of order by the first field"

# --header: the first records go out first as they came, in no group and not counted; of later
# files as many records are left out; --check passes over them. From a pipe nothing after the
# header is lost.
printf 'word\tn\nkato\t3\nhundo\t1\n' > first.tsv
printf 'word\tn\nbirdo\t3\nkato\t1\n' > second.tsv
run --header -k --field-separator=tab --key=1 first.tsv second.tsv < /dev/null
expect_clean
expect_bytes out 'word\tn\n    1 birdo\t3\n    1 hundo\t1\n    2 kato\t3\n'
run_raw --header=2 < first.tsv > out
expect_bytes out 'word\tn\nkato\t3\nhundo\t1\n'
cat first.tsv | "$zumedo" --header > out
expect_bytes out 'word\tn\nhundo\t1\nkato\t3\n'
printf 'zzz\na\nb\n' > headed
run --check --header headed < /dev/null
expect_clean
run --header=0 headed < /dev/null
expect_bytes out 'a\nb\nzzz\n'
