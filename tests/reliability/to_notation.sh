#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --to on real word lists: Debian's Esperanto list (wesperanto, every 16th line), the
# headwords of the FreeDict Esperanto-English dictionary (every 4th) and the proverbs of
# examples/, each in the caret notation, the x-convention, FOX, Latin-3 and UTF-8,
# sort from every copy to the bytes of the UTF-8 copy's sort, and a round trip through every
# notation gives the input back, sorted; on one thread, threads, runs on disk and a pipe.
# Word lists of other languages in NFD come out in NFC. A line that the notation cannot hold
# is named by its number and its file, on every way of reading, and nothing is written.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/common.sh"

list=/usr/share/dict/esperanto
{
  cat "$source_dir/examples/proverboj.txt"
  sed -E 's/([CcGgHhJjSsUu])[xX]/\1^/g' "$source_dir/examples/proverboj-x.txt"
  if [ -r "$list" ]; then
    awk 'NR % 16 == 0' "$list"
  else
    echo "$script: $list is not installed (Debian's wesperanto): the proverbs alone" >&2
  fi
  freedict=/usr/share/dictd/freedict-epo-eng.index
  if [ -r "$freedict" ]; then
    awk -F'\t' 'NR % 4 == 0 { print $1 }' "$freedict"
  else
    echo "$script: $freedict is not installed (Debian's dict-freedict-epo-eng)" >&2
  fi
} > mixed

# The copies: the lines of ASCII and Esperanto's letters, in each notation.
python3 - <<'PY'
import re
letters = "ĈĜĤĴŜŬĉĝĥĵŝŭ"
bases = "CGHJSUcghjsu"
fox = bytes([0xAC, 0xAD, 0xA2, 0xA1, 0xAE, 0xA6, 0xD4, 0xD5, 0xDF, 0xD9, 0xD6, 0xDC])
lines = []
for raw in open("mixed", "rb").read().split(b"\n"):
    try:
        line = raw.decode("utf-8")
    except UnicodeDecodeError:
        continue
    # Caret pairs read as letters; a line with an x after a base letter is left out, as the
    # x-convention would read it as one.
    line = re.sub("([CGHJSUcghjsu])\\^", lambda m: letters[bases.index(m.group(1))], line)
    if not line or re.search("[CGHJSUcghjsu][xX^]", line):
        continue
    if all(" " <= c <= "~" or c in letters for c in line):
        lines.append(line)
def write(name, convert):
    with open(name, "wb") as out:
        for line in lines:
            out.write(convert(line) + b"\n")
table = lambda suffix: {ord(l): b + suffix for l, b in zip(letters, bases)}
write("words.utf8", lambda l: l.encode("utf-8"))
write("words.caret", lambda l: l.translate(table("^")).encode("ascii"))
write("words.x", lambda l: l.translate(table("x")).encode("ascii"))
write("words.latin3", lambda l: l.encode("iso8859-3"))
write("words.fox", lambda l: b"".join(bytes([fox[letters.index(c)]]) if c in letters else c.encode("ascii") for c in l))
PY
least=6
[ -r "$list" ] && least=50000
[ "$(wc -l < words.utf8)" -ge "$least" ] || fail "too few lines in the copies"

run -e words.utf8 < /dev/null
expect_clean
mv out expected
for way in "--parallel=1" "--parallel=4" "--parallel=2 --buffer-size=256K"; do
  read -r -a threads <<< "$way"
  for copy in "-s words.caret" "-x words.x" "-f words.fox" "-l words.latin3" "-e words.utf8"; do
    read -r -a arguments <<< "$copy"
    run "${threads[@]}" "${arguments[@]:0:1}" --to=utf8 "${arguments[1]}" < /dev/null
    expect_clean
    expect_same out expected "every copy sorts to the UTF-8 copy's bytes"
  done
  what="cat words.latin3 | zumedo $way -l --to=utf8"
  cat words.latin3 | "$zumedo" "${threads[@]}" -l --to=utf8 > out 2> err
  status=$?
  expect_clean
  expect_same out expected "a pipe of the Latin-3 copy sorts to the UTF-8 copy's bytes"

  # caret -> x -> FOX -> Latin-3 -> UTF-8 -> caret: the input, sorted.
  "$zumedo" "${threads[@]}" -s --to=x words.caret < /dev/null |
    "$zumedo" "${threads[@]}" -x --to=fox |
    "$zumedo" "${threads[@]}" -f --to=latin3 |
    "$zumedo" "${threads[@]}" -l --to=utf8 |
    "$zumedo" "${threads[@]}" -e --to=caret > trip 2> err
  what="the round trip through every notation, $way"
  expect_empty err
  run "${threads[@]}" -s words.caret < /dev/null
  expect_same trip out "the round trip gives the input back, sorted"
done

# The French word list in NFD comes out in NFC.
source=/usr/share/dict/french
if [ ! -r "$source" ]; then
  echo "$script: $source is not installed (Debian's wfrench): left out" >&2
else
  awk 'NR % 8 == 0' "$source" | python3 -c '
import sys, unicodedata
for line in sys.stdin.buffer.read().decode("utf-8").split("\n")[:-1]:
    sys.stdout.buffer.write((unicodedata.normalize("NFD", line) + "\n").encode("utf-8"))' > nfd
  run -e nfd < /dev/null
  expect_clean
  python3 -c '
import sys, unicodedata
for line in sys.stdin.buffer.read().decode("utf-8").split("\n")[:-1]:
    sys.stdout.buffer.write((unicodedata.normalize("NFC", line) + "\n").encode("utf-8"))' < out > nfc
  run -e --to=utf8 nfd < /dev/null
  expect_clean
  expect_same out nfc "a list in NFD comes out in NFC"
  cmp -s nfd nfc && fail "the French list in NFD was its NFC"
fi

# A Greek word that Latin-3 cannot hold, at line 150001 of an input read on threads: named
# on every way of reading, with its file among several, and no output.
word_lines 41 200000 words > plain
{ head -n 150000 plain; printf '\316\261\316\262\n'; tail -n +150001 plain; } > greek
head -n 100000 greek > part.1
tail -n +100001 greek > part.2
[ "$(wc -c < greek)" -gt $((1 << 20)) ] || fail "the input is too small to be read on threads"
for way in "--parallel=1" "--parallel=4" "--parallel=4 --buffer-size=256K -k"; do
  read -r -a threads <<< "$way"
  run "${threads[@]}" -e --to=latin3 greek < /dev/null
  expect_status 1 "a line that Latin-3 cannot hold"
  expect_empty out
  printf '\nLa notacio latin3 ne povas skribi la linion 150001 de la dosiero "greek"!\n' \
    > expected.err
  expect_same err expected.err "the message names the line and its file"
  run "${threads[@]}" -e --to=latin3 < greek
  expect_status 1 "a line of standard input that Latin-3 cannot hold"
  printf '\nLa notacio latin3 ne povas skribi la linion 150001 de la norma enigo!\n' > expected.err
  expect_same err expected.err "the message names the line of standard input"
  run "${threads[@]}" -e --to=latin3 part.1 part.2 < /dev/null
  expect_status 1 "a line of the second file that Latin-3 cannot hold"
  printf '\nLa notacio latin3 ne povas skribi la linion 50001 de la dosiero "part.2"!\n' > expected.err
  expect_same err expected.err "the message names the line in the second file"
done
# An output file is left as it was.
printf 'as it was\n' > kept
run -e --to=latin3 --output=kept greek < /dev/null
expect_status 1 "a line that Latin-3 cannot hold, with an output file"
printf 'as it was\n' > expected
expect_same kept expected "the output file is left as it was"
echo "to_notation: ok"
