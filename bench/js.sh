#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the JavaScript package and the web page on Debian's Esperanto word list, shuffled as
# bench/run.sh shuffles it, beside the program on one thread and beside the obvious JavaScript
# alternative (Array.prototype.sort with Intl.Collator('eo').compare) in the same Node, and
# measures the package's WebAssembly. Prints a Markdown table of medians and ratios, which also
# goes to bench/out/js.md.
#
#   bash bench/js.sh
#
# Builds zumedo and the WebAssembly tree (Release) into build-bench/ (BUILD_DIR), checks that
# the package's output is the program's before anything is timed. A few minutes.
# Environment: RUNS (default 5) and WARMUP (default 1) for hyperfine and the in-process and
# page medians; CHROMIUM (default: chromium on the PATH).
set -Eeuo pipefail
trap 'printf "js.sh: line %s: %s failed\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
DATA=$BENCH_DIR/data
OUT=$BENCH_DIR/out
RUNS=${RUNS:-5}
WARMUP=${WARMUP:-1}
WORD_LIST=/usr/share/dict/esperanto # from Debian's wesperanto
CHROMIUM=${CHROMIUM:-$(command -v chromium || true)}

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'js.sh: %s\n' "$*" >&2; exit 1; }

for tool in hyperfine:hyperfine jq:jq node:nodejs emcc:emscripten openssl:openssl gzip:gzip; do
  command -v "${tool%%:*}" > /dev/null || die "no ${tool%%:*} (Debian: ${tool#*:})"
done
[[ -e $WORD_LIST ]] || die "no $WORD_LIST (Debian: wesperanto)"
[[ -d $ROOT/js/node_modules/puppeteer-core ]] || die "no puppeteer-core: run npm ci in js/"
[[ -n $CHROMIUM ]] || die "no chromium (Debian: chromium)"

say "building into $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZUMEDO_TESTS=OFF -DZUMEDO_FUZZ=OFF \
  -DZUMEDO_WASM=ON -DZUMEDO_PYTHON=OFF -DZUMEDO_SQLITE=OFF > /dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zumedo zumedo_wasm_tree > /dev/null
BUILT_FROM=$(git --no-optional-locks -C "$ROOT" describe --always --dirty 2> /dev/null || echo "unknown commit")
ZUMEDO=$BUILD/zumedo
PACKAGE=$BUILD/wasm/js
WEB=$BUILD/wasm/web
[[ -e $PACKAGE/node_modules ]] || ln -s "$ROOT/js/node_modules" "$PACKAGE/node_modules"

# The shuffled word list, as bench/run.sh makes it.
seeded_bytes() {
  openssl enc -aes-256-ctr -pass "pass:zumedo-bench-$1" -nosalt -pbkdf2 < /dev/zero 2> /dev/null ||
    true
}
# The inputs are named relative to bench/data/, the working directory from here on: zumedo
# takes an argument that starts with "/" for a group of options.
mkdir -p "$DATA" "$OUT"
cd "$DATA"
SHUFFLED=shuffled.utf8
if [[ ! -s $SHUFFLED ]]; then
  say "making bench/data/shuffled.utf8"
  shuf --random-source=<(seeded_bytes shuffled) "$WORD_LIST" > "$SHUFFLED.part"
  mv "$SHUFFLED.part" "$SHUFFLED"
fi
CARET=js-shuffled.caret
if [[ ! -s $CARET ]]; then
  LC_ALL=C sed 's/ĉ/c^/g; s/ĝ/g^/g; s/ĥ/h^/g; s/ĵ/j^/g; s/ŝ/s^/g; s/ŭ/u^/g;
                s/Ĉ/C^/g; s/Ĝ/G^/g; s/Ĥ/H^/g; s/Ĵ/J^/g; s/Ŝ/S^/g; s/Ŭ/U^/g' "$SHUFFLED" > "$CARET"
fi

SORT=(node "$BENCH_DIR/js_sort.mjs" "$PACKAGE")
say "checking the package's output against the program's"
cmp <("${SORT[@]}" zumedo utf8 "$SHUFFLED") <("$ZUMEDO" -e --parallel=1 "$SHUFFLED") ||
  die "sortLines differs from zumedo -e"
cmp <("${SORT[@]}" zumedo-progress utf8 "$SHUFFLED") <("$ZUMEDO" -e --parallel=1 "$SHUFFLED") ||
  die "sortLines with progress differs from zumedo -e"
cmp <("${SORT[@]}" zumedo caret "$CARET") <("$ZUMEDO" -s --parallel=1 "$CARET") ||
  die "sortLines differs from zumedo -s"
# How far Intl.Collator('eo') is from the program's order (it is not the measure of speed).
intl_differs=$(cmp <("${SORT[@]}" intl utf8 "$SHUFFLED") <("$ZUMEDO" -e --parallel=1 "$SHUFFLED") |
  wc -l || true)

say "timing whole commands (hyperfine, $RUNS runs)"
hyperfine --shell=bash --style basic --warmup "$WARMUP" --runs "$RUNS" --export-json "$OUT/js.json" \
  -n "zumedo -e --parallel=1" "$ZUMEDO -e --parallel=1 $SHUFFLED > /dev/null" \
  -n "node: sortLines utf8" "${SORT[*]} zumedo utf8 $SHUFFLED > /dev/null" \
  -n "node: Intl.Collator('eo')" "${SORT[*]} intl utf8 $SHUFFLED > /dev/null" \
  -n "zumedo -s --parallel=1" "$ZUMEDO -s --parallel=1 $CARET > /dev/null" \
  -n "node: sortLines caret" "${SORT[*]} zumedo caret $CARET > /dev/null" \
  -n "node: startup and module load" "node -e 'await import(\"$PACKAGE/index.js\")' --input-type=module" \
  > /dev/null
median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' "$OUT/js.json"; }

say "timing the sorts alone (in process, median of $RUNS)"
inproc_sort=$("${SORT[@]}" zumedo utf8 "$SHUFFLED" --times="$RUNS")
inproc_parts=$("${SORT[@]}" zumedo-progress utf8 "$SHUFFLED" --times="$RUNS")
inproc_intl=$("${SORT[@]}" intl utf8 "$SHUFFLED" --times="$RUNS")
# The one sort of a fresh process, while V8 still compiles the module's hot code for speed.
inproc_first=$(for _ in $(seq "$RUNS"); do "${SORT[@]}" zumedo utf8 "$SHUFFLED" --times=first; done |
  sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
say "timing the page in $CHROMIUM (median of $RUNS)"
read -r page_ms page_progress < <(node "$BENCH_DIR/js_page.mjs" "$PACKAGE" "$WEB" "$CHROMIUM" "$SHUFFLED" utf8 "$RUNS")

wasm=$PACKAGE/dist/zumedo-core.wasm
wasm_bytes=$(stat -c %s "$wasm")
wasm_gzip=$(gzip -9c "$wasm" | wc -c)
# The code and the data (the constant tables, most of them Unicode's) of the module.
read -r _ code_bytes code_gzip _ data_bytes data_gzip < <(node "$BENCH_DIR/wasm_sections.mjs" "$wasm")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
program=$(median "zumedo -e --parallel=1")
node_sort=$(median "node: sortLines utf8")
node_intl=$(median "node: Intl.Collator('eo')")
program_caret=$(median "zumedo -s --parallel=1")
node_caret=$(median "node: sortLines caret")
startup=$(median "node: startup and module load")
words=$(wc -l < "$SHUFFLED")
{
  echo "bash bench/js.sh on $BUILT_FROM, $(nproc) cores, $RUNS runs, $words words ($(du -h "$SHUFFLED" | cut -f1)), $(node --version), $("$CHROMIUM" --version 2> /dev/null | head -1)"
  echo
  echo "| what | median | ratio |"
  echo "|---|---:|---:|"
  printf '| `zumedo -e --parallel=1` | %.3f s | 1 |\n' "$program"
  printf '| node: `sortLines(bytes, {notation: "utf8"})`, whole command | %.3f s | %s× the program |\n' "$node_sort" "$(ratio "$node_sort" "$program")"
  printf '| node: `lines.sort(new Intl.Collator("eo").compare)`, whole command | %.3f s | %s× the program |\n' "$node_intl" "$(ratio "$node_intl" "$program")"
  printf '| sortLines against Intl.Collator, whole commands | | %s× |\n' "$(ratio "$node_sort" "$node_intl")"
  printf '| `zumedo -s --parallel=1` (caret) | %.3f s | 1 |\n' "$program_caret"
  printf '| node: `sortLines` caret, whole command | %.3f s | %s× the program |\n' "$node_caret" "$(ratio "$node_caret" "$program_caret")"
  printf '| node: start and module load alone | %.3f s | |\n' "$startup"
  printf '| in process: `sortLines` | %s ms | %s× the program |\n' "$inproc_sort" "$(ratio "$inproc_sort" "$(awk -v s="$program" 'BEGIN { print s * 1000 }')")"
  printf '| in process: the first `sortLines` of a process | %s ms | %s× the program |\n' "$inproc_first" "$(ratio "$inproc_first" "$(awk -v s="$program" 'BEGIN { print s * 1000 }')")"
  printf '| in process: `sortLines` with progress followed | %s ms | %s× sortLines |\n' "$inproc_parts" "$(ratio "$inproc_parts" "$inproc_sort")"
  printf '| in process: `Intl.Collator("eo")` sort | %s ms | sortLines %s× |\n' "$inproc_intl" "$(ratio "$inproc_sort" "$inproc_intl")"
  printf '| the page in headless Chromium (in its worker) | %s ms | %s× Node with progress, %s× Node |\n' "$page_ms" "$(ratio "$page_ms" "$inproc_parts")" "$(ratio "$page_ms" "$inproc_sort")"
  echo
  echo "The page showed $page_progress progress values a sort. Intl.Collator's output differs from the program's on $intl_differs byte ranges (cmp): it is a different order, not only slower."
  echo "zumedo-core.wasm: $wasm_bytes bytes, $wasm_gzip gzipped; its code $code_bytes bytes ($code_gzip gzipped), its data, the tables, $data_bytes bytes ($data_gzip gzipped)."
} | tee "$OUT/js.md"
