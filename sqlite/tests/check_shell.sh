#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The extension in the sqlite3 shell: `.load` finds it by its name without a suffix, and the
# collations esperanto and esperanto_x order the sample files as `zumedo -e` and `zumedo -x`
# do, in ORDER BY, in an index, in a comparison with WHERE, and in a column declared with the
# collation.
#
#   check_shell.sh SQLITE3 EXTENSION PROGRAM EXAMPLES
set -u

sqlite3=$1
extension=$2
program=$3
examples=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs SQL in the shell on a new database, the extension loaded first.
run_sql() {
  rm -f "$tmp/db"
  { printf '.load %s\n' "$extension"; cat; } | "$sqlite3" -batch -bail "$tmp/db"
}
# The statements that fill a table with the non-blank lines of a file, one row a line.
inserts() {
  grep -v '^$' "$2" | sed "s/'/''/g; s/^/INSERT INTO $1(word) VALUES ('/; s/\$/');/"
}
# Checks that the output of a query is the expected text.
expect() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") | sed 's/^/    /'
  fi
}

for sample in "vortoj.txt esperanto -e" "proverboj-x.txt esperanto_x -x"; do
  read -r file collation flag <<< "$sample"
  expected=$("$program" "$flag" < "$examples/$file")
  out=$({ echo "CREATE TABLE words(word TEXT);"; inserts words "$examples/$file"
          echo "SELECT word FROM words ORDER BY word COLLATE $collation;"; } | run_sql 2>&1)
  expect "ORDER BY word COLLATE $collation differs from zumedo $flag on $file" "$out" "$expected"
done

# The rows after 'c' in zumedo's order: the lines that the program puts after a "c" given
# last, which it writes after every line equal to it.
after_c=$({ cat "$examples/vortoj.txt"; echo c; } | "$program" -e |
          awk '{ line[NR] = $0; if ($0 == "c") last = NR }
               END { for (i = last + 1; i <= NR; ++i) print line[i] }')
[ -n "$after_c" ] || fail "no word of vortoj.txt sorts after c"

# Two tables of vortoj.txt: one with an index declared with the collation, one whose column
# is declared with it, so that its index and comparisons take it without COLLATE.
tables() {
  echo "CREATE TABLE words(word TEXT);"
  inserts words "$examples/vortoj.txt"
  echo "CREATE INDEX words_eo ON words(word COLLATE esperanto);"
  echo "CREATE TABLE declared(word TEXT COLLATE esperanto);"
  inserts declared "$examples/vortoj.txt"
  echo "CREATE INDEX declared_word ON declared(word);"
}
eo="COLLATE esperanto"
for query in \
    "words words_eo SELECT word FROM words WHERE word > 'c' $eo ORDER BY word $eo;" \
    "declared declared_word SELECT word FROM declared WHERE word > 'c' ORDER BY word;"; do
  read -r table index statement <<< "$query"
  out=$({ tables; echo "$statement"; } | run_sql 2>&1)
  expect "$statement" "$out" "$after_c"
  plan=$({ tables; echo "EXPLAIN QUERY PLAN $statement"; } | run_sql 2>&1)
  printf '%s\n' "$plan" | grep -q "SEARCH $table USING COVERING INDEX $index" ||
    fail "$statement does not search the index $index: $plan"
done
out=$({ tables; echo "PRAGMA integrity_check;"; } | run_sql 2>&1)
[ "$out" = ok ] || fail "integrity_check: $out"

# Without the extension the collation is unknown.
out=$(echo "SELECT 'a' < 'b' COLLATE esperanto;" | "$sqlite3" -batch :memory: 2>&1)
printf '%s\n' "$out" | grep -q 'no such collation sequence: esperanto' ||
  fail "esperanto is known without the extension: $out"

[ "$failures" -eq 0 ] && echo "the collations order as zumedo -e and -x"
[ "$failures" -eq 0 ]
