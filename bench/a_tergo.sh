#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The a tergo order beside the forward one: zumedo -e --reverse-letters and zumedo -e on the
# shuffled Esperanto word list, on one thread and on the default threads, in one hyperfine run,
# and the ratio of their medians (the target: 1.3 or less). Run bench/run.sh --prepare first
# (it builds build-bench/ and makes the shuffled list), or give ZUMEDO and INPUT.
#
#   bash bench/a_tergo.sh        RUNS (default 10) runs of each after WARMUP (default 2)
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-2}
zumedo=$(realpath "${ZUMEDO:-$BUILD/zumedo}")
input=${INPUT:-$BENCH_DIR/data/shuffled.utf8}
if [ ! -x "$zumedo" ] || [ ! -f "$input" ]; then
  echo "a_tergo.sh: run bash bench/run.sh --prepare first, or set ZUMEDO and INPUT" >&2
  exit 1
fi
mkdir -p "$BENCH_DIR/out"
json=$BENCH_DIR/out/a_tergo.json
cd "$(dirname "$input")"
name=./$(basename "$input")
hyperfine -N --runs "$RUNS" --warmup "$WARMUP" --export-json "$json" --output=null \
  "$zumedo -e --parallel=1 $name" "$zumedo -e --reverse-letters --parallel=1 $name" \
  "$zumedo -e $name" "$zumedo -e --reverse-letters $name"
python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
medians = [r["median"] for r in results]
print("| run | forward (median, s) | a tergo (median, s) | ratio |")
print("|---|---:|---:|---:|")
for label, forward, tergo in (("one thread", medians[0], medians[1]),
                              ("default threads", medians[2], medians[3])):
    print(f"| {label} | {forward:.4f} | {tergo:.4f} | {tergo / forward:.2f} |")
PY
