#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An input larger than memory: about 5 GB of lines from the shuffled word list, each copy of
# the list in another order and with its own number after every word. Checks that zumedo
# sorts it right with the default memory budget under `ulimit -v` of 1 GiB, and how much
# memory that run takes; then times zumedo (with and without the limit) against GNU sort in
# eo.UTF-8 and in C, each with its defaults, in one hyperfine invocation.
#
#   bash bench/large.sh
#
# The input and the outputs go to WORK (default bench/data/large; about 5 GB for the input,
# 5 GB for it in byte order, kept for later runs, 5 GB more while it runs, and as much again in
# the temporary folder of each sort).
# Environment: SIZE_GB (default 5), RUNS (default 1), LIMIT_KB (default 1048576), BUILD_DIR
# (default build-bench, as bench/run.sh builds it). bench/run.sh --prepare makes the word list
# it starts from. Several hours on a 2-core machine, most of it GNU sort in eo.UTF-8.
set -Eeuo pipefail
trap 'printf "large.sh: line %s: %s failed\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
WORK=${WORK:-$BENCH_DIR/data/large}
SIZE_GB=${SIZE_GB:-5}
RUNS=${RUNS:-1}
LIMIT_KB=${LIMIT_KB:-1048576}
OUT=$BENCH_DIR/out

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'large.sh: %s\n' "$*" >&2; exit 1; }

[[ -s $BENCH_DIR/data/shuffled.utf8 && -x $BUILD/zumedo ]] || {
  say "preparing the word list and the build with bench/run.sh --prepare"
  bash "$BENCH_DIR/run.sh" --prepare
}
ZUMEDO=$BUILD/zumedo
mkdir -p "$WORK" "$OUT"
cd "$WORK"

# The input, as bench/large_input.sh makes it.
source "$BENCH_DIR/large_input.sh"
make_large_input "$BENCH_DIR" "$SIZE_GB" "$WORK/input.txt"
lines=$(wc -l < input.txt)
say "input: $(du -h input.txt | cut -f1), $lines lines"

# --- Right under the limit: the byte order is that of C sort; the Esperanto order keeps
# every line and passes zumedo's own check.
say "checking under ulimit -v $LIMIT_KB"
# The input in byte order, kept beside it: GNU sort in C made it, once.
[[ -s c-sorted.txt && c-sorted.txt -nt input.txt ]] || {
  LC_ALL=C sort input.txt > c-sorted.part
  mv c-sorted.part c-sorted.txt
}
(ulimit -v "$LIMIT_KB" && exec /usr/bin/time -f '%M' -o bytes.peak "$ZUMEDO" -a input.txt > zumedo-a.txt)
cmp -s zumedo-a.txt c-sorted.txt || die "zumedo -a under the limit differs from LC_ALL=C sort"
rm zumedo-a.txt
(ulimit -v "$LIMIT_KB" && exec /usr/bin/time -f '%M' -o esperanto.peak "$ZUMEDO" -e input.txt > zumedo-e.txt)
[[ $(wc -l < zumedo-e.txt) -eq $lines ]] || die "zumedo -e under the limit lost lines"
"$ZUMEDO" -e --check zumedo-e.txt || die "zumedo -e under the limit is out of order"
# (zumedo -a has just been found to sort as C sort does.)
cmp -s <("$ZUMEDO" -a zumedo-e.txt) c-sorted.txt || die "zumedo -e changed lines"
rm zumedo-e.txt
budget_kb=$((LIMIT_KB / 2))
say "peak memory under the limit (budget $budget_kb KB): -a $(cat bytes.peak) KB, -e $(cat esperanto.peak) KB"

# --- Times.
say "timing ($RUNS run each)"
hyperfine --runs "$RUNS" --export-json "$OUT/large.json" \
  -n "zumedo -e" "$ZUMEDO -e input.txt > /dev/null" \
  -n "zumedo -e, ulimit -v $LIMIT_KB" "ulimit -v $LIMIT_KB; $ZUMEDO -e input.txt > /dev/null" \
  -n "eo sort" "LC_ALL=eo.UTF-8 sort input.txt > /dev/null" \
  -n "C sort" "LC_ALL=C sort input.txt > /dev/null" >&2

{
  printf '| input | command | median (s) | × zumedo -e | zumedo -e ÷ this | peak memory (KB) |\n'
  printf '| --- | --- | ---: | ---: | ---: | ---: |\n'
  jq -r --arg size "${SIZE_GB} GB" --arg peak "$(cat esperanto.peak)" '
    (.results[0].median) as $z |
    .results[] | [$size, .command, (.median * 1000 | round / 1000),
                  (.median / $z * 100 | round / 100), ($z / .median * 1000 | round / 1000),
                  (if (.command | test("ulimit")) then $peak else "" end)] |
    "| " + (map(tostring) | join(" | ")) + " |"' "$OUT/large.json"
} | tee "$OUT/large.md"
