#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A large file against the I/O floors: 90 shuffled copies of the word list, each line with its
# copy number (1.44 GB, 95 million lines, as bench/large_input.sh makes it). Checks zumedo's
# output, then times `zumedo -e` beside the one-thread I/O floor and the threaded one (on as
# many threads as zumedo takes) in one hyperfine invocation, and measures the peak memory of
# each; prints a Markdown table, which also goes to bench/out/large_floor.md.
#
#   bash bench/large_floor.sh
#
# Environment: COPIES (default 90), RUNS (default 5), WARMUP (default 1), BUILD_DIR (default
# build-bench, as bench/run.sh builds it), WORK (where the input goes, default
# bench/data/large-floor; 1.44 GB, and as much again for the output while it is checked),
# BASELINE (another zumedo binary, timed with -e beside this one). bench/run.sh --prepare makes
# the word list it starts from and the build.
set -Eeuo pipefail
trap 'printf "large_floor.sh: line %s: %s failed\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
WORK=${WORK:-$BENCH_DIR/data/large-floor}
COPIES=${COPIES:-90}
RUNS=${RUNS:-5}
WARMUP=${WARMUP:-1}
OUT=$BENCH_DIR/out

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'large_floor.sh: %s\n' "$*" >&2; exit 1; }

[[ -s $BENCH_DIR/data/shuffled.utf8 && -x $BUILD/zumedo && -x $BUILD/bench/threaded_floor ]] || {
  say "preparing the word list and the build with bench/run.sh --prepare"
  bash "$BENCH_DIR/run.sh" --prepare
}
ZUMEDO=$BUILD/zumedo
IO_FLOOR=$BUILD/bench/io_floor
THREADED_FLOOR=$BUILD/bench/threaded_floor
# As many threads as zumedo takes by default: the processors, up to 8.
FLOOR_THREADS=$(($(nproc) < 8 ? $(nproc) : 8))
mkdir -p "$WORK" "$OUT"
# zumedo takes an argument that starts with "/" for a group of options: the input is named
# relative to WORK.
cd "$WORK"
source "$BENCH_DIR/large_input.sh"
make_copies_input "$BENCH_DIR" "$COPIES" "$WORK/copies.txt"
lines=$(wc -l < copies.txt)
say "input: $(du -h copies.txt | cut -f1), $lines lines"

say "checking zumedo's output"
"$ZUMEDO" -e copies.txt > sorted.part
[[ $(wc -l < sorted.part) -eq $lines ]] || die "zumedo -e lost lines"
"$ZUMEDO" -e --check sorted.part || die "zumedo -e is out of order"
cmp -s <("$ZUMEDO" -e < copies.txt) sorted.part || die "zumedo -e from a pipe differs"
rm sorted.part
cmp -s <("$IO_FLOOR" copies.txt) copies.txt || die "the I/O floor changed its input"
cmp -s <("$THREADED_FLOOR" "$FLOOR_THREADS" copies.txt) copies.txt ||
  die "the threaded I/O floor changed its input"

q() { printf '%q' "$1"; }
commands=(
  "zumedo -e" "$(q "$ZUMEDO") -e copies.txt"
  "I/O floor" "$(q "$IO_FLOOR") copies.txt"
  "threaded I/O floor" "$(q "$THREADED_FLOOR") $FLOOR_THREADS copies.txt"
)
if [[ -n ${BASELINE:-} ]]; then
  commands+=("baseline zumedo -e" "$(q "$BASELINE") -e copies.txt")
fi

say "timing ($RUNS runs each after $WARMUP warm-up)"
args=()
for ((i = 0; i < ${#commands[@]}; i += 2)); do
  args+=(--command-name "${commands[i]}" "${commands[i + 1]} > /dev/null")
done
hyperfine --shell=bash --style basic --warmup "$WARMUP" --runs "$RUNS" \
  --export-json "$OUT/large_floor.json" "${args[@]}" >&2

say "measuring peak memory"
: > "$OUT/large_floor.memory"
for ((i = 0; i < ${#commands[@]}; i += 2)); do
  /usr/bin/time -f %M -o "$OUT/peak.txt" bash -c "${commands[i + 1]} > /dev/null"
  printf '%s\t%s\n' "${commands[i]}" "$(tail -n 1 "$OUT/peak.txt")" >> "$OUT/large_floor.memory"
done

{
  echo "$(date -u +%Y-%m-%d), $(nproc) cores, $COPIES copies: $(wc -c < copies.txt) bytes," \
    "$lines lines; hyperfine median of $RUNS runs after $WARMUP warm-up, output to /dev/null"
  echo
  echo "| command | median (s) | min–max (s) | ÷ I/O floor | ÷ threaded I/O floor | peak memory (KB) |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: |"
  jq -r --rawfile memory "$OUT/large_floor.memory" '
    ($memory | split("\n") | map(select(length > 0) | split("\t") | {(.[0]): .[1]}) | add) as $m |
    (.results | map({(.command): .median}) | add) as $t |
    .results[] |
    [.command, (.median * 1000 | round / 1000),
     "\(.min * 1000 | round / 1000)–\(.max * 1000 | round / 1000)",
     (.median / $t["I/O floor"] * 100 | round / 100),
     (.median / $t["threaded I/O floor"] * 100 | round / 100), $m[.command]] |
    "| " + (map(tostring) | join(" | ")) + " |"' "$OUT/large_floor.json"
} | tee "$OUT/large_floor.md"
