#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Failures of standard output: a full disk, a closed descriptor, a reader that goes away, an
# I/O error in the middle of the output, and one reported when standard output is closed. Each ends the run with the OS error number and one
# message on standard error; a vanished reader ends it by SIGPIPE, silently.
. "$(dirname "$0")/common.sh"

need_tool strace

write_message='\nNe eblas skribi la eligon!\n'

# 300000 distinct lines in shuffled order: several output buffers long. Letter order and byte
# order agree on them, so sort gives the expected output.
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "w%07d\n", (i * 7919) % 300000 }' > big
sort big > big.sorted
printf 'b\na\n' > small
# Lines longer than the output buffer, written past it.
awk 'BEGIN { for (i = 3; i > 0; i--) { s = sprintf("%c", 96 + i); while (length(s) < 300000) s = s s; print s } }' > long
sort long > long.sorted
mkdir folder

# --- Disk full: status 28 (ENOSPC), the message exactly once on standard error.
# stdin | arguments | case
while IFS='|' read -r input args why; do
  read -r -a arguments <<< "$args"
  run_raw "${arguments[@]}" < "$input" > /dev/full
  expect_status 28 "$why"
  expect_bytes err "$write_message"
done <<'EOF'
small||two short lines, written at the end
big||many lines, the buffer fills often
long||lines longer than the output buffer
big|-k|counted output
big|-x -i|x-convention, reverse
/dev/null|-?|the help text
/dev/null|-q|the help text after an unknown option
/dev/null|small|a named file
EOF

# --- Standard output closed: status 9 (EBADF) and the message.
while IFS='|' read -r input args why; do
  read -r -a arguments <<< "$args"
  run_raw "${arguments[@]}" < "$input" >&-
  expect_status 9 "$why"
  expect_bytes err "$write_message"
done <<'EOF'
small||standard input
/dev/null|small|a named file, opened on the free descriptor 1
/dev/null|-h|the help text
EOF

# --- Nothing to write: a closed standard output is no failure.
printf '\n\r\n\n' > blanks
for input in /dev/null blanks; do
  run_raw < "$input" >&-
  expect_clean "nothing to write from $input"
done

# --- A failure whose own message cannot be written keeps its status.
# stdin | arguments | status | case
while IFS='|' read -r input args expected why; do
  read -r -a arguments <<< "$args"
  run_raw "${arguments[@]}" < "$input" > /dev/full
  expect_status "$expected" "$why, output to a full disk"
  run_raw "${arguments[@]}" < "$input" >&-
  expect_status "$expected" "$why, output closed"
done <<'EOF'
/dev/null|missing|2|a missing file
/dev/null|folder|21|a folder as the file
folder||21|a folder as standard input
EOF

# --- The reader goes away: SIGPIPE at its default ends the run, with nothing on stderr.
for args in "" "-k" "-x" "-a -i" "-v"; do
  what="zumedo $args | head -n1"
  read -r -a arguments <<< "$args"
  env --default-signal=PIPE "$zumedo" "${arguments[@]}" big < /dev/null 2> err | head -n1 > first
  statuses=("${PIPESTATUS[@]}")
  [ "${statuses[0]}" -eq 141 ] ||
    fail "$what: status ${statuses[0]}, expected 141 (killed by SIGPIPE)"
  expect_empty err "a vanished reader is no error to report"
  [ "$(line_count first)" = 1 ] || fail "$what: the reader got no line"
done

# --- An I/O error injected into a write: status 5 (EIO), one message, no write after it.
# Only the writes to the output file count and fail, so the sanitizers' own writes (their
# runtime writes to a pipe of its own when a thread starts) do not. On threads the pieces of
# output are written in order by the calling thread.
# file | arguments | failing write | case
while IFS='|' read -r input args when why; do
  what="zumedo $args $input (write $when fails)"
  read -r -a arguments <<< "$args"
  traced -f -o trace.log -P "$PWD/out" -e trace=write -e inject=write:error=EIO:when="$when" \
    "$zumedo" "${arguments[@]}" "$input" < /dev/null > out 2> err.all
  status=$?
  grep -v '^strace: ' err.all > err
  # With threads, strace may show a call in two parts, the second "<... write resumed>".
  grep -q 'write[( ].*= -1 EIO .*(INJECTED)' trace.log || {
    cut -c 1-120 trace.log >&2
    fail "$what: no write to standard output failed; the output was not larger than one write?"
  }
  expect_status 5 "$why"
  expect_bytes err "$write_message"
  if awk '/\(INJECTED\)/ { failed = 1; next } failed && /write\(1,/ { found = 1 } END { exit !found }' trace.log; then
    cut -c 1-120 trace.log >&2
    fail "$what: standard output was written again after the failed write"
  fi
  size=$(wc -c < out)
  if [ "$when" -eq 1 ]; then
    expect_empty out "the first write failed"
  elif [ "$size" -eq 0 ] || ! cmp -s -n "$size" out "$input.sorted"; then
    show out
    fail "$what: what was written before the failure is not the start of the sorted output"
  fi
done <<'EOF'
big|--parallel=1|2|the second buffer fails
big|--parallel=1|1|the first buffer fails
big|--parallel=1|3|a later buffer fails
long|--parallel=1|2|lines longer than the buffer
big|--parallel=2|1|the first piece written on threads fails
big|--parallel=2|2|the second piece written on threads fails
big|--parallel=2|3|the last piece written on threads fails
EOF

# --- Closing standard output fails (as some file systems report a failed write only then):
# status 5 (EIO) and the message, as for a failed write.
for args in "" "-k" "-x -i"; do
  what="zumedo $args small (closing standard output fails)"
  read -r -a arguments <<< "$args"
  traced -f -o trace.log -P "$PWD/out" -e trace=close -e inject=close:error=EIO \
    "$zumedo" "${arguments[@]}" small < /dev/null > out 2> err.all
  status=$?
  grep -v '^strace: ' err.all > err
  grep -q 'close(1) .*(INJECTED)' trace.log ||
    { cat trace.log >&2; fail "$what: no close of standard output failed"; }
  expect_status 5 "the close fails"
  expect_bytes err "$write_message"
done
