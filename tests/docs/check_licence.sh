#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the licence is there and that every source file names it in its first lines:
# code, headers, scripts, CMake files and the manual page; data (golden cases, corpora, word
# lists) and prose are not source.
#
#   check_licence.sh SOURCE_DIR
set -u

source_dir=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

grep -q '^MIT License' "$source_dir/LICENSE" 2>/dev/null || fail "LICENSE is not the MIT licence"

checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  head -n 2 "$file" | grep -q 'SPDX-License-Identifier: MIT' ||
    fail "${file#"$source_dir"/} does not name its licence in its first lines"
done < <(find "$source_dir" \( -path "$source_dir/build*" -o -path "$source_dir/.git" \
           -o -path "$source_dir/tests/cli/cases" -o -path "$source_dir/fuzz/corpus" \
           -o -path "$source_dir/bench/data" -o -path "$source_dir/bench/out" \
           -o -path "$source_dir/js/node_modules" -o -path "$source_dir/js/build" \
           -o -path "$source_dir/js/dist" \) -prune -o \
           -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.py' -o -name '*.sh' \
           -o -name '*.awk' -o -name 'CMakeLists.txt' -o -name '*.cmake' -o -name '*.cmake.in' \
           -o -name '*.h.in' -o -name '*.pc.in' -o -name '*.1' -o -name '*.js' -o -name '*.mjs' \
           -o -path "$source_dir/.ci/run" \) \
           -print0)
[ "$checked" -ge 50 ] || fail "only $checked source files found under $source_dir"

[ "$failures" -eq 0 ] && echo "$checked source files name the MIT licence"
[ "$failures" -eq 0 ]
