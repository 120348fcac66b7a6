#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --output=FILE: the sorted lines go to FILE, which may be the input; it is replaced only once
# everything is written, keeps its permission bits (and a symbolic link to it stays a link),
# and is left byte for byte as it was when the run fails: a read failure, a write failure, an
# output that cannot be created. FIFOs and devices are written directly.
. "$(dirname "$0")/common.sh"
need_tool strace

printf 'zorgi\n\304\211u\ncikonio\n' > words
expected=$(printf 'cikonio\n\304\211u\nzorgi\n')

# expect_only FILE... : the working folder holds exactly these files (no new file left).
expect_only() {
  local left
  left=$(ls -A | grep -v -x -e out -e err -e trace.log -e err.all -e expected.bytes | sort | tr '\n' ' ')
  [ "$left" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ] ||
    fail "$what: the folder holds $left, expected $*"
}

# --- In place, with the permission bits kept.
cp words list
chmod 640 list
run -e --output=list list < /dev/null
expect_clean
expect_empty out
expect_bytes list '%s\n' "$expected"
[ "$(stat -c %a list)" = 640 ] || fail "$what: list has mode $(stat -c %a list), expected 640"
expect_only list words

# --- A new file gets the mode a new file gets; a link stays a link to the replaced file.
(umask 027 && "$zumedo" -e --output=new words < /dev/null)
[ "$(stat -c %a new)" = 640 ] || fail "a new output has mode $(stat -c %a new), expected 640"
cp words target
ln -s target link
run -e --output=link link < /dev/null
expect_clean
[ -L link ] || fail "$what: the link was replaced by a file"
expect_bytes target '%s\n' "$expected"
rm -f new target link

# --- A failure leaves the output as it was and removes the new file.
cp words list
# A write to the new file fails: ENOSPC.
what="zumedo -e --output=list list (the write fails)"
traced -f -o trace.log -e trace=write -e inject=write:error=ENOSPC:when=1 \
  "$zumedo" -e --output=list list < /dev/null > out 2> err.all
status=$?
grep -v '^strace: ' err.all > err
expect_status 28 "ENOSPC"
expect_bytes err '\nNe eblas skribi la eligon!\n'
cmp -s list words || fail "$what: the file changed"
expect_only list words
# The rename at the end fails: EIO.
what="zumedo -e --output=list list (the rename fails)"
traced -f -o trace.log -e trace=rename -e inject=rename:error=EIO \
  "$zumedo" -e --output=list list < /dev/null > out 2> err.all
status=$?
expect_status 5 "EIO"
cmp -s list words || fail "$what: the file changed"
expect_only list words
# A read of the input fails: EIO on its first read.
what="zumedo -e --output=list list (the read fails)"
traced -o trace.log -P "$PWD/list" -e trace=read -e inject=read:error=EIO:when=1 \
  "$zumedo" -e --output=list -- "$PWD/list" < /dev/null > out 2> err.all
status=$?
expect_status 5 "EIO"
cmp -s list words || fail "$what: the file changed"
expect_only list words

# --- Outputs that cannot be created: the message names the output, the status is the error.
# output | status
while IFS='|' read -r output expected_status; do
  run -e "--output=$output" words < /dev/null
  expect_status "$expected_status"
  expect_bytes out '\nNe eblas krei la dosieron "%s"!\n' "$output"
  expect_empty err
done <<'CASES'
missing/out.txt|2
words/out.txt|20
CASES
expect_only list words

# --- Not a regular file: written directly.
run -e --output=/dev/null words < /dev/null
expect_clean
mkfifo fifo
cat fifo > from.fifo &
reader=$!
run -e --output=fifo words < /dev/null
wait "$reader"
expect_clean
expect_bytes from.fifo '%s\n' "$expected"
rm -f fifo from.fifo
run -e --output=/dev/stdout words < /dev/null
expect_clean
expect_bytes out '%s\n' "$expected"
