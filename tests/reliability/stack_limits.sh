#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A million lines that arrive sorted or reverse-sorted, the worst case of an unbalanced search
# tree or a naive quicksort, run under a stack of 256 KB, and keys made to drive the radix sort
# deep, under 64 KB: no recursion may grow with the input.
. "$(dirname "$0")/common.sh"

# Distinct six-letter words in rising order; for words of one length in lower case, letter
# order and byte order agree.
seq -w 0 999999 | tr 0-9 a-j > sorted
tac sorted > reversed
sed 's/^/    1 /' sorted > sorted.counted
# Each word twice in a row.
sed p sorted > doubled
sort -k1.3,1 -k1,1 sorted > by.column

# arguments | input | expected output
while IFS='|' read -r args input expected; do
  what="zumedo $args < $input (ulimit -s 256)"
  read -r -a arguments <<< "$args"
  (ulimit -s 256 && exec "$zumedo" "${arguments[@]}" < "$input" > out 2> err)
  status=$?
  expect_clean
  expect_same out "$expected"
done <<'EOF'
|sorted|sorted
|reversed|sorted
-i|sorted|reversed
-a -i|reversed|reversed
-k|sorted|sorted.counted
-v -i|doubled|reversed
-3|reversed|by.column
EOF

# Keys made to split in two at every level of the radix sort, 2^18 lines of a's and b's, also
# behind a common prefix of 16 and 48 letters, where they split again inside the runs of equal
# key chunks: 64 KB of stack suffice.
for prefix in "" abcdefghijklmnop abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv; do
  awk -v prefix="$prefix" 'BEGIN {
    n = 262144
    for (k = 0; k < n; k++) {
      i = (k * 40503) % n
      s = ""
      for (b = 17; b >= 0; b--) s = s ((int(i / 2 ^ b) % 2) ? "b" : "a")
      print prefix s
    }
  }' > ./split
  LC_ALL=C sort split > split.sorted
  for args in "" "-i" "-a"; do
    what="zumedo $args < split (prefix of ${#prefix} letters, ulimit -s 64)"
    read -r -a arguments <<< "$args"
    (ulimit -s 64 && exec "$zumedo" "${arguments[@]}" < ./split > out 2> err)
    status=$?
    expect_clean
    if [ "$args" = -i ]; then tac split.sorted > expected; else cp split.sorted expected; fi
    expect_same out expected
  done
done
