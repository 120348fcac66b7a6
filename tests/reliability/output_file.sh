#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --output=FILE: the sorted lines go to FILE, which may be the input; it is replaced only once
# everything is written and synced, keeps its owner, group, permission bits, extended
# attributes and ACLs (and a symbolic link to it stays a link, dangling or not), and is left
# byte for byte as it was when the run fails: a read failure of any input, a write or sync
# failure, an output that cannot be created, a signal. FIFOs and devices are written directly,
# and standard output named as FILE is written as standard output. Rows that need root,
# unshare or a tool that is missing print a note and are skipped.
. "$(dirname "$0")/common.sh"
need_tool strace

printf 'zorgi\n\304\211u\ncikonio\n' > words
expected=$(printf 'cikonio\n\304\211u\nzorgi\n')

# expect_only FILE... : the working folder holds exactly these files (no new file left).
expect_only() {
  local left
  left=$(entries . | grep -v -x -e out -e err -e trace.log -e err.all -e expected.bytes | sort | tr '\n' ' ')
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

# skip WHAT... : a row that cannot run here, with a note saying so.
skip() { printf '%s: skipped: %s\n' "$script" "$*"; }

# --- Several inputs: one that does not open or cannot be read ends the run before anything is
# written, to standard output or to the output file, which stays as it was.
word_lines 3 100000 words > first
mkdir folder
# output | operands | status | message
while IFS='|' read -r output operands expected_status message; do
  read -r -a names <<< "$operands"
  cp words list
  run -e ${output:+"$output"} -- "${names[@]}" < /dev/null
  expect_status "$expected_status"
  expect_bytes out "$message\n"
  cmp -s list words || fail "$what: list changed"
  expect_only list words first folder
done <<'CASES'
--output=list|first missing|2|\nNe eblas malfermi la dosieron "missing"!
|first missing|2|\nNe eblas malfermi la dosieron "missing"!
--output=list|first folder|21|\nNe eblas legi la dosieron "folder"!
|first folder|21|\nNe eblas legi la dosieron "folder"!
|first words folder|21|\nNe eblas legi la dosieron "folder"!
|folder first|21|\nNe eblas legi la dosieron "folder"!
CASES
# A read of the second file fails after the first was read; one of a few MB so that the run
# is still reading the first when it fails.
word_lines 5 400000 words > big
for output in --output=list ''; do
  cp words list
  what="zumedo -e $output big words (the read of words fails)"
  traced -f -o trace.log -P "$PWD/words" -e trace=splice,read -e inject=splice,read:error=EIO:when=1 \
    "$zumedo" -e ${output:+"$output"} -- "$PWD/big" "$PWD/words" < /dev/null > out 2> err.all
  status=$?
  expect_status 5 "EIO"
  expect_bytes out '\nNe eblas legi la dosieron "%s"!\n' "$PWD/words"
  cmp -s list words || fail "$what: list changed"
  expect_only list words first folder big
done
rm -rf first folder big

# --- The owner and group stay, and with them a set-user-ID bit.
if [ "$(id -u)" != 0 ] || ! getent passwd nobody > /dev/null || ! getent group nogroup > /dev/null; then
  skip "the owner and group of the replaced file: needs root and the user nobody, group nogroup"
else
  cp words list
  chown nobody:nogroup list
  chmod 4755 list
  run -e --output=list ./list < /dev/null
  expect_clean
  expect_bytes list '%s\n' "$expected"
  [ "$(stat -c '%U:%G %a' list)" = "nobody:nogroup 4755" ] ||
    fail "$what: list is $(stat -c '%U:%G %a' list), expected nobody:nogroup 4755"
  expect_only list words
  # Replaced by a user, nobody: a file of another owner becomes the user's, without the
  # set-user-ID and set-group-ID bits; the user's own keeps them, though a write drops them.
  mkdir shared
  chmod 755 .
  chmod 777 shared
  if ! setpriv --reuid=nobody --regid=nogroup --clear-groups "$zumedo" --version < /dev/null > /dev/null 2>&1; then
    skip "a file replaced by another user: the user nobody cannot run $zumedo here"
  else
    # owner before | mode before | owner and mode after
    while IFS='|' read -r owner mode after; do
      cp words shared/list
      chown "$owner" shared/list
      chmod "$mode" shared/list
      what="zumedo -e --output=shared/list shared/list as nobody ($owner $mode)"
      setpriv --reuid=nobody --regid=nogroup --clear-groups \
        "$zumedo" -e --output=shared/list shared/list < /dev/null > out 2> err
      status=$?
      expect_clean
      expect_bytes shared/list '%s\n' "$expected"
      [ "$(stat -c '%U:%G %a' shared/list)" = "$after" ] ||
        fail "$what: the file is $(stat -c '%U:%G %a' shared/list), expected $after"
      [ "$(entries shared)" = list ] || fail "$what: shared holds $(entries shared | tr '\n' ' ')"
    done <<'CASES'
root:root|6777|nobody:nogroup 777
nobody:nogroup|4755|nobody:nogroup 4755
nobody:nogroup|640|nobody:nogroup 640
CASES
    # A file that nobody may not write stays as it is, though the folder would take a new one.
    cp words shared/list
    chown root:root shared/list
    chmod 444 shared/list
    what="zumedo -e --output=shared/list shared/list as nobody (root:root 444)"
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
      "$zumedo" -e --output=shared/list shared/list < /dev/null > out 2> err
    status=$?
    expect_status 13 "EACCES"
    expect_bytes out '\nNe eblas krei la dosieron "%s"!\n' shared/list
    cmp -s shared/list words || fail "$what: the file changed"
    [ "$(stat -c '%U:%G %a' shared/list)" = "root:root 444" ] ||
      fail "$what: the file is $(stat -c '%U:%G %a' shared/list), expected root:root 444"
    [ "$(entries shared)" = list ] || fail "$what: shared holds $(entries shared | tr '\n' ' ')"
  fi
  rm -rf shared
  chmod 700 .
fi

# --- A file with other names is written in place: every name shows the sorted lines, and the
# file keeps its inode. So is a file whose folder takes no new file.
cp words list
ln list other
inode=$(stat -c %i list)
run -e --output=list list < /dev/null
expect_clean
expect_bytes list '%s\n' "$expected"
expect_bytes other '%s\n' "$expected"
[ "$(stat -c '%i %h' list)" = "$inode 2" ] ||
  fail "$what: list is inode and links $(stat -c '%i %h' list), expected $inode 2"
# Longer before than after: cut to the output's length.
printf 'b\n\n\n\na\n' > list
run -e --output=other list < /dev/null
expect_clean
expect_bytes list 'a\nb\n'
rm -f list other
# as_user COMMAND... : the command as the user nobody when running as root, else as is; false
# when nobody cannot run it.
as_user() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  else
    "$@"
  fi
}
if [ "$(id -u)" = 0 ] && ! as_user "$zumedo" --version < /dev/null > /dev/null 2>&1; then
  skip "a file in a read-only folder: the user nobody cannot run $zumedo here"
else
  chmod 755 .
  mkdir fixed
  cp words fixed/list
  [ "$(id -u)" = 0 ] && chown nobody:nogroup fixed fixed/list
  chmod 555 fixed
  what="zumedo -e --output=fixed/list fixed/list (a folder of mode 555)"
  as_user "$zumedo" -e --output=fixed/list fixed/list < /dev/null > out 2> err
  status=$?
  expect_clean
  expect_bytes fixed/list '%s\n' "$expected"
  [ "$(entries fixed)" = list ] || fail "$what: fixed holds $(entries fixed | tr '\n' ' ')"
  chmod 755 fixed
  rm -rf fixed
  chmod 700 .
fi

# --- Extended attributes and ACLs stay.
# tool | what marks the file | what shows the mark
while IFS='|' read -r tool mark show; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    skip "$show: $tool is not installed (Debian package: ${tool/set/})"
    continue
  fi
  cp words list
  if ! eval "$mark list" 2> /dev/null; then
    skip "$show: the file system here does not take it"
    continue
  fi
  before=$(eval "$show list")
  run -e --output=list list < /dev/null
  expect_clean
  expect_bytes list '%s\n' "$expected"
  after=$(eval "$show list")
  { [ -n "$before" ] && [ "$after" = "$before" ]; } ||
    fail "$what: after '$mark' the new file shows [$after], expected [$before]"
  expect_only list words
done <<'CASES'
setfattr|setfattr -n user.x -v kept|getfattr --absolute-names --only-values -n user.x
setfacl|setfacl -m u:nobody:rw,g:daemon:r|getfacl --absolute-names -c
CASES

# --- The new file is synced before the rename, its folder after it; a failed sync is a
# failed write.
# sync that fails | list afterwards
while IFS='|' read -r when afterwards; do
  cp words list
  what="zumedo -e --output=list list (sync $when fails)"
  traced -f -o trace.log -e trace=fsync,fdatasync -e inject="fsync,fdatasync:error=EIO:when=$when" \
    "$zumedo" -e --output=list list < /dev/null > out 2> err.all
  status=$?
  grep -v '^strace: ' err.all > err
  expect_status 5 "EIO"
  expect_bytes err '\nNe eblas skribi la eligon!\n'
  case $afterwards in
    unchanged) cmp -s list words || fail "$what: the file changed" ;;
    replaced) expect_bytes list '%s\n' "$expected" ;;
  esac
  expect_only list words
done <<'CASES'
1|unchanged
2|replaced
CASES

# --- Standard output named as the output: written as standard output, so a redirection the
# shell made stays as it was made.
# output | redirection
while IFS='|' read -r output redirection; do
  what="zumedo -e --output=$output words $redirection"
  printf 'before\n' > log
  case $redirection in
    append) "$zumedo" -e "--output=$output" words < /dev/null >> log 2> err ;;
    group) { printf 'header\n'; "$zumedo" -e "--output=$output" words < /dev/null; printf 'footer\n'; } > log 2> err ;;
  esac
  status=$?
  expect_clean
  case $redirection in
    append) expect_bytes log 'before\n%s\n' "$expected" ;;
    group) expect_bytes log 'header\n%s\nfooter\n' "$expected" ;;
  esac
done <<'CASES'
/dev/stdout|append
/dev/stdout|group
/dev/fd/1|append
/dev/fd/1|group
CASES
rm -f log
# Standard output a pipe, named through /dev/stdout.
what="zumedo -e --output=/dev/stdout words | cat"
"$zumedo" -e --output=/dev/stdout words < /dev/null 2> err | cat > out
status=${PIPESTATUS[0]}
expect_clean
expect_bytes out '%s\n' "$expected"

# --- A dangling symbolic link stays one: the file it leads to is made.
mkdir sub
ln -s sub/made link
ln -s link chain
ln -s "$PWD/sub/absolute" absolute
ln -s missing/made into.missing
ln -s loop.b loop.a
ln -s loop.a loop.b
# link | the file made, or the status
while IFS='|' read -r link made; do
  run -e "--output=$link" words < /dev/null
  [ -L "$link" ] || fail "$what: $link is no longer a link"
  case $made in
    [0-9]*)
      expect_status "$made"
      expect_bytes out '\nNe eblas krei la dosieron "%s"!\n' "$link" ;;
    *)
      expect_clean
      expect_bytes "$made" '%s\n' "$expected"
      rm -f "$made" ;;
  esac
done <<'CASES'
link|sub/made
chain|sub/made
absolute|sub/absolute
into.missing|2
loop.a|40
CASES
[ -z "$(entries sub)" ] || fail "a new file is left in sub: $(entries sub | tr '\n' ' ')"
rm -rf sub link chain absolute into.missing loop.a loop.b

# --- A signal that comes once the new file has a name ends the run only once it is in place.
cp words list
what="zumedo -e --output=list list (SIGTERM at the link)"
traced -f -o trace.log -e trace=linkat -e inject=linkat:signal=SIGTERM \
  "$zumedo" -e --output=list list < /dev/null > out 2> err.all
status=$?
expect_status 143 "SIGTERM"
expect_bytes list '%s\n' "$expected"
expect_only list words

# --- Without /proc the new file has a name all through the run: the run works as well, and a
# signal removes the file before it ends the run.
# without_proc COMMAND... : runs COMMAND with an empty folder over /proc, in a mount namespace
# of its own.
without_proc() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    unshare -m sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@"
}
if ! unshare -m sh -c 'mount -t tmpfs none /proc' > /dev/null 2>&1; then
  skip "the runs without /proc: unshare -m with a mount over /proc does not work here"
elif ! without_proc "$zumedo" --version < /dev/null > /dev/null 2> err || [ -s err ]; then
  skip "the runs without /proc: this build of zumedo needs /proc to start (a sanitizer's)"
else
  cp words list
  what="zumedo -e --output=list list (without /proc)"
  without_proc "$zumedo" -e --output=list list < /dev/null > out 2> err
  status=$?
  expect_clean
  expect_bytes list '%s\n' "$expected"
  expect_only list words
  cp words list
  what="zumedo -e --output=list list (without /proc, SIGINT in the write)"
  without_proc strace -f -o trace.log -e trace=write -e inject=write:signal=SIGINT:when=1 \
    "$zumedo" -e --output=list list < /dev/null > out 2> err.all
  status=$?
  expect_status 130 "SIGINT"
  cmp -s list words || fail "$what: the file changed"
  expect_only list words
fi
