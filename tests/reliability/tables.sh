#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tables: byte order with --field-separator and --key is that of `sort -s -t SEP -k F,F` on
# random tables (ragged rows, empty fields, many keys, repeats), forwards, descending and
# reversed, and -u that of `sort -s -u`; -e --key=2 orders a frequency list as -e orders its
# words alone; every way of reading gives the same output; bad keys and headers are usage
# errors that write nothing.
. "$(dirname "$0")/common.sh"

# random_table SEED LINES SEPARATOR : lines of 1 to 5 fields of 0 to 3 bytes out of a few, so
# that fields repeat; no line is empty.
random_table() {
  awk -v seed="$1" -v lines="$2" -v sep="$3" 'BEGIN {
    srand(seed); split("a b c A B ~ 0 9 z - . _ ^", bytes, " ")
    for (n = 0; n < lines; ++n) {
      fields = 1 + int(rand() * 5); line = ""
      for (f = 1; f <= fields; ++f) {
        size = int(rand() * 4); text = ""
        for (k = 0; k < size; ++k) text = text bytes[1 + int(rand() * 13)]
        line = line (f > 1 ? sep : "") text
      }
      if (line == "") line = "q"
      print line
    }
  }'
}

# compare_with_sort TABLE SEPARATOR-NAME SEP ZUMEDO-KEYS... -- SORT-KEYS...
compare_with_sort() {
  local table=$1 name=$2 sep=$3
  shift 3
  local ours=() theirs=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  run -a --field-separator="$name" "${ours[@]}" "$table" < /dev/null
  expect_clean
  LC_ALL=C sort -s -t "$sep" "${theirs[@]}" "$table" > expected
  expect_same out expected "sort -s -t '$sep' ${theirs[*]}"
}

seed=1
for sep in tab "," :; do
  case $sep in tab) byte=$'\t' ;; *) byte=$sep ;; esac
  random_table "$seed" 3000 "$byte" > table
  seed=$((seed + 1))
  compare_with_sort table "$sep" "$byte" --key=1 -- -k1,1
  compare_with_sort table "$sep" "$byte" --key=2 -- -k2,2
  compare_with_sort table "$sep" "$byte" --key=5 -- -k5,5
  compare_with_sort table "$sep" "$byte" --key=3 --key=1 --key=2 -- -k3,3 -k1,1 -k2,2
  compare_with_sort table "$sep" "$byte" --key=2:i --key=1 -- -k2,2r -k1,1
  compare_with_sort table "$sep" "$byte" -i --key=2 -- -r -k2,2
  compare_with_sort table "$sep" "$byte" -i --key=2:i --key=3 -- -k2,2 -k3,3r
  compare_with_sort table "$sep" "$byte" -u --key=2 -- -u -k2,2
  compare_with_sort table "$sep" "$byte" -u --key=1 --key=3 -- -u -k1,1 -k3,3
  # A key of several fields is the span from the first to the last, separators included.
  [ "$sep" = tab ] || compare_with_sort table "$sep" "$byte" --key=2-3 -- -k2,3
done

# -k counts the lines of each group and writes the first of them.
printf 'kato\t3\nhundo\t1\nkato\t5\n' > frequencies
run -k --field-separator=tab --key=1 frequencies < /dev/null
expect_clean
expect_bytes out '    1 hundo\t1\n    2 kato\t3\n'
run -v --field-separator=tab --key=1 frequencies < /dev/null
expect_clean
expect_bytes out 'hundo\t1\nkato\t3\n'

# Without a separator, fields are runs of bytes other than blanks, and the blanks before a
# field are no part of its key (as with sort -b).
printf 'x   b 2\ny a 1\n  z c\tq\n' > blanks
run --key=2 blanks < /dev/null
expect_clean
expect_bytes out 'y a 1\nx   b 2\n  z c\tq\n'
run -a --key=3 blanks < /dev/null
expect_clean
LC_ALL=C sort -s -b -k3,3 blanks > expected
expect_same out expected "sort -s -b -k3,3"

# -e --key=2 on a frequency list orders as -e orders its words alone, equal words in input
# order. Every tenth word: about 2 MB, read whole on threads, and in many runs with 64 KiB.
words=/usr/share/dict/esperanto
if [ -r "$words" ]; then
  awk 'NR % 10 == 0 { printf "%d\t%s\t%d\n", NR, $0, NR % 7 }' "$words" > list
  cut -f2 list > words
  run -e --field-separator=tab --key=2 list < /dev/null
  expect_clean
  cut -f2 out > sorted.words
  run -e words < /dev/null
  expect_same sorted.words out "-e --key=2 against -e on the words"
  # Reading on one thread, on threads, from a pipe and in many runs on disk agree.
  for mode in '' -k -u -v; do
    run --parallel=1 $mode -e --field-separator=tab --key=3 --key=2:i list < /dev/null
    expect_clean
    mv out one.out
    run --parallel=4 $mode -e --field-separator=tab --key=3 --key=2:i list < /dev/null
    expect_clean
    expect_same out one.out "on threads"
    cat list | "$zumedo" --parallel=4 $mode -e --field-separator=tab --key=3 --key=2:i > out
    expect_same out one.out "from a pipe"
    run --parallel=1 --buffer-size=64K $mode -e --field-separator=tab --key=3 --key=2:i list \
      < /dev/null
    expect_clean
    expect_same out one.out "in runs on disk"
  done
else
  echo "$script: $words is not installed: the word list is not checked" >&2
fi

# The FreeDict Esperanto-English index made into a table whose second field is the headword:
# -e --key=2 orders the headwords as -e orders them alone.
freedict=/usr/share/dictd/freedict-epo-eng.index
if [ -r "$freedict" ]; then
  awk -F'\t' '{ printf "%s\t%s\t%s\n", $2, $1, $3 }' "$freedict" > freedict.tsv
  [ "$(wc -l < freedict.tsv)" -gt 1000 ] || fail "the FreeDict table was not made"
  cut -f2 freedict.tsv > headwords
  run -e --field-separator=tab --key=2 freedict.tsv < /dev/null
  expect_clean
  cut -f2 out > sorted.headwords
  run -e headwords < /dev/null
  expect_same sorted.headwords out "-e --key=2 on FreeDict against -e on its headwords"
else
  echo "$script: $freedict is not installed: the dictionary is not checked" >&2
fi

# Bad values: the help text and status 2, nothing else.
printf 'b\na\n' > two
"$zumedo" -? < /dev/null > help
for arguments in --key=0 --key=3-2 --key=x --key=1:x --key= --key=1- --header=-1 --header=x \
  --field-separator= --field-separator=ab "--field-separator=·" "-3 --key=1" "--key=1 -+2" \
  "-d, --key=1" "--csv --field-separator=\""; do
  read -r -a split <<< "$arguments"
  run "${split[@]}" two < /dev/null
  expect_status 2 "$arguments"
  expect_same out help "$arguments"
done
# A separator of one UTF-8 character is one of -e.
printf 'b\xc2\xb7a\na\xc2\xb7b\n' > middot
run -e "--field-separator=·" --key=2 middot < /dev/null
expect_clean
expect_bytes out 'b\xc2\xb7a\na\xc2\xb7b\n'

# --check follows the keys: lines in key order pass, and in the merging modes equal keys are a
# disorder.
printf 'b\t1\na\t2\nc\t2\n' > by.second
run --check --field-separator=tab --key=2 by.second < /dev/null
expect_clean
run --check -u --field-separator=tab --key=2 by.second < /dev/null
expect_status 1 "-u with equal keys"
run --check --field-separator=tab --key=1 by.second < /dev/null
expect_status 1 "out of order by the first field"

# --header: the first records go out first as they came, in no group and not counted; of later
# files as many records are left out; --check passes over them. From a pipe nothing after the
# header is lost.
printf 'word\tn\nkato\t3\nhundo\t1\n' > first.tsv
printf 'word\tn\nbirdo\t3\nkato\t1\n' > second.tsv
run --header -k --field-separator=tab --key=1 first.tsv second.tsv < /dev/null
expect_clean
expect_bytes out 'word\tn\n    1 birdo\t3\n    1 hundo\t1\n    2 kato\t3\n'
run_raw --header=2 < first.tsv > out
expect_bytes out 'word\tn\nkato\t3\nhundo\t1\n'
cat first.tsv | "$zumedo" --header > out
expect_bytes out 'word\tn\nhundo\t1\nkato\t3\n'
printf 'zzz\na\nb\n' > headed
run --check --header headed < /dev/null
expect_clean
run --header=0 headed < /dev/null
expect_bytes out 'a\nb\nzzz\n'

# CSV: a table of fixtures, each sorted by one key; the rows of the output, read back by
# Python's csv module, are the input's rows as that module reads them, sorted stably by the
# key's field up to its first control byte (byte order, or -e over lower-case words).
csv_case() {  # NAME OPTIONS PRINTF-FORMAT
  # shellcheck disable=SC2059 # the format is this script's own fixture
  printf -- "$3" > "$1.csv"
  printf '%s\n' "$2" > "$1.options"
}
csv_case plain '-a --key=2' 'b,kato\na,hundo\nc,birdo\n'
csv_case quoted-separator '-a --key=1' '"z, y",1\n"a,b",2\nm,3\n'
csv_case doubled-quotes '-a --key=1' '"say ""hi""",1\n"""",2\nplain,3\n"a""",4\n'
csv_case quoted-newlines '-a --key=2' '1,"two\nlines"\n2,"a\nb\nc"\n3,plain\n4,"\n"\n'
csv_case crlf-records '-a --key=2' 'x,b\r\ny,"a\r\nq"\r\nz,c\r\n'
csv_case empty-last-field '-a --key=3' 'a,b,\nc,d,e\nf,g,\n,,\n'
csv_case ragged '-a --key=3 --key=1' 'a\nb,c,d\ne,f\nb,c,a\n'
csv_case after-closing-quote '-a --key=1' '"ab"cd,1\nabc,2\n"a"b,3\n'
csv_case semicolons '-a --csv --field-separator=; --key=2' 'a;"x;y"\nb;"a;b"\n'
csv_case byte-order-mark '-e --key=2' '\357\273\277id,word\n1,kato\n2,"birdo"\n3,"hundo, granda"\n'
csv_case descending '-a --key=2:i' 'a,"m"\nb,z\nc,"a"\n'
cat > csv_check.py <<'PY'
import csv, io, sys
name, options = sys.argv[1], sys.argv[2].split()
keys = [o[len("--key="):] for o in options if o.startswith("--key=")]
separator = ","
for o in options:
    if o.startswith("--field-separator="):
        separator = o[len("--field-separator="):]
def rows(path):
    with open(path, encoding="utf-8-sig", errors="surrogateescape", newline="") as f:
        return list(csv.reader(f, delimiter=separator))
def body(text):
    for i, c in enumerate(text):
        if ord(c) < 0x20:
            return text[:i]
    return text
rows_in = rows(name + ".csv")
for key in reversed(keys):
    field, _, flag = key.partition(":")
    f = int(field) - 1
    rows_in.sort(key=lambda r: body(r[f]).encode("utf-8", "surrogateescape") if f < len(r) else b"",
                 reverse=flag == "i")
got = rows(name + ".out")
if got != rows_in:
    print("expected", rows_in)
    print("got     ", got)
    sys.exit(1)
PY
if [ -x /usr/bin/python3 ]; then
  for options_file in *.options; do
    name=${options_file%.options}
    read -r -a options < "$options_file"
    run --csv "${options[@]}" "$name.csv" < /dev/null
    expect_clean "$name"
    mv out "$name.out"
    /usr/bin/python3 csv_check.py "$name" "${options[*]}" >&2 || fail "CSV fixture $name"
  done
else
  echo "$script: python3 is not installed: the CSV fixtures are not checked" >&2
fi

# Records that span lines stay whole on one thread, on threads (1.5 MB: the file is read whole
# and cut into shares at record ends), from a pipe and in runs on disk, in every output mode.
awk 'BEGIN { srand(7); for (n = 0; n < 100000; ++n) {
  w = ""; for (k = 0; k < 1 + int(rand() * 3); ++k) w = w sprintf("%c", 97 + int(rand() * 5))
  if (n % 5 == 0) printf "%d,\"%s\nline, \"\"two\"\"\",%d\n", n, w, n % 3
  else printf "%d,%s,%d\n", n, w, n % 3 } }' > spanning.csv
for mode in '' -k -u -v; do
  run --parallel=1 $mode --csv --key=2 --key=3:i spanning.csv < /dev/null
  expect_clean
  mv out one.out
  run --parallel=4 $mode --csv --key=2 --key=3:i spanning.csv < /dev/null
  expect_same out one.out "CSV on threads"
  cat spanning.csv | "$zumedo" --parallel=4 $mode --csv --key=2 --key=3:i > out
  expect_same out one.out "CSV from a pipe"
  run --parallel=1 --buffer-size=64K $mode --csv --key=2 --key=3:i spanning.csv < /dev/null
  expect_same out one.out "CSV in runs on disk"
done
run --csv spanning.csv < /dev/null
[ "$(grep -c '^line, ""two""",' out)" -eq 20000 ] || fail "records of CSV were cut"
# Unterminated at the end of a file read whole on threads: the line where its record begins.
cp spanning.csv open-end.csv
printf 'x,"open\nmore\n' >> open-end.csv
run --parallel=4 --csv --key=2 open-end.csv < /dev/null
expect_status 1
expect_empty out
expect_bytes err "\nNefermita citilo en la dosiero \"open-end.csv\", registro ekde linio $(($(wc -l < spanning.csv) + 1))\n"

# An unterminated quote: a message naming the file and the record's first line, status 1,
# nothing written, and an output file left as it was.
printf 'a,b\n"open,x\nmore\n' > open.csv
printf 'kept\n' > kept.txt
run --csv --key=1 open.csv < /dev/null
expect_status 1
expect_empty out
expect_bytes err '\nNefermita citilo en la dosiero "open.csv", registro ekde linio 2\n'
run --csv --key=1 --output=kept.txt open.csv < /dev/null
expect_status 1
expect_bytes kept.txt 'kept\n'
run_raw --csv < open.csv > out
expect_status 1
expect_empty out
expect_bytes err '\nNefermita citilo en la norma enigo, registro ekde linio 2\n'

# Hostile tables: a line of a million fields, keyed far in and past its end; NUL bytes in
# fields, which end the key of their field but lose nothing.
awk 'BEGIN { for (i = 1; i <= 1000000; ++i) printf "%s%d", (i > 1 ? "\t" : ""), i % 7; print "" }' \
  > wide
printf 'short\t9\n' >> wide
for key in --key=1000000 --key=999999-1000000 --key=2000000 "--key=3 --key=1000000:i"; do
  read -r -a split <<< "$key"
  run -a --field-separator=tab "${split[@]}" wide < /dev/null
  expect_clean "$key"
  [ "$(wc -c < out)" -eq "$(wc -c < wide)" ] || fail "$key: lines were lost"
done
printf 'b\0z\t2\na\0y\t1\nb\0a\t0\n' > nul
run -a --field-separator=tab --key=1 nul < /dev/null
expect_clean
expect_bytes out 'a\0y\t1\nb\0z\t2\nb\0a\t0\n'
run -a -u --field-separator=tab --key=1 nul < /dev/null
expect_bytes out 'a\0y\t1\nb\0z\t2\n'

# Keys with the comparison's options: -k --ignore-case counts Kato and kato of the word field
# as one group, and --numeric orders a field of numbers by value.
printf '1\tKato\n2\tkato\n3\thundo\n4\tKATO\n5\tKatoj\n' > cased
run -e -k --ignore-case --field-separator=tab --key=2 cased < /dev/null
expect_clean
expect_bytes out '    1 3\thundo\n    3 1\tKato\n    1 5\tKatoj\n'
printf 'x\t10\ny\t9\nz\t09\nw\t100\n' > numbers
run -e --numeric --field-separator=tab --key=2 numbers < /dev/null
expect_clean
expect_bytes out 'y\t9\nz\t09\nx\t10\nw\t100\n'

# Keys over records that end at NUL: a newline in a field is an ordinary byte, which ends the
# key of its field as a control byte does.
printf '3\tb\0001\tc\n2\tz\0002\ta\000' > zero
run -a --zero-terminated --field-separator=tab --key=2 zero < /dev/null
expect_clean
expect_bytes out '2\ta\0003\tb\0001\tc\n2\tz\000'

# --merge of tables sorted by their keys gives the full sort's output of the pieces one after
# the other (lines of equal keys in file order); the table is cut into three sorted pieces,
# and a piece out of key order is caught.
if [ -r "$words" ]; then
  head -n 30000 list > piece.all
  for part in 0 1 2; do
    awk -v p="$part" 'NR % 3 == p' piece.all > piece.$part.raw
    "$zumedo" -e --field-separator=tab --key=3 --key=2:i piece.$part.raw > piece.$part
  done
  cat piece.0 piece.1 piece.2 > pieces
  for mode in '' -k -u; do
    run $mode -e --field-separator=tab --key=3 --key=2:i pieces < /dev/null
    expect_clean
    mv out full.out
    run --merge $mode -e --field-separator=tab --key=3 --key=2:i piece.0 piece.1 piece.2 \
      < /dev/null
    expect_clean "--merge $mode"
    expect_same out full.out "--merge $mode of three sorted pieces"
  done
  run --merge -e --field-separator=tab --key=2 piece.0 piece.1 < /dev/null
  [ "$status" -eq 1 ] || fail "--merge of pieces out of key order: status $status, not 1"
fi

# --to writes the lines of a table, ordered by their keys, in one notation.
printf '1\tg^ardeno\n2\tc^evalo\n3\tabelo\n' > caret
run --to=utf8 --field-separator=tab --key=2 caret < /dev/null
expect_clean
expect_bytes out '3\tabelo\n2\tĉevalo\n1\tĝardeno\n'

# A tergo by a key: the field is read from its end, as the words alone are; and the headings
# of a table are the first letters of its first key.
printf '1\trato\n2\tGe\305\255zo\n3\tkato\n4\t\304\211apelo\n5\thundo\n6\tbato\n' > rhymes
run -e --reverse-letters --field-separator=tab --key=2 rhymes < /dev/null
expect_clean
cut -f2 out > keyed
cut -f2 rhymes | "$zumedo" -e --reverse-letters > alone
expect_same keyed alone "--reverse-letters --key=2 against the words alone"
run -e --headings --field-separator=tab --key=2 rhymes < /dev/null
expect_clean
expect_bytes out 'B\n6\tbato\n\304\210\n4\t\304\211apelo\nG\n2\tGe\305\255zo\nH\n5\thundo\nK\n3\tkato\nR\n1\trato\n'
