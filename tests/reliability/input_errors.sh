#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Failures of the input: files that cannot be opened, input that cannot be read (a folder, a
# closed descriptor, an I/O error at the start or after some data), and many file operands
# under a low limit of open files. A failure writes its message and nothing sorted, and ends
# with the OS error number.
. "$(dirname "$0")/common.sh"

need_tool strace

stdin_message() { printf '\nNe eblas legi la norman enigon!\n'; }
read_message() { printf '\nNe eblas legi la dosieron "%s"!\n' "$1"; }
open_message() { printf '\nNe eblas malfermi la dosieron "%s"!\n' "$1"; }

printf 'b\na\n' > small
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "w%07d\n", (i * 7919) % 300000 }' > big
# Lines that repeat near each other: a merging run groups them as they come.
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "w%07d\n", (i * 7919) % 1000 }' > repeats
mkdir folder

# --- Input that opens but cannot be read. stdin | arguments | status | message | case
while IFS='|' read -r input args expected message why; do
  read -r -a arguments <<< "$args"
  if [ "$input" = closed ]; then run "${arguments[@]}" <&-; else run "${arguments[@]}" < "$input"; fi
  expect_status "$expected" "$why"
  expect_bytes out "$message"
  expect_empty err
done <<'EOF'
folder||21|\nNe eblas legi la norman enigon!\n|a folder as standard input (EISDIR)
folder|-k|21|\nNe eblas legi la norman enigon!\n|a folder as standard input, counted
/dev/null|folder|21|\nNe eblas legi la dosieron "folder"!\n|a folder as the file
/dev/null|-v folder|21|\nNe eblas legi la dosieron "folder"!\n|a folder as the file, merged
closed||9|\nNe eblas legi la norman enigon!\n|standard input closed (EBADF)
closed|-u -d:|9|\nNe eblas legi la norman enigon!\n|standard input closed, merged
EOF

# --- Files that cannot be opened: the message names the argument unchanged.
long_name=$(printf '%0300d' 0)
ln -s loop.b loop.a
ln -s loop.a loop.b
# arguments | the name in the message | status | case
while IFS='|' read -r args name expected why; do
  read -r -a arguments <<< "$args"
  run "${arguments[@]}" < small
  expect_status "$expected" "$why"
  open_message "$name" > message
  expect_same out message
  expect_empty err
done <<EOF
missing|missing|2|a missing file (ENOENT)
$long_name|$long_name|36|a name of 300 bytes (ENAMETOOLONG)
loop.a|loop.a|40|a symbolic link loop (ELOOP)
small/inner|small/inner|20|a file used as a folder (ENOTDIR)
missing small|missing|2|an earlier file must open too
small missing|missing|2|a later file that is missing
-k missing -a|missing|2|between options
EOF
for name in '100%s%n%d' 'a b' $'tab\there'; do
  run "$name" < small
  expect_status 2 "a missing file whose name holds % or spaces"
  open_message "$name" > message
  expect_same out message
done
if [ "$(id -u)" != 0 ]; then
  printf 'secret\n' > locked
  chmod 000 locked
  run locked < small
  expect_status 13 "a file without read permission (EACCES)"
  open_message locked > message
  expect_same out message
fi

# --- Many operands: every file is read, in order; all of them are open at once, so a limit on
# open files that they pass ends the run at the first that does not open, before anything is
# written.
operands=()
for i in $(seq 1 60); do
  printf 'z%d\nline %d\ny%d\n' "$i" "$i" "$i" > "part$i"
  operands+=("part$i")
done
run -a "${operands[@]}" < small
expect_clean
cat "${operands[@]}" | LC_ALL=C sort > sorted.parts
expect_same out sorted.parts "all 60 files sorted"
(ulimit -n 12 && run "${operands[@]}" < small && printf '%s\n' "$status" > status.ulimit)
status=$(cat status.ulimit 2> /dev/null || echo none)
what="zumedo part1 ... part60 under ulimit -n 12"
expect_status 24 "EMFILE"
grep -a -q -x -E 'Ne eblas malfermi la dosieron "part[0-9]+"!' out ||
  { show out; fail "$what: no open message naming one of the files"; }
[ "$(line_count out)" = 2 ] || { show out; fail "$what: more than the message was written"; }

# --- I/O errors injected into reads of the input.
# The writer of a named pipe, stopped by the guard if the reader never comes.
feed_fifo() {
  rm -f pipe
  mkfifo pipe
  timeout 60 sh -c 'cat big > pipe' > /dev/null 2>&1 &
  feeder=$!
}
# where the input comes from | arguments | failing read | data read before it | case
#   file: the file "big" named; repeats: the file "repeats" named; stdin: "big" redirected;
#   fifo / fifo-stdin: a named pipe fed with "big", named or redirected
while IFS='|' read -r source args when before why; do
  path=big
  operand=big
  case $source in
    stdin) operand= ;;
    repeats) path=repeats; operand=repeats ;;
    fifo) feed_fifo; path=pipe; operand=pipe ;;
    fifo-stdin) feed_fifo; path=pipe; operand= ;;
  esac
  if [ -n "$operand" ]; then read_message "$operand"; else stdin_message; fi > message
  what="zumedo $args ${operand:-< $path} (read $when of $path fails)"
  input=/dev/null
  [ -z "$operand" ] && input=$path
  read -r -a arguments <<< "$args"
  traced -o trace.log -P "$path" -e trace=read -e inject=read:error=EIO:when="$when" \
    "$zumedo" "${arguments[@]}" ${operand:+"$operand"} < "$input" > out 2> err.all
  status=$?
  [ "${source#fifo}" != "$source" ] && wait "$feeder"
  grep -v '^strace: ' err.all > err
  grep -q 'read(.*= -1 EIO .*(INJECTED)' trace.log || {
    cat trace.log >&2
    fail "$what: no read of the input failed"
  }
  if [ -z "$operand" ] && ! grep -q '^read(0, .*(INJECTED)' trace.log; then
    cat trace.log >&2
    fail "$what: the failed read was not one of standard input"
  fi
  read_before=$(awk '/\(INJECTED\)/ { exit } /^read\(/ { n += $NF } END { printf "%d", n }' trace.log)
  if { [ "$before" = none ] && [ "$read_before" -ne 0 ]; } ||
     { [ "$before" = some ] && [ "$read_before" -eq 0 ]; }; then
    cat trace.log >&2
    fail "$what: $read_before bytes were read before the failure, expected $before"
  fi
  expect_status 5 "$why"
  expect_same out message
  expect_empty err
done <<'EOF'
file|--parallel=1|1|none|the first read of a named file
file|--parallel=1|2|some|after the whole file, before its end was seen
file|-k --parallel=1|2|some|after the first block, in the middle of the file
file|-v -i --parallel=1|4|some|a later block of a merging run
repeats|-k --parallel=2|1|none|the first read of a file grouped on threads
repeats|-u --parallel=2|2|some|after a round of a file grouped on threads
stdin|--parallel=1|1|none|the first read of standard input
stdin|-k --parallel=1|3|some|standard input, in the middle
fifo||2|some|a named pipe, after its first chunk
fifo-stdin||2|some|a pipe as standard input, after its first chunk
fifo-stdin|-u|5|some|a pipe as standard input, merging
EOF

# A regular file read on threads: one of the threads' reads of their shares fails, or the
# read after them that looks for what the file grew by; in the default mode, and in a merging
# mode whose lines are distinct, where the file's start is looked at first (a failure there
# only leaves the choice to the store). strace counts each thread's calls apart, and either
# thread may read both shares: the first call of each thread fails, or, after the look at the
# start, every later one. Under a budget too small to read it whole, the file is read in
# rounds, a piece a thread: the first read of a piece fails, or the second. Nothing sorted is
# written.
read_message big > message
for case in "pread64|1|" "read|1|" "pread64|2+|-k" "read|1|-k" "pread64|1|--buffer-size=8M" \
  "pread64|2|--buffer-size=8M"; do
  IFS='|' read -r inject when mode <<< "$case"
  what="zumedo $mode --parallel=2 big ($inject $when of big fails)"
  traced -f -o trace.log -P big -e trace=read,pread64 -e inject="$inject:error=EIO:when=$when" \
    "$zumedo" ${mode:+"$mode"} --parallel=2 big < /dev/null > out 2> err.all
  status=$?
  grep -v '^strace: ' err.all > err
  # With threads, strace may show a call in two parts, the second "<... pread64 resumed>".
  grep -q "${inject}[( ].*= -1 EIO .*(INJECTED)" trace.log || {
    cat trace.log >&2
    fail "$what: no $inject of the input failed"
  }
  expect_status 5 "a failed read on threads"
  expect_same out message
  expect_empty err
done
