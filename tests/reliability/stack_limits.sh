#!/usr/bin/env bash
# A million lines that arrive sorted or reverse-sorted, the worst case of an unbalanced search
# tree or a naive quicksort, run under a stack of 256 KB: no recursion may grow with the input.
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
  # shellcheck disable=SC2086
  (ulimit -s 256 && exec "$zumedo" $args < "$input" > out 2> err)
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
