#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --reverse-letters on Debian's Esperanto word list (wesperanto): for the words of letters
# alone, the order is that of the words turned around character by character, sorted with
# -e and turned back; on the whole list, with its apostrophes and hyphens, the letters alone
# decide the order; the caret copy sorts as the UTF-8 one; one thread, threads, runs on disk
# and a pipe agree, in the merging modes too.
. "$(dirname "$0")/common.sh"

list=/usr/share/dict/esperanto
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ -r "$list" ]; then
  cp "$list" all
else
  echo "$script: $list is not installed (Debian's wesperanto): the example word list alone" >&2
  cp "$source_dir/examples/vortoj.txt" all
fi

# The words of letters alone, and each of them turned around by characters; the list's lines
# are in NFC, as Python's reversal needs.
python3 - <<'PY'
import unicodedata
lines = open("all", encoding="utf-8").read().split("\n")[:-1]
assert all(unicodedata.normalize("NFC", l) == l for l in lines), "a line not in NFC"
words = [l for l in lines if l and all(c.isalpha() for c in l)]
with open("letters", "w", encoding="utf-8") as out:
    out.write("".join(w + "\n" for w in words))
with open("turned", "w", encoding="utf-8") as out:
    out.write("".join(w[::-1] + "\n" for w in words))
PY
least=6
[ -r "$list" ] && least=1000000
[ "$(wc -l < letters)" -ge "$least" ] || fail "too few words of letters alone"

turn_back() {
  python3 -c '
import sys
data = sys.stdin.buffer.read().decode("utf-8").split("\n")[:-1]
sys.stdout.buffer.write("".join(l[::-1] + "\n" for l in data).encode("utf-8"))'
}

run -e --parallel=1 turned < /dev/null
expect_clean
turn_back < out > expected

for way in "--parallel=1" "--parallel=4" "--parallel=2 --buffer-size=256K"; do
  read -r -a threads <<< "$way"
  run "${threads[@]}" -e --reverse-letters letters < /dev/null
  expect_clean
  expect_same out expected "the words of letters, a tergo, are the turned words sorted and turned back"
done
what="cat letters | zumedo -e --reverse-letters"
cat letters | "$zumedo" -e --reverse-letters > out 2> err
status=$?
expect_clean
expect_same out expected "a pipe sorts as the file"

# The caret copy, written back in UTF-8, sorts as the UTF-8 one.
sed -e 's/ĉ/c^/g; s/ĝ/g^/g; s/ĥ/h^/g; s/ĵ/j^/g; s/ŝ/s^/g; s/ŭ/u^/g' \
  -e 's/Ĉ/C^/g; s/Ĝ/G^/g; s/Ĥ/H^/g; s/Ĵ/J^/g; s/Ŝ/S^/g; s/Ŭ/U^/g' letters > letters.caret
run -s --reverse-letters --to=utf8 letters.caret < /dev/null
expect_clean
expect_same out expected "the caret copy sorts as the UTF-8 one"

# The whole list: the sorted lines, each with its letters alone in lower case, are in the a
# tergo order; one thread, threads and runs on disk agree.
run -e --parallel=1 --reverse-letters all < /dev/null
expect_clean
mv out whole
expect_permutation whole all
python3 -c '
import sys
for line in open("whole", encoding="utf-8").read().split("\n")[:-1]:
    sys.stdout.write("".join(c for c in line if c.isalpha()).lower() + "\n")' > letters.alone
run --check -e --reverse-letters letters.alone < /dev/null
expect_status 0 "the letters alone of the sorted list are in the a tergo order"
for way in "--parallel=4" "--parallel=2 --buffer-size=256K"; do
  read -r -a threads <<< "$way"
  run "${threads[@]}" -e --reverse-letters all < /dev/null
  expect_clean
  expect_same out whole "the whole list sorts a tergo alike $way"
done

# The merging modes, on the list and a second copy of it shuffled: one thread, threads and runs
# on disk agree, and the groups are the lines of the a tergo order, once each.
cat all > twice
awk 'NR % 2 == 0' all | sort -R --random-source=all >> twice
for mode in -k -u -v; do
  run -e --parallel=1 "$mode" --reverse-letters twice < /dev/null
  expect_clean
  mv out merged
  for way in "--parallel=4" "--parallel=2 --buffer-size=256K"; do
    read -r -a threads <<< "$way"
    run "${threads[@]}" -e "$mode" --reverse-letters twice < /dev/null
    expect_clean
    expect_same out merged "$mode a tergo alike $way"
  done
done
sed 's/^ *[0-9]* //' merged > merged.lines
awk '!seen[$0]++' whole > whole.once
expect_same merged.lines whole.once "-v a tergo shows each line of the a tergo order once"
echo "$script: passed"
