#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Long lines: a line of 4 GiB and more is sorted and written whole, and a long line costs a
# run no more than twice its size besides a fixed margin, in every notation and mode. Peak
# memory is the maximum resident size of the run, as getrusage reports it.
. "$(dirname "$0")/common.sh"

python=$(command -v python3) || fail "python3 is missing (Debian: python3)"

# peak_kb ARG... : runs the binary with the caller's standard input and output and writes its
# peak resident memory in KB to the file peak, its exit status to $status.
peak_kb() {
  what="zumedo $*"
  "$python" -c '
import resource, subprocess, sys
status = subprocess.run(sys.argv[1:]).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=open("peak", "w"))
sys.exit(status)' "$zumedo" "$@"
  status=$?
}

# --- A line of 4 GiB and one byte, from a sparse file, after a short line: sorted, and
# written whole (compared as it streams, nothing of it on disk).
printf 'b\n' > big
printf 'a' >> big
truncate -s +4294967296 big
printf '\n' >> big
sorted_big() { tail -c +3 big; printf 'b\n'; }
reversed_big() { printf 'b\n'; tail -c +3 big; }
# arguments | the expected output
while IFS='|' read -r args expected; do
  what="zumedo $args big (a line of 4 GiB)"
  read -r -a arguments <<< "$args"
  "$zumedo" "${arguments[@]}" big < /dev/null 2> err | cmp -s - <("$expected")
  statuses=("${PIPESTATUS[@]}")
  status=${statuses[0]}
  expect_clean
  [ "${statuses[1]}" -eq 0 ] || fail "$what: the output is not the sorted lines"
done <<'CASES'
|sorted_big
-i|reversed_big
CASES
rm -f big

# --- A line of 64 MiB, an ASCII word with a supersigned letter every 64 bytes, in the
# notation of each run, and a short line; named as a file and through a pipe.
margin_kb=40000
# make_line BYTES : the long line, with BYTES (printf) for the supersigned letter, in `long`.
make_line() {
  printf 'abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghi%b' "$1" > unit
  for _ in $(seq 20); do cat unit unit > unit2 && mv unit2 unit; done  # 62 MiB
  mv unit long
  printf '\nzz\n' >> long
}
# mode | the bytes of c with a circumflex
while IFS='|' read -r mode letter; do
  make_line "$letter"
  line_kb=$(($(wc -c < long) / 1024))
  limit=$((2 * line_kb + margin_kb))
  for args in "$mode" "$mode -k" "$mode -v -i" "$mode -5" "$mode -u -d:"; do
    read -r -a arguments <<< "$args"
    peak_kb "${arguments[@]}" long < /dev/null > out 2> err
    expect_clean
    [ "$(wc -l < out)" -eq 2 ] || fail "$what long: $(wc -l < out) lines written, expected 2"
    [ "$(cat peak)" -le "$limit" ] || fail "$what long: peak memory $(cat peak) KB, above $limit KB"
    peak_kb "${arguments[@]}" < long > out 2> err
    expect_clean
    [ "$(cat peak)" -le "$limit" ] ||
      fail "$what < long: peak memory $(cat peak) KB, above $limit KB"
  done
done <<'CASES'
-s|c^
-x|cx
-e|\304\211
-f|\324
-l|\346
CASES

# --- Long runs of combining marks cost time in proportion to their length, whatever their
# classes: put in canonical order, and scanned for contractions that marks begin (U+0F71).
# Three such lines compare equal up to their last character, so that the sort compares their
# full keys. Each run takes far less than a second; a limit of 20 s of processor time on one
# that took 100 s and more when either step went over the run again for every mark.
# python expression of a line, without its last character
while IFS='|' read -r line; do
  "$python" -c "
import sys
line = $line
sys.stdout.write(''.join(line + end + '\n' for end in 'cba'))" > marks
  what="zumedo -e (three lines of $line), at most 20 s of processor time"
  (ulimit -t 20 && exec "$zumedo" -e marks > out 2> err < /dev/null)
  status=$?
  expect_clean
  expect_permutation out marks
done <<'CASES'
'a' + '\u0301\u0323\u0327\u0334' * 160000
'a' + '\u0f71' * 320000
'a' + '\u0f71\u0f72' * 160000
CASES

# --- Long lines beyond ASCII that share their start cost about what ASCII ones do: 5,000 lines
# of 8 KB of Cyrillic with one start, 40 MB, take about a second of processor time; 20 s when
# each comparison decomposed both lines whole.
"$python" -c "
import random, sys
r = random.Random(3)
letters = [chr(c) for c in range(0x430, 0x450)]
start = ''.join(r.choice(letters) for _ in range(4000))
sys.stdout.write(''.join(start + ''.join(r.choice(letters) for _ in range(20)) + '\n'
                         for _ in range(5000)))" > cyrillic
what="zumedo -e --parallel=1 (5,000 lines of Cyrillic with one start), at most 8 s of processor time"
(ulimit -t 8 && exec "$zumedo" -e --parallel=1 cyrillic > out 2> err < /dev/null)
status=$?
expect_clean
expect_permutation out cyrillic
