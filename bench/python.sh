#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the Python module on Debian's Esperanto word list, shuffled as bench/run.sh shuffles it
# (bench/data/shuffled.utf8, made here when it is missing), beside its peers in Python: ICU's
# eo collator through PyICU (Debian's python3-icu) and locale.strxfrm in eo.UTF-8, and beside
# the program. One hyperfine invocation; each Python command reads the list and sorts it once
# (bench/python_sort.py), and the command that only reads it gives the part of every other
# that is not the sort, which the table takes off. Prints a Markdown table of medians and of
# ratios to the ICU line, which also goes to bench/out/python.md.
#
#   bash bench/python.sh
#
# Environment: RUNS (default 10) and WARMUP (default 1) for hyperfine, BUILD_DIR (default
# build-bench beside bench/), PYTHON (default /usr/bin/python3, which the module is built for),
# BASELINE (the site folder of another build of the module, such as build/python/site of an
# earlier commit, whose sort_lines and sort_key are timed beside these).
set -Eeuo pipefail
trap 'printf "python.sh: line %s: %s failed\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
DATA=$BENCH_DIR/data
OUT=$BENCH_DIR/out
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-1}
PYTHON=${PYTHON:-/usr/bin/python3}
WORD_LIST=/usr/share/dict/esperanto   # from Debian's wesperanto

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'python.sh: %s\n' "$*" >&2; exit 1; }

missing=()
for pair in hyperfine:hyperfine jq:jq openssl:openssl cmake:cmake shuf:coreutils \
            "$WORD_LIST":wesperanto; do
  what=${pair%%:*}
  if [[ $what == /* ]]; then [[ -e $what ]] || missing+=("${pair#*:}")
  else command -v "$what" > /dev/null || missing+=("${pair#*:}"); fi
done
"$PYTHON" -c 'import icu' 2> /dev/null || missing+=(python3-icu)
"$PYTHON" -c 'import pybind11' 2> /dev/null || missing+=(python3-pybind11)
((${#missing[@]} == 0)) || die "missing: ${missing[*]} (tools/install-dependencies.sh installs them)"
[[ $(LC_ALL=eo.UTF-8 locale charmap 2> /dev/null) == UTF-8 ]] ||
  die "the locale eo.UTF-8 is not available (Debian's locales-all provides it)"

say "building the program and the module into $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZUMEDO_TESTS=OFF -DZUMEDO_PYTHON=ON \
  -DPython3_EXECUTABLE="$PYTHON" -Dpybind11_DIR="$("$PYTHON" -c 'import pybind11; print(pybind11.get_cmake_dir())')" \
  > /dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zumedo zumedo_python > /dev/null
BUILT_FROM=$(git --no-optional-locks -C "$ROOT" describe --always --dirty 2> /dev/null || echo "unknown commit")

# The same shuffle as bench/run.sh: shuf with a random source fixed by a seed word.
mkdir -p "$DATA" "$OUT"
cd "$DATA"
if [[ ! -s shuffled.utf8 ]]; then
  say "making bench/data/shuffled.utf8"
  shuf --random-source=<(openssl enc -aes-256-ctr -pass "pass:zumedo-bench-shuffled" -nosalt \
                           -pbkdf2 < /dev/zero 2> /dev/null || true) "$WORD_LIST" > shuffled.utf8.part
  mv shuffled.utf8.part shuffled.utf8
fi
export PYTHONPATH=$BUILD/python/site PYTHONDONTWRITEBYTECODE=1
"$BUILD/zumedo" -e shuffled.utf8 > "$OUT/python-expected.utf8"
"$PYTHON" "$BENCH_DIR/python_sort.py" --check shuffled.utf8 "$OUT/python-expected.utf8" >&2

script=$BENCH_DIR/python_sort.py
baseline=()
if [[ -n ${BASELINE-} ]]; then
  [[ -d $BASELINE/zumedo ]] || die "BASELINE=$BASELINE holds no zumedo package"
  baseline=(--command-name "baseline zumedo.sort_lines(words)"
            "PYTHONPATH=$BASELINE $PYTHON $script sort_lines shuffled.utf8"
            --command-name "baseline sorted(words, key=zumedo.sort_key)"
            "PYTHONPATH=$BASELINE $PYTHON $script sort_key shuffled.utf8")
fi
say "timing"
hyperfine --shell=bash --style basic --warmup "$WARMUP" --runs "$RUNS" \
  --export-json "$OUT/python.json" \
  --command-name "zumedo -e" "$BUILD/zumedo -e shuffled.utf8 > /dev/null" \
  --command-name "zumedo -e --parallel=1" "$BUILD/zumedo -e --parallel=1 shuffled.utf8 > /dev/null" \
  --command-name read "$PYTHON $script read shuffled.utf8" \
  --command-name "zumedo.sort_lines(words)" "$PYTHON $script sort_lines shuffled.utf8" \
  --command-name "zumedo.sort_lines(words, threads=1)" "$PYTHON $script sort_lines_1 shuffled.utf8" \
  --command-name "sorted(words, key=zumedo.sort_key)" "$PYTHON $script sort_key shuffled.utf8" \
  --command-name "sorted(words, key=collator.getSortKey)" "$PYTHON $script icu shuffled.utf8" \
  --command-name "sorted(words, key=locale.strxfrm)" "$PYTHON $script strxfrm shuffled.utf8" \
  "${baseline[@]}" >&2

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
{
  echo "$(date -u +%Y-%m-%d), ${cpu:-unknown CPU}, $(nproc) cores, $BUILT_FROM; hyperfine median of $RUNS runs"
  echo "after $WARMUP warm-up; $(wc -l < shuffled.utf8) words. A Python line's sort is its median less the"
  echo "median of reading the list alone; ratios are to the ICU line's sort."
  echo
  jq -r '
    (.results | map({(.command): .median}) | add) as $m
    | ($m["read"]) as $read
    | ($m["sorted(words, key=collator.getSortKey)"] - $read) as $icu
    | "| command | median (s) | sort (s) | ÷ ICU |",
      "|---|---:|---:|---:|",
      (.results[] | .command as $c | .median as $t
       | if ($c | startswith("zumedo -e")) then
           "| `\($c)` | \($t * 1000 | round / 1000) | \($t * 1000 | round / 1000) | \($t / $icu * 100 | round / 100) |"
         elif $c == "read" then
           "| reading the list alone | \($t * 1000 | round / 1000) | | |"
         else
           "| `\($c)` | \($t * 1000 | round / 1000) | \(($t - $read) * 1000 | round / 1000) | \(($t - $read) / $icu * 100 | round / 100) |"
         end)
  ' "$OUT/python.json"
} | tee "$OUT/python.md"
