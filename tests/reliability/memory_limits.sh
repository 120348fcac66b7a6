#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs under a lowered address-space limit (ulimit -v), which AddressSanitizer cannot start
# under. Input larger than memory ends with the out-of-memory message and status 1, nothing
# else written; a repeated line costs a merging run nothing but its count, so an endless
# repeated input runs in flat memory until the guard stops it.
. "$(dirname "$0")/common.sh"

# Far above what a run needs for itself, far below the inputs below.
limit_kb=120000
guard=60

# expect_out_of_memory MAX-LINES [HEADWORDS WORDS] : status 1, stdout exactly one line, the
# message with counts that can stand (entries <= lines kept <= lines of the input), or the
# given counts; nothing on standard error.
expect_out_of_memory() {
  [ "$status" -ne 124 ] || fail "$what: still running after ${guard}s under the limit"
  expect_status 1 "out of memory"
  expect_empty err
  head -n 1 out > first
  if ! cmp -s out first || ! grep -E -q '^Memoro mankas\. kapvortoj=[0-9]+ vortoj=[0-9]+$' out; then
    show out
    fail "$what: stdout is not exactly the out-of-memory message"
  fi
  read -r headwords words < <(sed -E 's/.*kapvortoj=([0-9]+) vortoj=([0-9]+)/\1 \2/' out)
  if [ $# -ge 3 ]; then
    [ "$headwords $words" = "$2 $3" ] ||
      fail "$what: the message shows kapvortoj=$headwords vortoj=$words, expected kapvortoj=$2 vortoj=$3"
  elif [ "$headwords" -gt "$words" ] || [ "$words" -gt "$1" ]; then
    fail "$what: kapvortoj=$headwords vortoj=$words cannot stand for an input of at most $1 lines"
  fi
}

# limited PRODUCER ARG... : the binary under the limit, its standard input from PRODUCER (a
# shell command) when it is not "-", else from the caller.
limited() {
  local producer=$1
  shift
  if [ "$producer" = - ]; then
    what="zumedo $* (ulimit -v $limit_kb)"
    (ulimit -v "$limit_kb" && exec timeout "$guard" "$zumedo" "$@" > out 2> err)
    status=$?
  else
    what="$producer | zumedo $* (ulimit -v $limit_kb)"
    (ulimit -v "$limit_kb" && eval "$producer" 2> /dev/null | timeout "$guard" "$zumedo" "$@" > out 2> err;
     exit "${PIPESTATUS[1]}")
    status=$?
  fi
}

# --- One endless or huge line: nothing was stored when memory ran out.
for args in "" "-k" "-a -i" "-f" "-u -d:"; do
  read -r -a arguments <<< "$args"
  limited - "${arguments[@]}" < /dev/zero
  expect_out_of_memory 0 0 0
done
truncate -s 1G zeros.1g
truncate -s 3G zeros.3g
limited - zeros.1g < /dev/null
expect_out_of_memory 0 0 0
limited - -v < zeros.3g
expect_out_of_memory 0 0 0

# --- Many lines: a large file (300 lines of 1 MB, holes but for the newlines) and a large
# piped input of short lines. With a budget larger than the limit, the run keeps every byte of
# them in memory and runs out of it.
: > holes
for i in $(seq 1 300); do
  printf 'x\n' | dd of=holes bs=1 seek=$((i * 1048576 - 2)) conv=notrunc status=none
done
limited - --buffer-size=1G holes < /dev/null
expect_out_of_memory 300
limited - -i --buffer-size=1G < holes
expect_out_of_memory 300
limited "yes abcdefghij | head -c 300000000" --buffer-size=1G
expect_out_of_memory 27272728
# In the default mode every line stored is an entry of its own.
{ [ "$headwords" -gt 0 ] && [ "$headwords" -eq "$words" ]; } ||
  fail "$what: kapvortoj=$headwords vortoj=$words, expected as many entries as lines stored"
limited "yes abcdefghij | head -c 300000000" -x -3 --buffer-size=1G
expect_out_of_memory 27272728
# Distinct lines cost a merging run their texts.
limited "seq 100000000" -k --buffer-size=1G
expect_out_of_memory 100000000
[ "$headwords" -gt 0 ] || fail "$what: kapvortoj=0, though every line read was a new entry"
limited "seq 100000000" -v -a --buffer-size=1G
expect_out_of_memory 100000000

# --- With the default budget, which fits in the limit, the same inputs are sorted through
# temporary files, as they are without the limit.
limited - holes < /dev/null
expect_clean
cmp -s out holes || fail "$what: the output is not the input's 300 equal lines"
limited - -i -k < holes
expect_clean
{ [ "$(wc -l < out)" -eq 1 ] && [ "$(head -c 6 out)" = "  300 " ]; } ||
  fail "$what: not one line with the count 300"
limited "yes abcdefghij | head -c 300000000"
expect_clean
{ [ "$(head -n 1 out)" = abc ] &&
    [ "$(tail -n +2 out | uniq -c | sed 's/^ *//')" = "27272727 abcdefghij" ]; } ||
  fail "$what: not the input's short last line, then its 27272727 equal lines"
limited "seq 3000000 | sed 's/^/linio /'" -k -a
expect_clean
seq 3000000 | sed 's/^/    1 linio /' | LC_ALL=C sort > expected
cmp -s out expected || fail "$what: not each of the three million lines once, with its count"

# --- The message that cannot be written keeps its status.
what="zumedo < /dev/zero > /dev/full (ulimit -v $limit_kb)"
(ulimit -v "$limit_kb" && exec timeout "$guard" "$zumedo" < /dev/zero > /dev/full 2> err)
status=$?
expect_status 1 "out of memory, and the message cannot be written"

# --- Flat memory in the merging modes: the guard stops them, memory does not.
for args in -k -u -v; do
  (ulimit -v "$limit_kb" && yes | timeout 5 "$zumedo" "$args" > "out$args" 2> "err$args";
   printf '%s\n' "${PIPESTATUS[1]}" > "status$args") &
done
wait
for args in -k -u -v; do
  what="yes | timeout 5 zumedo $args (ulimit -v $limit_kb)"
  status=$(cat "status$args")
  [ "$status" -eq 124 ] || { show "out$args"; fail "$what: status $status, expected 124 (stopped by timeout)"; }
  expect_empty "out$args" "nothing is written before the input ends"
  expect_empty "err$args"
done

# --- Ten million repeats of one line: one entry and its count.
# arguments | output
while IFS='|' read -r args expected; do
  read -r -a arguments <<< "$args"
  limited "yes abc | head -n 10000000" "${arguments[@]}"
  expect_clean
  expect_bytes out "$expected"
done <<'EOF'
-k|10000000 abc\n
-v|abc\n
-u -d:|abc\n
-i -k -a|10000000 abc\n
EOF
