#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times zumedo against GNU sort and two baseline programs on Debian's Esperanto word list.
#
# One command from a fresh clone: installs what is missing from Debian, builds zumedo and the
# baselines (Release) into build-bench/, makes the inputs in bench/data/ once (later runs reuse
# them), checks that zumedo's output is right on every input before anything is timed, runs one
# hyperfine invocation per input, and prints a Markdown table of medians, ratios, targets and
# peak memory, which also goes to bench/out/latest.md.
#
#   bash bench/run.sh             everything
#   bash bench/run.sh --prepare   install, build, make the inputs and check them; time nothing
#   bash bench/run.sh shuffled x  only the inputs named (shuffled sorted ten-copies merging
#                                 distinct repeats accents caret x fox latin3 merge
#                                 merge-distinct tables)
#
# About 25 minutes on a 15-core machine, most of it GNU sort on the ten copies.
# Environment: RUNS (default 5) and WARMUP (default 1) for hyperfine, BUILD_DIR (default
# build-bench beside bench/), BASELINE (another zumedo binary, such as a build of an earlier
# commit, timed with -e beside this one on the shuffled, sorted and ten-copies inputs).
set -Eeuo pipefail
trap 'printf "run.sh: line %s: %s failed\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
DATA=$BENCH_DIR/data
OUT=$BENCH_DIR/out
RUNS=${RUNS:-5}
WARMUP=${WARMUP:-1}
WORD_LIST=/usr/share/dict/esperanto   # from Debian's wesperanto
POOL_WORDS=20000
REPEATED_LINES=10000000

GROUPS_ALL=(shuffled sorted ten-copies merging distinct repeats accents caret x fox latin3 merge
            merge-distinct tables)
PREPARE_ONLY=false
SELECTED=()
for arg in "$@"; do
  case $arg in
    --prepare) PREPARE_ONLY=true ;;
    shuffled | sorted | ten-copies | merging | distinct | repeats | accents | caret | x | fox | latin3 | merge | \
      merge-distinct | tables)
      SELECTED+=("$arg") ;;
    *) echo "usage: bash bench/run.sh [--prepare | INPUT...], INPUT one of ${GROUPS_ALL[*]}" >&2
       exit 2 ;;
  esac
done
((${#SELECTED[@]} > 0)) || SELECTED=("${GROUPS_ALL[@]}")

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'run.sh: %s\n' "$*" >&2; exit 1; }

# ---------------------------------------------------------------------------------------------
# What the run needs from Debian

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

install_missing() {
  local missing=()
  local pair
  # command-or-file:package
  for pair in hyperfine:hyperfine jq:jq openssl:openssl cmake:cmake c++:g++ make:make \
              shuf:coreutils iconv:libc-bin "$WORD_LIST":wesperanto /usr/share/dict/french:wfrench /usr/bin/time:time; do
    local what=${pair%%:*} package=${pair#*:}
    if [[ $what == /* ]]; then [[ -e $what ]] || missing+=("$package")
    else command -v "$what" >/dev/null || missing+=("$package"); fi
  done
  local package
  for package in locales-all libbenchmark-dev; do
    installed "$package" || missing+=("$package")
  done
  if ((${#missing[@]} > 0)); then
    say "installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >&2
  fi
  [[ $(LC_ALL=eo.UTF-8 locale charmap 2>/dev/null) == UTF-8 ]] ||
    die "the locale eo.UTF-8 is not available (Debian's locales-all provides it)"
}

# ---------------------------------------------------------------------------------------------
# The programs

build() {
  say "building into $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" \
    -DZUMEDO_BENCH=ON -DZUMEDO_TESTS=OFF -DZUMEDO_FUZZ=OFF -DZUMEDO_SANITIZE=OFF >/dev/null
  # The state of the sources as built: the commit, and "-dirty" for changes not yet committed.
  BUILT_FROM=$(git --no-optional-locks -C "$ROOT" describe --always --dirty 2>/dev/null || echo "unknown commit")
  cmake --build "$BUILD" -j "$(nproc)" --target zumedo io_floor threaded_floor std_sort \
    micro_bench >/dev/null
  ZUMEDO=$BUILD/zumedo
  IO_FLOOR=$BUILD/bench/io_floor
  THREADED_FLOOR=$BUILD/bench/threaded_floor
  # As many threads as zumedo takes by default: the processors, up to 8.
  FLOOR_THREADS=$(($(nproc) < 8 ? $(nproc) : 8))
  STD_SORT=$BUILD/bench/std_sort
}

# ---------------------------------------------------------------------------------------------
# The inputs

# An endless stream of bytes fixed by the seed word: the random source of every shuffle. (The
# bytes of `yes`, which repeat, make shuf -r draw only a handful of lines and leave a shuffle
# in long regular runs.) It ends when shuf stops reading.
seeded_bytes() {
  openssl enc -aes-256-ctr -pass "pass:zumedo-bench-$1" -nosalt -pbkdf2 </dev/zero 2>/dev/null ||
    true
}

# UTF-8 word list -> each notation, as zumedo writes it (the x of the x-convention in lower case).
to_caret() {
  LC_ALL=C sed 's/ĉ/c^/g; s/ĝ/g^/g; s/ĥ/h^/g; s/ĵ/j^/g; s/ŝ/s^/g; s/ŭ/u^/g;
                s/Ĉ/C^/g; s/Ĝ/G^/g; s/Ĥ/H^/g; s/Ĵ/J^/g; s/Ŝ/S^/g; s/Ŭ/U^/g'
}
to_x() {
  LC_ALL=C sed 's/ĉ/cx/g; s/ĝ/gx/g; s/ĥ/hx/g; s/ĵ/jx/g; s/ŝ/sx/g; s/ŭ/ux/g;
                s/Ĉ/Cx/g; s/Ĝ/Gx/g; s/Ĥ/Hx/g; s/Ĵ/Jx/g; s/Ŝ/Sx/g; s/Ŭ/Ux/g'
}
to_fox() {
  LC_ALL=C sed 's/ĉ/\xd4/g; s/ĝ/\xd5/g; s/ĥ/\xdf/g; s/ĵ/\xd9/g; s/ŝ/\xd6/g; s/ŭ/\xdc/g;
                s/Ĉ/\xac/g; s/Ĝ/\xad/g; s/Ĥ/\xa2/g; s/Ĵ/\xa1/g; s/Ŝ/\xae/g; s/Ŭ/\xa6/g'
}
to_latin3() { iconv -f UTF-8 -t ISO-8859-3; }

NOTATIONS=(caret x fox latin3)
declare -A NOTATION_OPTION=([caret]=-s [x]=-x [fox]=-f [latin3]=-l)

# make_data FILE COMMAND...: FILE from the output of COMMAND, unless FILE is already there.
make_data() {
  local file=$1
  shift
  [[ -s $file ]] && return 0
  say "making bench/data/$file"
  "$@" >"$file.part"
  mv "$file.part" "$file"
}

shuffle_words() { shuf --random-source=<(seeded_bytes shuffled) "$WORD_LIST"; }
ten_copies() {
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do cat "$SHUFFLED"; done |
    shuf --random-source=<(seeded_bytes ten)
}
pool_words() { awk -v n="$POOL_WORDS" '!seen[$0]++ { print; if (++k == n) exit }' "$SHUFFLED"; }
repeated_lines() {
  shuf -r -n "$REPEATED_LINES" --random-source=<(seeded_bytes repeats) "$POOL"
}
zumedo_order() { "$ZUMEDO" -e "$SHUFFLED"; }
# The halves of the ten copies, each sorted by zumedo: the inputs of --merge.
first_half() { head -n "$(($(wc -l <"$TEN") / 2))" "$TEN" | "$ZUMEDO" -e; }
second_half() { tail -n "+$(($(wc -l <"$TEN") / 2 + 1))" "$TEN" | "$ZUMEDO" -e; }
# The shuffled words as a table of three fields (line number, word, its length), as TSV and
# as CSV with the word quoted.
tsv_table() { awk '{ printf "%d\t%s\t%d\n", NR, $0, length($0) }' "$SHUFFLED"; }
# The same with an id of nine random digits first, as a dictionary's entries have: the plain
# sort of the numbered table reads nearly sorted input (a bucket of its first two digits holds
# lines 12, 120 to 129, 1200 to 1299 ... in their order), which the sort by the words does not.
ids_table() { awk 'BEGIN { srand(5) } { printf "%09d\t%s\t%d\n", int(rand() * 1e9), $0, length($0) }' "$SHUFFLED"; }
csv_table() { awk -F'\t' '{ printf "%s,\"%s\",%s\n", $1, $2, $3 }' "$TSV"; }
# The halves of one copy, each sorted: inputs of --merge whose lines hardly repeat.
first_half_of_one() { head -n "$(($(wc -l <"$SHUFFLED") / 2))" "$SHUFFLED" | "$ZUMEDO" -e; }
second_half_of_one() { tail -n "+$(($(wc -l <"$SHUFFLED") / 2 + 1))" "$SHUFFLED" | "$ZUMEDO" -e; }

# The inputs are named relative to bench/data/, the working directory from here on: zumedo
# takes an argument that starts with "/" for a group of options, as it does one with "-".
make_inputs() {
  mkdir -p "$DATA"
  cd "$DATA"
  SHUFFLED=shuffled.utf8
  SORTED=sorted.utf8
  TEN=ten-copies.utf8
  POOL=pool.utf8
  REPEATS=repeats.utf8
  DISTINCT=distinct.txt
  make_data "$SHUFFLED" shuffle_words
  make_data "$TEN" ten_copies
  make_data "$POOL" pool_words
  make_data "$REPEATS" repeated_lines
  make_data "$DISTINCT" seq 10000000
  HALVES=(ten-copies.half1.utf8 ten-copies.half2.utf8)
  make_data "${HALVES[0]}" first_half
  make_data "${HALVES[1]}" second_half
  TSV=shuffled.tsv
  CSV=shuffled.csv
  make_data "$TSV" tsv_table
  IDS=shuffled.ids.tsv
  make_data "$IDS" ids_table
  make_data "$CSV" csv_table
  HALVES_OF_ONE=(shuffled.half1.utf8 shuffled.half2.utf8)
  make_data "${HALVES_OF_ONE[0]}" first_half_of_one
  make_data "${HALVES_OF_ONE[1]}" second_half_of_one
  local n
  for n in "${NOTATIONS[@]}"; do
    make_data "shuffled.$n" "to_$n" <"$SHUFFLED"
  done
  # The same words in zumedo's own order: made by zumedo, and checked against it below.
  make_data "$SORTED" zumedo_order
}

# ---------------------------------------------------------------------------------------------
# Checks: a benchmark never times a wrong result

check() {
  local what=$1
  shift
  if "$@"; then
    printf '   ok  %s\n' "$what" >&2
  else
    die "check failed: $what"
  fi
}

check_inputs() {
  say "checking zumedo's output on every input"
  local checks=$OUT/checks
  mkdir -p "$checks"
  REFERENCE=$checks/shuffled.zumedo
  "$ZUMEDO" -e "$SHUFFLED" >"$REFERENCE"

  check "zumedo -e keeps every line of the shuffled list" \
    cmp -s <(LC_ALL=C sort "$REFERENCE") <(LC_ALL=C sort "$SHUFFLED")
  if ! cmp -s "$SORTED" "$REFERENCE"; then
    say "sorted.utf8 is not in zumedo's present order; making it again"
    cp "$REFERENCE" "$SORTED"
  fi
  check "zumedo -e on the sorted list writes it unchanged" \
    cmp -s <("$ZUMEDO" -e "$SORTED") "$SORTED"

  local n
  for n in "${NOTATIONS[@]}"; do
    "to_$n" <"$REFERENCE" >"$checks/expected.$n"
    check "zumedo ${NOTATION_OPTION[$n]} on the $n list = zumedo -e, converted to $n" \
      cmp -s <("$ZUMEDO" "${NOTATION_OPTION[$n]}" "shuffled.$n") "$checks/expected.$n"
  done

  check "zumedo -e --merge of the sorted halves of the ten copies = zumedo -e of them" \
    cmp -s <("$ZUMEDO" -e --merge "${HALVES[@]}") <("$ZUMEDO" -e "${HALVES[@]}")
  check "zumedo -e --merge of the sorted halves of one copy = zumedo -e of them" \
    cmp -s <("$ZUMEDO" -e --merge "${HALVES_OF_ONE[@]}") <("$ZUMEDO" -e "${HALVES_OF_ONE[@]}")

  check "zumedo -e on ten copies = each line of one copy ten times" \
    cmp -s <("$ZUMEDO" -e "$TEN" | uniq -c | awk '{ print $1, $2 }') \
           <(uniq -c "$REFERENCE" | awk '{ print 10 * $1, $2 }')

  "$ZUMEDO" -e -k "$REPEATS" >"$checks/repeats.counted"
  check "zumedo -e -k on the repeats: the distinct lines in zumedo -e order" \
    cmp -s <(awk '{ print $2 }' "$checks/repeats.counted") <("$ZUMEDO" -e "$POOL")
  check "zumedo -e -k on the repeats: the counts of LC_ALL=C sort | uniq -c" \
    cmp -s <(awk '{ print $2, $1 }' "$checks/repeats.counted" | LC_ALL=C sort) \
           <(LC_ALL=C sort "$REPEATS" | uniq -c | awk '{ print $2, $1 }')

  check "zumedo -e --key=2 on the table orders its words as zumedo -e orders them" \
    cmp -s <("$ZUMEDO" -e --field-separator=tab --key=2 "$TSV" | cut -f2) "$REFERENCE"
  check "zumedo -e --csv --key=2 on the CSV table = the TSV table's order" \
    cmp -s <("$ZUMEDO" -e --csv --key=2 "$CSV" | tr -d '"' | tr , '\t') \
           <("$ZUMEDO" -e --field-separator=tab --key=2 "$TSV")

  check "the I/O floor writes its input unchanged" cmp -s <("$IO_FLOOR" "$SHUFFLED") "$SHUFFLED"
  check "the threaded I/O floor writes its input unchanged" \
    cmp -s <("$THREADED_FLOOR" "$FLOOR_THREADS" "$SHUFFLED") "$SHUFFLED"
  check "the std::sort baseline writes the LC_ALL=C sort order" \
    cmp -s <("$STD_SORT" "$SHUFFLED") <(LC_ALL=C sort "$SHUFFLED")
  rm -f "$checks"/expected.*
}

# ---------------------------------------------------------------------------------------------
# Timing

q() { printf '%q' "$1"; }

selected() {
  local g
  for g in "${SELECTED[@]}"; do [[ $g == "$1" ]] && return 0; done
  return 1
}

# bench GROUP NAME COMMAND [NAME COMMAND]...: one hyperfine invocation, if the group is selected;
# the first command is the zumedo run that the group's ratios refer to. Medians go to $MEDIANS
# as GROUP, NAME, seconds.
bench() {
  local group=$1
  shift
  selected "$group" || return 0
  local args=()
  while (($# > 0)); do
    args+=(--command-name "$1" "$2 > /dev/null")
    shift 2
  done
  say "timing: $group"
  hyperfine --shell=bash --style basic --warmup "$WARMUP" --runs "$RUNS" \
    --export-json "$OUT/$group.json" "${args[@]}" >&2
  jq -r --arg g "$group" '.results[] | [$g, .command, .median] | @tsv' "$OUT/$group.json" \
    >>"$MEDIANS"
}

EO_SORT="LC_ALL=eo.UTF-8 sort"
C_SORT="LC_ALL=C sort"

# The peers of zumedo on one input, as NAME COMMAND pairs in PEERS.
peers_for() {
  local file
  file=$(q "$1")
  PEERS=(
    "eo sort" "$EO_SORT $file"
    "eo sort --parallel=1" "$EO_SORT --parallel=1 $file"
    "C sort" "$C_SORT $file"
    "C sort --parallel=1" "$C_SORT --parallel=1 $file"
    "I/O floor" "$(q "$IO_FLOOR") $file"
    "threaded I/O floor" "$(q "$THREADED_FLOOR") $FLOOR_THREADS $file"
    "std::sort" "$(q "$STD_SORT") $file"
  )
  if [ -n "${BASELINE:-}" ]; then
    PEERS+=("baseline zumedo -e" "$(q "$BASELINE") -e $file")
  fi
}

time_everything() {
  MEDIANS=$OUT/medians.tsv
  : >"$MEDIANS"
  local z f
  z=$(q "$ZUMEDO")
  f=$(q "$SHUFFLED")
  peers_for "$SHUFFLED"
  bench shuffled "zumedo -e" "$z -e $f" "zumedo -e --parallel=1" "$z -e --parallel=1 $f" \
    "zumedo -e --progress" "$z -e --progress $f" \
    "${PEERS[@]}"

  peers_for "$SORTED"
  bench sorted "zumedo -e" "$z -e $(q "$SORTED")" "zumedo -e (shuffled)" "$z -e $f" "${PEERS[@]}"

  peers_for "$TEN"
  bench ten-copies "zumedo -e" "$z -e $(q "$TEN")" "zumedo -e (one copy)" "$z -e $f" "${PEERS[@]}"

  # Two sorted halves of the ten copies merged, beside the sort of the same files.
  local h1 h2
  h1=$(q "${HALVES[0]}")
  h2=$(q "${HALVES[1]}")
  bench merge "zumedo -e --merge" "$z -e --merge $h1 $h2" "zumedo -e" "$z -e $h1 $h2" \
    "zumedo -e --merge --parallel=1" "$z -e --merge --parallel=1 $h1 $h2" \
    "C sort -m" "$C_SORT -m $h1 $h2"
  # The same for the halves of one copy, where a line hardly ever repeats the one before.
  h1=$(q "${HALVES_OF_ONE[0]}")
  h2=$(q "${HALVES_OF_ONE[1]}")
  bench merge-distinct "zumedo -e --merge" "$z -e --merge $h1 $h2" "zumedo -e" "$z -e $h1 $h2" \
    "zumedo -e --parallel=1" "$z -e --parallel=1 $h1 $h2" "C sort -m" "$C_SORT -m $h1 $h2"

  # The merging modes where every line repeats, but only far apart: the ten copies.
  local t
  t=$(q "$TEN")
  bench merging "zumedo -e -k" "$z -e -k $t" "zumedo -e -v" "$z -e -v $t" "zumedo -e" "$z -e $t"

  # Lines that are all distinct, counted.
  local d
  d=$(q "$DISTINCT")
  bench distinct "zumedo -k" "$z -k $d" "C sort -u" "$C_SORT -u $d" "zumedo" "$z $d"

  local r
  r=$(q "$REPEATS")
  bench repeats "zumedo -e -k" "$z -e -k $r" \
    "eo sort | uniq -c" "$EO_SORT $r | uniq -c" \
    "eo sort --parallel=1 | uniq -c" "$EO_SORT --parallel=1 $r | uniq -c" \
    "C sort | uniq -c" "$C_SORT $r | uniq -c" \
    "zumedo -e" "$z -e $r" \
    "I/O floor" "$(q "$IO_FLOOR") $r"

  # A list full of accents, beyond Esperanto's letters: Debian's French word list (wfrench).
  local accents=/usr/share/dict/french
  if [ -r "$accents" ]; then
    bench accents "zumedo -e" "$z -e < $accents" \
      "zumedo -e --parallel=1" "$z -e --parallel=1 < $accents" \
      "eo sort" "$EO_SORT $accents" \
      "C sort" "$C_SORT $accents" \
      "I/O floor" "$(q "$IO_FLOOR") $accents" \
      "threaded I/O floor" "$(q "$THREADED_FLOOR") $FLOOR_THREADS $accents" \
      ${BASELINE:+"baseline zumedo -e" "$(q "$BASELINE") -e < $accents"}
  fi

  # A table sorted by its second field: against the plain sort of the same file, GNU sort by
  # the same field, and the same table as CSV.
  local tsv csv
  tsv=$(q "$TSV")
  csv=$(q "$CSV")
  bench tables "zumedo -e --key=2" "$z -e --field-separator=tab --key=2 $tsv" \
    "zumedo -e (same file)" "$z -e $tsv" \
    "zumedo -e --csv --key=2" "$z -e --csv --key=2 $csv" \
    "C sort -t TAB -k2,2" "$C_SORT -t \$'\\t' -k2,2 $tsv" \
    "zumedo -e --key=2 (ids)" "$z -e --field-separator=tab --key=2 $(q "$IDS")" \
    "zumedo -e (same ids file)" "$z -e $(q "$IDS")"

  local n file
  for n in "${NOTATIONS[@]}"; do
    file=$(q "shuffled.$n")
    bench "$n" "zumedo ${NOTATION_OPTION[$n]}" "$z ${NOTATION_OPTION[$n]} $file" \
      "zumedo -e (UTF-8)" "$z -e $f" \
      "C sort" "$C_SORT $file" \
      "I/O floor" "$(q "$IO_FLOOR") $file"
  done
}

# Peak resident memory in KB of one run of a bash command line, its output discarded.
peak_kb() {
  local file=$OUT/peak.txt
  /usr/bin/time -f %M -o "$file" bash -c "$1 > /dev/null"
  tail -n 1 "$file"
}

measure_memory() {
  say "measuring peak memory"
  MEMORY=$OUT/memory.tsv
  : >"$MEMORY"
  local z f t r d
  z=$(q "$ZUMEDO")
  f=$(q "$SHUFFLED")
  t=$(q "$TEN")
  r=$(q "$REPEATS")
  d=$(q "$DISTINCT")
  local rows=(
    shuffled "zumedo -e" "$z -e $f"
    shuffled "zumedo -e --parallel=1" "$z -e --parallel=1 $f"
    shuffled "eo sort --parallel=1" "$EO_SORT --parallel=1 $f"
    shuffled "eo sort" "$EO_SORT $f"
    shuffled "C sort" "$C_SORT $f"
    shuffled "I/O floor" "$(q "$IO_FLOOR") $f"
    shuffled "std::sort" "$(q "$STD_SORT") $f"
    ten-copies "zumedo -e" "$z -e $t"
    ten-copies "zumedo -e --parallel=1" "$z -e --parallel=1 $t"
    ten-copies "eo sort" "$EO_SORT $t"
    ten-copies "eo sort --parallel=1" "$EO_SORT --parallel=1 $t"
    merging "zumedo -e -k" "$z -e -k $t"
    merge "zumedo -e --merge" "$z -e --merge $(q "${HALVES[0]}") $(q "${HALVES[1]}")"
    distinct "zumedo -k" "$z -k $d"
    distinct "C sort -u" "$C_SORT -u $d"
    repeats "zumedo -e -k" "$z -e -k $r"
    repeats "eo sort --parallel=1 | uniq -c" "$EO_SORT --parallel=1 $r | uniq -c"
    tables "zumedo -e --key=2" "$z -e --field-separator=tab --key=2 $(q "$TSV")"
    tables "zumedo -e (same file)" "$z -e $(q "$TSV")"
  )
  local i
  for ((i = 0; i < ${#rows[@]}; i += 3)); do
    selected "${rows[i]}" || continue
    printf '%s\t%s\t%s\n' "${rows[i]}" "${rows[i + 1]}" "$(peak_kb "${rows[i + 2]}")" >>"$MEMORY"
  done
}

# ---------------------------------------------------------------------------------------------
# The report

report() {
  local cpu
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
  echo "## Benchmark: zumedo built from $BUILT_FROM"
  echo
  echo "$(date -u +%Y-%m-%d), ${cpu:-unknown CPU}, $(nproc) cores; hyperfine median of $RUNS runs" \
    "after $WARMUP warm-up; output to /dev/null. Word list: $(wc -l <"$SHUFFLED") lines," \
    "$(($(wc -c <"$SHUFFLED") / 1000)) kB; repeats: $REPEATED_LINES lines of $POOL_WORDS words."
  echo
  echo "| input | command | median (s) | × zumedo | zumedo ÷ this |"
  echo "| --- | --- | ---: | ---: | ---: |"
  sed 's/|/\\|/g' "$MEDIANS" | awk -F'\t' '
    $1 != group { group = $1; base = $3 }
    { printf "| %s | %s | %.3f | %.2f | %.3f |\n", $1, $2, $3, $3 / base, base / $3 }
  '
  local targets
  targets=$(awk -F'\t' '
    FILENAME == ARGV[1] { t[$1 "|" $2] = $3; next }
    { m[$1 "|" $2] = $3 }
    function row(what, a, b, limit, x) {
      if (!(a in t) || !(b in t)) return
      x = t[a] / t[b]
      printf "| %s | %.3f | ≤ %s | %s |\n", what, x, limit, x <= limit + 0 ? "yes" : "**no**"
    }
    function ratio(what, a, b) {
      if (!(a in t) || !(b in t)) return
      printf "| %s | %.3f | (no target) | |\n", what, t[a] / t[b]
    }
    function memory(what, a, b, x) {
      if (!(a in m) || !(b in m)) return
      x = m[a] / m[b]
      printf "| %s | %.3f | ≤ 1 | %s |\n", what, x, x <= 1 ? "yes" : "**no**"
    }
    END {
      row("shuffled -e ÷ I/O floor", "shuffled|zumedo -e", "shuffled|I/O floor", 1)
      ratio("shuffled -e ÷ threaded I/O floor", "shuffled|zumedo -e", "shuffled|threaded I/O floor")
      row("shuffled -e ÷ eo sort", "shuffled|zumedo -e", "shuffled|eo sort", 0.05)
      row("shuffled -e ÷ C sort", "shuffled|zumedo -e", "shuffled|C sort", 0.15)
      row("shuffled -e ÷ baseline", "shuffled|zumedo -e", "shuffled|baseline zumedo -e", 1)
      row("sorted ÷ shuffled", "sorted|zumedo -e", "sorted|zumedo -e (shuffled)", 1)
      row("ten copies -e ÷ eo sort", "ten-copies|zumedo -e", "ten-copies|eo sort", 0.03)
      row("ten copies ÷ one copy", "ten-copies|zumedo -e", "ten-copies|zumedo -e (one copy)", 11)
      row("ten copies -e -k ÷ -e", "merging|zumedo -e -k", "merging|zumedo -e", 1)
      row("merge of two sorted halves ÷ their sort", "merge|zumedo -e --merge", "merge|zumedo -e",
          0.5)
      row("ten copies -e -v ÷ -e", "merging|zumedo -e -v", "merging|zumedo -e", 1)
      row("distinct -k ÷ C sort -u", "distinct|zumedo -k", "distinct|C sort -u", 0.8)
      row("accents -e ÷ I/O floor", "accents|zumedo -e", "accents|I/O floor", 1.1)
      ratio("accents -e ÷ threaded I/O floor", "accents|zumedo -e", "accents|threaded I/O floor")
      row("accents -e ÷ baseline", "accents|zumedo -e", "accents|baseline zumedo -e", 1)
      row("accents -e ÷ eo sort", "accents|zumedo -e", "accents|eo sort", 0.1)
      row("accents -e ÷ C sort", "accents|zumedo -e", "accents|C sort", 1)
      row("repeats -e -k ÷ eo sort \\| uniq -c", "repeats|zumedo -e -k",
          "repeats|eo sort \\| uniq -c", 0.05)
      row("tables -e --key=2 ÷ -e of the same file", "tables|zumedo -e --key=2",
          "tables|zumedo -e (same file)", 1.3)
      row("tables of ids -e --key=2 ÷ -e of the same file", "tables|zumedo -e --key=2 (ids)",
          "tables|zumedo -e (same ids file)", 1.3)
      row("tables -e --key=2 ÷ C sort -t TAB -k2,2", "tables|zumedo -e --key=2",
          "tables|C sort -t TAB -k2,2", 0.2)
      row("tables --csv ÷ TSV", "tables|zumedo -e --csv --key=2", "tables|zumedo -e --key=2", 1.5)
      memory("shuffled -e peak memory ÷ eo sort", "shuffled|zumedo -e", "shuffled|eo sort")
      memory("shuffled -e --parallel=1 peak memory ÷ eo sort --parallel=1",
             "shuffled|zumedo -e --parallel=1", "shuffled|eo sort --parallel=1")
      memory("ten copies -e peak memory ÷ eo sort", "ten-copies|zumedo -e", "ten-copies|eo sort")
      memory("ten copies -e -k peak memory ÷ eo sort", "merging|zumedo -e -k", "ten-copies|eo sort")
      memory("distinct -k peak memory ÷ C sort -u", "distinct|zumedo -k", "distinct|C sort -u")
      if ("merge|zumedo -e --merge" in m)
        printf "| merge of two sorted halves peak memory (KB) | %d | ≤ 65536 | %s |\n",
               m["merge|zumedo -e --merge"], m["merge|zumedo -e --merge"] <= 65536 ? "yes" : "**no**"
      if (("tables|zumedo -e --key=2" in m) && ("tables|zumedo -e (same file)" in m)) {
        x = m["tables|zumedo -e --key=2"] / m["tables|zumedo -e (same file)"]
        printf "| %s | %.3f | ≤ 1.2 | %s |\n", "tables --key=2 peak memory ÷ -e of the same file", x,
               x <= 1.2 ? "yes" : "**no**"
      }
      memory("ten copies -e --parallel=1 peak memory ÷ eo sort --parallel=1",
             "ten-copies|zumedo -e --parallel=1", "ten-copies|eo sort --parallel=1")
    }
  ' <(sed 's/|/\\|/g' "$MEDIANS") <(sed 's/|/\\|/g' "$MEMORY"))
  if [[ -n $targets ]]; then
    echo
    echo "| target | measured | limit | met |"
    echo "| --- | ---: | ---: | :---: |"
    echo "$targets"
  fi
  if [[ -s $MEMORY ]]; then
    echo
    echo "| input | command | peak memory (KB) |"
    echo "| --- | --- | ---: |"
    sed 's/|/\\|/g' "$MEMORY" | awk -F'\t' '{ printf "| %s | %s | %d |\n", $1, $2, $3 }'
  fi
}

# ---------------------------------------------------------------------------------------------

install_missing
build
mkdir -p "$OUT"
make_inputs
check_inputs
$PREPARE_ONLY && exit 0
time_everything
measure_memory
report | tee "$OUT/latest.md"
