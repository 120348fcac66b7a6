#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang into build-fuzz (or the directory that
# ZUMEDO_FUZZ_BUILD names) and runs each for a bounded time (first argument, in seconds, 60 by
# default) from a copy of its seed corpus. Exits non-zero when a target fails; its crashing
# inputs are kept in <build directory>/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${ZUMEDO_FUZZ_BUILD:-build-fuzz}
targets=(compare_fuzz notation_fuzz run_fuzz fields_fuzz)
declare -A maxLength=([compare_fuzz]=512 [notation_fuzz]=1024 [run_fuzz]=2048 [fields_fuzz]=512)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZUMEDO_FUZZ=ON -DZUMEDO_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=()
for target in "${targets[@]}"; do
  corpus="$work/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$target"/* "$corpus"/
  echo "== $target: ${seconds}s"
  if ! "$build"/fuzz/"$target" -max_total_time="$seconds" -max_len="${maxLength[$target]}" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus"; then
    failed+=("$target")
    for input in "$artifacts"/*; do
      [ -f "$input" ] || continue
      echo "-- $input"
      od -An -tx1 -c "$input" | head -40
    done
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets ran ${seconds}s without a failure"
