#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Input larger than the memory budget goes to sorted runs in temporary files: the output is the
# one of a sort in memory; a folder that cannot take the runs ends the run with a message, a
# non-zero status and no output claimed as complete; and no temporary file is left behind,
# after a failure or a signal either.
. "$(dirname "$0")/common.sh"

# Words in caret form with supersigned letters, repeats and capitals, one a line.
awk 'BEGIN {
  srand(11)
  split("c^ g^ h^ j^ s^ u^ a b c e g i k l m n o r s t u v z C^ S^ E", piece, " ")
  for (i = 0; i < 150000; i++) {
    word = ""
    n = 1 + int(rand() * 10)
    for (k = 0; k < n; k++) word = word piece[1 + int(rand() * 26)]
    if (rand() < 0.2) word = word " " i % 97
    print word
  }
}' > words
mkdir runs

# --- The option's values: a number of bytes, or of K, M or G (powers of 1024). Anything else
# is a mistake: the help text and status 2.
for value in 0 "" K 12X 1.5M -1M 1KB 18446744073709551616 17179869184G " 1M"; do
  run "--buffer-size=$value" < words
  expect_status 2 "--buffer-size=$value"
  grep -q '^ Uzado: Zumedo' out || fail "$what: no help text"
done
for option in --buffer-size --temporary-directory --temporary-directory=; do
  run "$option" < words
  expect_status 2
done

# --- Every budget, runs or none, gives the output of the run in memory.
for args in "" "-k" "-u -d" "-i -v" "-3"; do
  read -r -a arguments <<< "$args"
  run "${arguments[@]}" < words
  expect_clean
  mv out expected
  for size in 64K 300K 1M 100000 1G; do
    run "${arguments[@]}" "--buffer-size=$size" --temporary-directory=runs < words
    expect_clean
    expect_same out expected "--buffer-size=$size"
  done
done
[ -z "$(entries runs)" ] || fail "temporary files left in the folder: $(entries runs)"

# Far more runs than files may be open: they are merged as they come.
run -k < words
mv out expected
what="zumedo -k --buffer-size=16K (ulimit -n 24)"
(ulimit -n 24 && exec "$zumedo" -k --buffer-size=16K --temporary-directory=runs < words > out 2> err)
status=$?
expect_clean
expect_same out expected

# The folder comes from TMPDIR when the option does not give it.
mkdir from-env
TMPDIR=$PWD/nothing-here run --buffer-size=64K < words
expect_status 2 "ENOENT: TMPDIR names a missing folder"
grep -q "nothing-here" err || fail "$what: the message does not name TMPDIR's folder"
TMPDIR=$PWD/from-env run --buffer-size=64K < words
expect_clean

# --- A temporary file that cannot be made or written: the message on standard error, the
# OS error as status, nothing on standard output, an output file neither made nor changed.
expect_temporary_failure() {  # STATUS VERB FOLDER
  expect_status "$1"
  expect_empty out "no output is claimed"
  expect_bytes err '\nNe eblas %s provizoran dosieron en "%s"!\n' "$2" "$3"
}
run --buffer-size=64K --temporary-directory=missing < words
expect_temporary_failure 2 krei missing
printf 'kept\n' > sorted
run --buffer-size=64K --temporary-directory=missing --output=sorted < words
expect_temporary_failure 2 krei missing
expect_bytes sorted 'kept\n'

# A file size limit makes every write past it fail (EFBIG, 27), as a full disk would.
what="zumedo --buffer-size=64K (ulimit -f 16)"
(trap '' XFSZ; ulimit -f 16; exec "$zumedo" --buffer-size=64K --temporary-directory=runs \
   --output=sorted < words > out 2> err)
status=$?
expect_temporary_failure 27 skribi runs
expect_bytes sorted 'kept\n'
[ -z "$(entries runs)" ] || fail "$what: temporary files left in the folder: $(entries runs)"
if entries . | grep -q '^\.zumedo-'; then fail "$what: a new output file left behind"; fi

# A full file system, where one can be mounted: ENOSPC (28).
mkdir small
if mount -t tmpfs -o size=128k tmpfs small 2> /dev/null; then
  run --buffer-size=64K --temporary-directory=small < words
  leftover=$(entries small)
  umount small
  expect_temporary_failure 28 skribi small
  [ -z "$leftover" ] || fail "$what: temporary files left on the full file system: $leftover"
else
  printf '%s: no tmpfs can be mounted here; the full file system is not tried\n' "$script" >&2
fi

# holds_deleted_run PID : the process has a file of the folder runs open that has no name.
holds_deleted_run() {
  local fd
  for fd in "/proc/$1/fd/"*; do
    case $(readlink "$fd" 2> /dev/null) in "$PWD/runs/zumedo-"*" (deleted)") return 0 ;; esac
  done
  return 1
}

# --- A signal while runs are on disk: the process ends by the signal, and neither a run nor
# the new output file is left.
for signal in INT TERM HUP; do
  mkfifo input
  { cat words words words; exec sleep 60; } > input &
  producer=$!
  env --default-signal="$signal" "$zumedo" --buffer-size=64K --temporary-directory=runs \
    --output=signalled < input > out 2> err &
  sorter=$!
  # Wait until the sorter holds a run: an open file of the folder, without a name.
  for _ in $(seq 1 200); do
    holds_deleted_run "$sorter" && break
    sleep 0.05
  done
  holds_deleted_run "$sorter" ||
    fail "SIG$signal: the sorter never held a run"
  kill -s "$signal" "$sorter"
  wait "$sorter"
  status=$?
  kill "$producer" 2> /dev/null
  wait "$producer" 2> /dev/null
  rm input
  what="zumedo --output=signalled, SIG$signal"
  expect_status $((128 + $(kill -l "$signal"))) "ended by the signal"
  [ ! -e signalled ] || fail "$what: the output file was made"
  [ -z "$(entries runs)" ] || fail "$what: temporary files left in the folder: $(entries runs)"
  if entries . | grep -q '^\.zumedo-'; then fail "$what: the new output file was left behind"; fi
done

# --- Lines that share a long start: more than 65,536 of them agree in the first sixteen bytes
# of their keys, a tie run that the sort splits by the next bytes. Through runs on disk the
# output is that in memory, and in order, on one thread and on several.
{ seq 200000 | sed 's/^/aaaaaaaaaaaaaaa/'; seq 70000 | sed 's/^/aaaaaaaaaaaaaaaa/'; } > shared
run --parallel=1 shared < /dev/null
expect_clean
mv out shared.in-memory
for threads in 1 4; do
  run "--parallel=$threads" --buffer-size=10M shared < /dev/null
  expect_clean
  expect_same out shared.in-memory "runs on disk give the output in memory"
  mv out shared.sorted
  run --check shared.sorted < /dev/null
  expect_clean "the output is in order"
done
exit 0
