#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times zumedo on hostile and extreme inputs against GNU sort, one hyperfine invocation per
# input, and measures peak memory where the input is one long line or many distinct ones:
#
#   collisions   100,000 lines that share the group hash zumedo used before its hash was keyed
#   split        2^18 lines of a's and b's that split in two at every level of the radix sort
#   prefix-1k    100,000 lines with a common prefix of 1 KB
#   prefix-64k   2,000 lines with a common prefix of 64 KB
#   equal-64     1,000,000 lines of 77 bytes that agree in their first 64 key bytes
#   distinct     seq 10000000, counted
#   long-line    one line of 256 MiB without a newline, in FOX, Latin-3 and UTF-8
#   equal-groups 40,000,000 lines of 469 MB equal up to their TAB, --buffer-size=128M on 1 and
#                8 threads (the threaded last merge holds a range of one group)
#   marks        three lines of 1.28 MB that agree up to their last letter: runs of four
#                combining marks, and of U+0F71 (which begins contractions), beside lines of the
#                same length without marks (Armenian letters; Tibetan letters)
#   shared-start 5,000 lines of 8 KB of Cyrillic that share their first 4,000 letters, and the
#                same lines in ASCII
#
#   bash bench/hostile.sh [INPUT...]
#
# Builds zumedo (Release) into build-bench/ and the inputs into bench/data/hostile/, prints a
# Markdown table of medians and peak memory, which also goes to bench/out/hostile.md.
# Environment: RUNS (default 3), BUILD_DIR (default build-bench beside bench/), BASELINE
# (another zumedo binary, timed beside this one where it finishes in reasonable time).
set -Eeuo pipefail
trap 'printf "hostile.sh: line %s: %s failed\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
DATA=$BENCH_DIR/data/hostile
OUT=$BENCH_DIR/out
RUNS=${RUNS:-3}
ALL=(collisions split prefix-1k prefix-64k equal-64 distinct long-line equal-groups marks shared-start)
SELECTED=("$@")
[ ${#SELECTED[@]} -eq 0 ] && SELECTED=("${ALL[@]}")
selected() { local s; for s in "${SELECTED[@]}"; do [ "$s" = "$1" ] && return 0; done; return 1; }
say() { printf '== %s\n' "$*" >&2; }

need=()
for pair in hyperfine:hyperfine jq:jq /usr/bin/time:time locale:locales-all; do
  command -v "${pair%%:*}" > /dev/null || need+=("${pair#*:}")
done
[ -d /usr/lib/locale/eo.utf8 ] || [ -d /usr/lib/locales-all ] || need+=(locales-all)
if [ ${#need[@]} -gt 0 ]; then
  say "installing ${need[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >&2
fi

say "building zumedo"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZUMEDO_TESTS=OFF -DZUMEDO_PYTHON=OFF \
  -DZUMEDO_SQLITE=OFF > /dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zumedo > /dev/null
ZUMEDO=$BUILD/zumedo
mkdir -p "$DATA" "$OUT"
c++ -O2 -std=c++20 -o "$DATA/forge_collisions" "$BENCH_DIR/forge_collisions.cpp"
cd "$DATA"

# The inputs, made once.
[ -s collisions ] || ./forge_collisions 100000 > collisions
[ -s split ] || awk 'BEGIN { n = 262144; for (k = 0; k < n; k++) { i = (k * 40503) % n; s = "";
  for (b = 17; b >= 0; b--) s = s ((int(i / 2 ^ b) % 2) ? "b" : "a"); print s } }' > ./split
common_prefix() {  # common_prefix BYTES COUNT
  awk -v bytes="$1" -v count="$2" 'BEGIN { srand(7); p = "";
    while (length(p) < bytes) p = p "malsanulejo-";
    p = substr(p, 1, bytes);
    for (i = 0; i < count; i++) printf "%s%c%c%c%d\n", p, 97 + int(rand() * 26),
      97 + int(rand() * 26), 97 + int(rand() * 26), int(rand() * 1000) }'
}
[ -s prefix-1k ] || common_prefix 1024 100000 > prefix-1k
[ -s prefix-64k ] || common_prefix 65536 2000 > prefix-64k
[ -s equal-64 ] || awk 'BEGIN { srand(11); p = "";
  for (i = 0; i < 64; i++) p = p "e"; for (i = 0; i < 1000000; i++)
  printf "%s-%c%c%c%09d\n", p, 97 + int(rand() * 26), 97 + int(rand() * 26), 97 + int(rand() * 26),
    int(rand() * 1000000000) }' > equal-64
[ -s distinct ] || seq 10000000 > distinct
if [ ! -s long-line.fox ]; then
  printf 'abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk\324' > unit
  for _ in $(seq 1 12); do cat unit unit > unit2 && mv unit2 unit; done  # 256 KiB
  for _ in $(seq 1 1024); do cat unit; done > long-line.fox  # 256 MiB
  tr '\324' '\346' < long-line.fox > long-line.latin3
  sed 's/\xd4/\xc4\x89/g' long-line.fox > long-line.utf8
  rm -f unit
fi
if selected equal-groups && [ ! -s equal-groups ]; then
  python3 -c 'import sys
o = sys.stdout.buffer
for i in range(400):
    o.write(b"".join(b"ab\t%d\n" % (i * 100000 + j) for j in range(100000)))' > equal-groups
fi
if selected marks && [ ! -s marks.tibetan ]; then
  three_lines() {  # three_lines PYTHON-EXPRESSION FILE : the text, then a last letter each
    python3 -c "import sys
t = $1
sys.stdout.write(''.join(t + e + '\n' for e in 'cba'))" > "$2"
  }
  three_lines "'a' + '\u0301\u0323\u0327\u0334' * 160000" marks.combining
  three_lines "'a' + '\u0f71' * 320000" marks.contracting
  three_lines "'a' + '\u0561\u0562\u0563\u0564' * 160000" marks.armenian
  three_lines "'a' + '\u0f40' * 320000" marks.tibetan
fi
if selected shared-start && [ ! -s shared-start.cyrillic ]; then
  python3 -c 'import random, sys
r = random.Random(3)
letters, ascii = [chr(c) for c in range(0x430, 0x450)], "abcdefghijklmnopqrstuvwxyz"
start = [r.randrange(32) for _ in range(4000)]
ends = [[r.randrange(26) for _ in range(20)] for _ in range(5000)]
for name, alphabet, repeat in (("cyrillic", letters, 1), ("ascii", ascii, 2)):
    with open("shared-start." + name, "w") as f:
        head = "".join(alphabet[k % len(alphabet)] * repeat for k in start)
        f.write("".join(head + "".join(alphabet[k] * repeat for k in e) + "\n" for e in ends))'
fi

MEDIANS=$OUT/hostile.tsv
: > "$MEDIANS"
# bench NAME COMMAND [NAME COMMAND]... : one hyperfine invocation for the input of the first name.
bench() {
  local group=$1
  shift
  local args=()
  while (($# > 0)); do
    args+=(--command-name "$1" "$2 > /dev/null")
    shift 2
  done
  say "timing: $group"
  hyperfine --shell=bash --style basic --warmup 1 --runs "$RUNS" --export-json "$OUT/hostile-$group.json" \
    "${args[@]}" >&2
  jq -r --arg g "$group" '.results[] | [$g, .command, .median] | @tsv' "$OUT/hostile-$group.json" \
    >> "$MEDIANS"
}
z=$ZUMEDO
C_SORT="LC_ALL=C sort"
EO_SORT="LC_ALL=eo.UTF-8 sort"
baseline() { [ -n "${BASELINE:-}" ] && printf '%s\n' "$1" "$BASELINE ${2#* }"; }

selected collisions && bench collisions "zumedo -k" "$z -k collisions" "zumedo -v" "$z -v collisions" \
  "zumedo -u" "$z -u collisions" "C sort -u" "$C_SORT -u collisions" "eo sort -u" "$EO_SORT -u collisions"
selected split && bench split "zumedo" "$z split" "zumedo -i" "$z -i split" "C sort" "$C_SORT split"
selected prefix-1k && bench prefix-1k "zumedo" "$z prefix-1k" "C sort" "$C_SORT prefix-1k" \
  "eo sort" "$EO_SORT prefix-1k"
selected prefix-64k && bench prefix-64k "zumedo" "$z prefix-64k" "C sort" "$C_SORT prefix-64k" \
  "eo sort" "$EO_SORT prefix-64k"
selected equal-64 && bench equal-64 "zumedo" "$z equal-64" "C sort" "$C_SORT equal-64"
selected distinct && bench distinct "zumedo -k" "$z -k distinct" "zumedo" "$z distinct" \
  "C sort -u" "$C_SORT -u distinct"
selected long-line && bench long-line "zumedo -f" "$z -f long-line.fox" "zumedo -l" "$z -l long-line.latin3" \
  "zumedo -e" "$z -e long-line.utf8" "zumedo -e (pipe)" "cat long-line.utf8 | $z -e" \
  "C sort" "$C_SORT long-line.utf8"
selected equal-groups && bench equal-groups \
  "zumedo --parallel=8 --buffer-size=128M" "$z --parallel=8 --buffer-size=128M equal-groups" \
  "zumedo --parallel=1 --buffer-size=128M" "$z --parallel=1 --buffer-size=128M equal-groups"
selected marks && bench marks "zumedo -e (Armenian letters)" "$z -e marks.armenian" \
  "zumedo -e (combining marks)" "$z -e marks.combining" \
  "zumedo -e (Tibetan letters)" "$z -e marks.tibetan" \
  "zumedo -e (U+0F71)" "$z -e marks.contracting"
selected shared-start && bench shared-start "zumedo -e (ASCII)" "$z -e shared-start.ascii" \
  "zumedo -e (Cyrillic)" "$z -e shared-start.cyrillic" \
  "zumedo -e --parallel=1 (ASCII)" "$z -e --parallel=1 shared-start.ascii" \
  "zumedo -e --parallel=1 (Cyrillic)" "$z -e --parallel=1 shared-start.cyrillic"
if [ -n "${BASELINE:-}" ]; then
  selected shared-start && bench shared-start-baseline \
    "baseline zumedo -e (Cyrillic)" "$BASELINE -e shared-start.cyrillic" \
    "zumedo -e (Cyrillic)" "$z -e shared-start.cyrillic"
  selected prefix-1k && bench prefix-1k-baseline "baseline zumedo" "$BASELINE prefix-1k" "zumedo" "$z prefix-1k"
  selected equal-64 && bench equal-64-baseline "baseline zumedo" "$BASELINE equal-64" "zumedo" "$z equal-64"
fi

# Peak memory, KB.
PEAKS=$OUT/hostile-peaks.tsv
: > "$PEAKS"
peak() {  # peak INPUT NAME COMMAND
  local kb
  kb=$( { /usr/bin/time -f %M bash -c "$3 > /dev/null" ; } 2>&1 | tail -n 1)
  printf '%s\t%s\t%s\n' "$1" "$2" "$kb" >> "$PEAKS"
}
if selected distinct; then
  peak distinct "zumedo -k" "$z -k distinct"
  peak distinct "C sort -u" "$C_SORT -u distinct"
fi
if selected equal-groups; then
  peak equal-groups "zumedo --parallel=8 --buffer-size=128M" "$z --parallel=8 --buffer-size=128M equal-groups"
  peak equal-groups "zumedo --parallel=1 --buffer-size=128M" "$z --parallel=1 --buffer-size=128M equal-groups"
  [ -n "${BASELINE:-}" ] && peak equal-groups "baseline zumedo --parallel=8 --buffer-size=128M" \
    "$BASELINE --parallel=8 --buffer-size=128M equal-groups"
fi
if selected long-line; then
  peak long-line "zumedo -f" "$z -f long-line.fox"
  peak long-line "zumedo -l" "$z -l long-line.latin3"
  peak long-line "zumedo -e" "$z -e long-line.utf8"
  peak long-line "zumedo -e (pipe)" "cat long-line.utf8 | $z -e"
  peak long-line "C sort" "$C_SORT long-line.utf8"
fi

{
  echo "$(date -u +%F), $(nproc) cores; hyperfine median of $RUNS runs after 1 warm-up; output to /dev/null."
  echo
  echo "| input | command | median (s) | × zumedo |"
  echo "| --- | --- | ---: | ---: |"
  awk -F '\t' '{ if (!($1 in first)) first[$1] = $3;
    printf "| %s | %s | %.3f | %.2f |\n", $1, $2, $3, $3 / first[$1] }' "$MEDIANS"
  if [ -s "$PEAKS" ]; then
    echo
    echo "| input | command | peak memory (KB) |"
    echo "| --- | --- | ---: |"
    awk -F '\t' '{ printf "| %s | %s | %s |\n", $1, $2, $3 }' "$PEAKS"
  fi
} | tee "$OUT/hostile.md"
