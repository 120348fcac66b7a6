#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The last merge on threads keeps to what the run was given: no more threads than --parallel
# asks for in any phase, however many ranges of keys the merge cuts, and the memory of the
# budget however many lines compare equal.
. "$(dirname "$0")/common.sh"

need_tool python3
need_tool strace

# 1.5 million distinct lines in random order: past a 100 MB budget, so that the store spills
# and the last merge, of more than a million entries, runs on threads in many ranges.
python3 - <<'PY' > distinct
import random
r = random.Random(1)
print("".join("%x vorto\n" % r.getrandbits(48) for _ in range(1500000)), end="")
PY
"$zumedo" --parallel=1 distinct > expected < /dev/null || fail "zumedo --parallel=1 distinct: status $?"

# --parallel | the other options | how the input comes
while IFS='|' read -r threads options input; do
  what="zumedo --parallel=$threads --buffer-size=100M $options ($input)"
  read -r -a arguments <<< "$options"
  if [ "$input" = file ]; then
    strace -f -qq -o trace -e trace=clone,clone3 \
      "$zumedo" "--parallel=$threads" --buffer-size=100M "${arguments[@]}" distinct > out 2> err < /dev/null
  else
    strace -f -qq -o trace -e trace=clone,clone3 \
      "$zumedo" "--parallel=$threads" --buffer-size=100M "${arguments[@]}" > out 2> err < <(cat distinct)
  fi
  status=$?
  expect_status 0
  expect_empty err
  [ -n "$options" ] || cmp -s out expected || fail "$what: not the output of one thread"
  # Each thread but the first was started by a clone: the first lines of those calls.
  started=$(grep -c -E 'clone3?\(' trace)
  [ "$started" -lt "$threads" ] || fail "$what: $((started + 1)) threads"
done <<'ROWS'
2||file
3||file
3||pipe
3|-k|file
8||file
ROWS

# And within the budget, however many lines compare equal: 20 million lines equal up to their
# TAB (one range of keys, which never splits them), 230 MB under a budget of 100 MB.
python3 - <<'PY' > equal
import sys
out = sys.stdout.buffer
for i in range(200):
    out.write(b"".join(b"ab\t%d\n" % (i * 100000 + j) for j in range(100000)))
PY
for threads in 1 8; do
  what="zumedo --parallel=$threads --buffer-size=100M equal"
  peak=$(python3 - "$zumedo" "$threads" <<'PY'
import resource, subprocess, sys
with open("out", "wb") as out:
    subprocess.run([sys.argv[1], "--parallel=" + sys.argv[2], "--buffer-size=100M", "equal"],
                   stdin=subprocess.DEVNULL, stdout=out, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
  ) || fail "$what: status $?"
  cmp -s out equal || fail "$what: not the lines in input order"
  # Threads' buffers come on top of the budget, a small part of it.
  [ "$peak" -lt 160000 ] || fail "$what: $peak kB at the peak"
done
