#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times python3 -m zumedo.dask and the bag API against the program zumedo on ten copies of
# Debian's Esperanto word list (wesperanto), shuffled as bench/run.sh makes them, beside
# `zumedo --parallel=1` in the same run, and prints a Markdown table of the medians:
#   - the command with a local cluster of its own of 1 and 4 workers, for -e and -e -k;
#   - the bag API (bench/dask_bag.py: zumedo.dask.sort on a bag of the file's lines, its
#     partitions written to files) on a local cluster of its own of 4 workers;
#   - the command with --scheduler to a cluster already up (bench/dask_cluster.py) of 1 and 4
#     workers, with the library's threads by default and on one thread a task, and the scaling
#     between them on one thread a task.
# Each task sorts on the threads that zumedo.dask gives it by default (the processors over the
# workers) unless a row says --threads.
#
#   bash bench/dask.sh
#
# Before anything is timed, each output is checked against the program's, byte for byte. The
# input is bench/data/ten-copies.utf8 (made as bench/run.sh makes it, unless it is there
# already); HEAD_LINES=N takes its first N lines instead.
# Environment: HEAD_LINES, RUNS (default 5; the median is shown), WORKERS (default "1 4"),
# PYTHON (default Debian's python3, which must have python3-dask and python3-distributed),
# BUILD_DIR (default build-dask-bench beside bench/).
set -Eeuo pipefail
trap 'printf "dask.sh: line %s: %s failed\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-dask-bench}
DATA=$BENCH_DIR/data
PYTHON=${PYTHON:-/usr/bin/python3}
RUNS=${RUNS:-5}
WORKERS=${WORKERS:-1 4}
WORD_LIST=/usr/share/dict/esperanto   # from Debian's wesperanto

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'dask.sh: %s\n' "$*" >&2; exit 1; }

[[ -e $WORD_LIST ]] || die "$WORD_LIST is missing (Debian: wesperanto)"
"$PYTHON" -c 'import dask.bag, distributed' 2>/dev/null ||
  die "$PYTHON cannot import dask and distributed (Debian: python3-dask python3-distributed)"

say "building into $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZUMEDO_TESTS=OFF -DZUMEDO_FUZZ=OFF \
  -DZUMEDO_PYTHON=ON -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zumedo zumedo_python >/dev/null
ZUMEDO=$BUILD/zumedo
export PYTHONPATH=$BUILD/python/site PYTHONDONTWRITEBYTECODE=1

# The ten copies, as bench/run.sh makes them.
seeded_bytes() {
  openssl enc -aes-256-ctr -pass "pass:zumedo-bench-$1" -nosalt -pbkdf2 </dev/zero 2>/dev/null ||
    true
}
mkdir -p "$DATA"
cd "$DATA"
if [[ ! -s ten-copies.utf8 ]]; then
  [[ -s shuffled.utf8 ]] || {
    say "making bench/data/shuffled.utf8"
    shuf --random-source=<(seeded_bytes shuffled) "$WORD_LIST" >shuffled.utf8.part
    mv shuffled.utf8.part shuffled.utf8
  }
  say "making bench/data/ten-copies.utf8"
  for i in 1 2 3 4 5 6 7 8 9 10; do cat shuffled.utf8; done |
    shuf --random-source=<(seeded_bytes ten) >ten-copies.utf8.part
  mv ten-copies.utf8.part ten-copies.utf8
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${HEAD_LINES:-} ]]; then
  head -n "$HEAD_LINES" ten-copies.utf8 >"$work/input.utf8"
  INPUT=$work/input.utf8
else
  INPUT=$DATA/ten-copies.utf8
fi
# zumedo takes an argument that starts with "/" for options: the input is named relatively.
cd "$(dirname "$INPUT")"
NAME=$(basename "$INPUT")

# seconds COMMAND...: the wall time of one run, output to /dev/null.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' 
}
# median COMMAND...: the median of RUNS runs.
median() {
  local i
  for ((i = 0; i < RUNS; i++)); do seconds "$@"; done | sort -g |
    awk '{ t[NR] = $1 } END { printf "%.2f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# threads_of WORKERS THREADS: the threads a task sorts on, as the row says them; by default
# the processors over the workers (one thread each), as zumedo.dask.threads_of_cluster says.
threads_of() {
  local n=$2
  [[ $n != default ]] || n=$(($(nproc) / $1 > 0 ? $(nproc) / $1 : 1))
  printf '%s thread%s a task' "$n" "$([[ $n == 1 ]] || echo s)"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# check WHAT: the parts in $work/out against $work/expected.
check() {
  cat "$work"/out/part-* | cmp -s - "$work/expected" || die "$1 differs from the program"
}

rows=()
scaling=
for mode in "-e" "-e -k"; do
  read -r -a options <<<"$mode"
  "$ZUMEDO" "${options[@]}" --parallel=1 "$NAME" >"$work/expected"
  program=$(median "$ZUMEDO" "${options[@]}" --parallel=1 "$NAME")
  rows+=("| zumedo $mode --parallel=1 | program | $program | 1.00 |")
  for n in $WORKERS; do
    say "checking and timing zumedo.dask $mode with $n workers"
    rm -rf "$work/out"
    "$PYTHON" -m zumedo.dask --workers="$n" "${options[@]}" "$NAME" --output="$work/out"
    check "python3 -m zumedo.dask $mode with $n workers"
    t=$(median "$PYTHON" -m zumedo.dask --workers="$n" "${options[@]}" "$NAME" --output="$work/out")
    rows+=("| python3 -m zumedo.dask $mode | $n, own cluster; $((2 * n)) ranges and parts; $(threads_of "$n" default) | $t | $(ratio "$t" "$program") |")
  done
  [[ $mode == "-e" ]] || continue

  say "checking and timing the bag API with 4 workers"
  rm -rf "$work/out"
  "$PYTHON" "$BENCH_DIR/dask_bag.py" "$NAME" "$work/out" 4
  check "the bag API"
  t=$(median "$PYTHON" "$BENCH_DIR/dask_bag.py" "$NAME" "$work/out" 4)
  rows+=("| zumedo.dask.sort, a bag of lines | 4, own cluster; 8 partitions; $(threads_of 4 default) | $t | $(ratio "$t" "$program") |")

  # The command's path once the cluster is up.
  warm=()
  for n in $WORKERS; do
    say "timing zumedo.dask $mode with --scheduler to a cluster of $n workers"
    : >"$work/address"
    "$PYTHON" "$BENCH_DIR/dask_cluster.py" "$n" >"$work/address" 2>/dev/null &
    cluster=$!
    for ((i = 0; i < 300; i++)); do
      [[ -s $work/address ]] && break
      sleep 0.1
    done
    address=$(head -n 1 "$work/address")
    [[ -n $address ]] || die "the cluster of $n workers did not start"
    # With the threads of the library by default, and on one thread a task: the workers
    # alone, which the scaling is measured on.
    for threads in default 1; do
      thread_option=()
      [[ $threads == default ]] || thread_option=(--threads="$threads")
      rm -rf "$work/out"
      "$PYTHON" -m zumedo.dask --scheduler="$address" "${thread_option[@]}" "${options[@]}" \
        "$NAME" --output="$work/out"
      check "python3 -m zumedo.dask --scheduler with $n workers"
      t=$(median "$PYTHON" -m zumedo.dask --scheduler="$address" "${thread_option[@]}" \
        "${options[@]}" "$NAME" --output="$work/out")
      [[ $threads == default ]] || warm+=("$t")
      rows+=("| python3 -m zumedo.dask $mode --scheduler${thread_option[*]:+ ${thread_option[*]}} | $n, cluster up; $((2 * n)) ranges and parts; $(threads_of "$n" "$threads") | $t | $(ratio "$t" "$program") |")
    done
    kill "$cluster"
    wait "$cluster" 2>/dev/null || true
  done
  if [[ ${#warm[@]} -ge 2 ]]; then
    scaling="Scaling from ${WORKERS%% *} to ${WORKERS##* } workers with the cluster up, one thread a task: $(ratio "${warm[0]}" "${warm[-1]}")×."
  fi
done

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo "## zumedo.dask against zumedo"
echo
echo "$(date -u +%Y-%m-%d), ${cpu:-unknown CPU}, $(nproc) cores; median of $RUNS runs, wall time" \
  "with the imports, and the start and close of a cluster of the command's own." \
  "Input: $(wc -l <"$NAME") lines, $(($(wc -c <"$NAME") / 1000)) kB."
echo
echo "| command | workers | seconds | × zumedo --parallel=1 |"
echo "| --- | ---: | ---: | ---: |"
printf '%s\n' "${rows[@]}"
[[ -z $scaling ]] || printf '\n%s\n' "$scaling"
