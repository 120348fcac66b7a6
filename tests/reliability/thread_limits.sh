#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Under a limit on the address space or the data, and under a small --buffer-size, a run
# gives the output of one thread whatever --parallel asks for: the threads it takes must fit
# beside the budget. (AddressSanitizer cannot start under such limits.)
. "$(dirname "$0")/common.sh"

seq 3000000 | sed 's/$/ vorto/' > file
"$zumedo" --parallel=1 file > expected < /dev/null || fail "zumedo --parallel=1 file: status $?"
LC_ALL=C sort expected | cmp -s - <(LC_ALL=C sort file) ||
  fail "zumedo --parallel=1 file: not the lines of the file"

# kind of limit | limit in KiB | --parallel | how the input comes
while IFS='|' read -r kind limit threads input; do
  for extra in "" "--buffer-size=8M"; do
    what="zumedo --parallel=$threads $extra ($input, ulimit -$kind $limit)"
    if [ "$input" = file ]; then
      (ulimit "-$kind" "$limit" && exec "$zumedo" "--parallel=$threads" $extra file > out 2> err < /dev/null)
    else
      (ulimit "-$kind" "$limit" && exec "$zumedo" "--parallel=$threads" $extra > out 2> err < <(cat file))
    fi
    status=$?
    expect_status 0 "the run fits in the limit on one thread"
    expect_empty err
    cmp -s out expected || fail "$what: not the output of one thread"
  done
done <<'ROWS'
v|30000|1|file
v|30000|2|file
v|30000|8|file
v|60000|8|file
v|100000|8|file
v|100000|256|file
v|200000|256|file
v|100000|8|pipe
v|100000|256|pipe
d|30000|8|file
d|60000|256|file
d|60000|256|pipe
ROWS
