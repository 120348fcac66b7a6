#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instruction counts of one zumedo run under callgrind: counts repeat exactly from run to run,
# where wall times on a shared machine do not, so they show what a change to the hot path did.
#
#   bash bench/profile.sh [INPUT [OPTIONS...]]
#
# INPUT is a file in bench/data/ (default shuffled.utf8), OPTIONS zumedo's options (default -e).
# Prepares the inputs and the build through run.sh --prepare, writes the callgrind file to
# bench/out/callgrind.out and prints the functions with the most instructions.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
INPUT=${1:-shuffled.utf8}
shift || true
OPTIONS=("$@")
((${#OPTIONS[@]} > 0)) || OPTIONS=(-e)

if ! command -v valgrind >/dev/null; then
  if [[ $(id -u) -eq 0 ]]; then SUDO=(); else SUDO=(sudo); fi
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >&2
fi

BUILD_DIR=$BUILD bash "$BENCH_DIR/run.sh" --prepare

mkdir -p "$BENCH_DIR/out"
OUTFILE=$BENCH_DIR/out/callgrind.out
# Relative input name: zumedo reads an argument that starts with "/" as options.
cd "$BENCH_DIR/data"
valgrind --tool=callgrind --callgrind-out-file="$OUTFILE" \
  "$BUILD/zumedo" "${OPTIONS[@]}" "$INPUT" >/dev/null 2>"$BENCH_DIR/out/callgrind.log"
# Instructions per function, the lines inlined from other files counted with the function
# they were inlined into; names without namespaces and argument lists.
callgrind_annotate --inclusive=no --auto=no --threshold=100 "$OUTFILE" 2>/dev/null |
  sed -n '/file:function/,$p' | tail -n +3 |
  awk '
    {
      n = $1; gsub(",", "", n); $1 = ""; $2 = ""; sub(/^ +/, "")
      sub(/ \[[^]]*\]$/, ""); sub(/^[^:]*:/, ""); sub(/ \[clone [^]]*\]/, "")
      gsub(/zumedo::|\(anonymous namespace\)::/, ""); sub(/\(.*$/, ""); sub(/\x27[0-9]+$/, "")
      self[$0] += n; total += n
    }
    END {
      printf "%15.0f instructions: zumedo %s\n", total, options
      for (f in self) printf "%15.0f %5.1f%%  %s\n", self[f], 100 * self[f] / total, f
    }
  ' options="${OPTIONS[*]} $INPUT" | sort -rn | head -n 16
