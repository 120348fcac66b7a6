#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Word frequencies of a corpus: 46 million words drawn from the shuffled word list by Zipf's law
# (bench/zipf_words.py), counted by zumedo -e -k, -v and -u beside its sort of the same words
# and beside LC_ALL=C sort --parallel=N | uniq -c, in one hyperfine run; then the peak memory of
# each. Run bench/run.sh --prepare first (it builds build-bench/ and makes the word list).
#
#   bash bench/zipf.sh            RUNS (default 5) runs of each; WORDS (default 46000000)
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${RUNS:-5}
WORDS=${WORDS:-46000000}
DATA=$BENCH_DIR/data
zumedo=$BUILD/zumedo
if [ ! -x "$zumedo" ] || [ ! -f "$DATA/shuffled.utf8" ]; then
  echo "zipf.sh: run bash bench/run.sh --prepare first" >&2
  exit 1
fi
input=$DATA/zipf-$WORDS.utf8
[ -f "$input" ] || python3 "$BENCH_DIR/zipf_words.py" "$DATA/shuffled.utf8" "$WORDS" > "$input"
threads=$(nproc)
cd "$DATA"
name=./$(basename "$input")
hyperfine --runs "$RUNS" --warmup 1 --export-markdown "$BENCH_DIR/out/zipf.md" \
  "$zumedo -e $name" "$zumedo -e -k $name" "$zumedo -e -v $name" "$zumedo -e -u $name" \
  "LC_ALL=C sort --parallel=$threads $name | LC_ALL=C uniq -c" --output=null
for options in "-e" "-e -k" "-e -v" "-e -u"; do
  read -r -a arguments <<< "$options"
  /usr/bin/time -f "zumedo $options: %M kB" "$zumedo" "${arguments[@]}" "$name" > /dev/null
done
