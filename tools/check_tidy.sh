#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs clang-tidy, with the checks of .clang-tidy, over the sources of the core, the C library
# and the program (the generated Unicode tables aside), and fails on any finding.
#
#   tools/check_tidy.sh [CLANG_TIDY]   default: clang-tidy-14
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tidy=${1:-clang-tidy-14}
command -v "$tidy" > /dev/null || { echo "check_tidy.sh: $tidy is not installed" >&2; exit 1; }
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DZUMEDO_TESTS=OFF \
  -DZUMEDO_PYTHON=OFF -DZUMEDO_SQLITE=OFF > /dev/null
mapfile -t files < <(git ls-files 'base/*.cpp' 'notation/*.cpp' 'collation/*.cpp' 'read/*.cpp' \
  'store/*.cpp' 'sort/*.cpp' 'write/*.cpp' 'spill/*.cpp' 'run/*.cpp' 'api/*.cpp' 'cli/*.cpp' \
  'unicode/unicode.cpp')
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet 2> /dev/null > "$build/findings" || true
if grep -q -E 'warning:|error:' "$build/findings"; then
  grep -E -A3 'warning:|error:' "$build/findings" >&2
  echo "check_tidy.sh: clang-tidy found the above" >&2
  exit 1
fi
echo "clang-tidy: ${#files[@]} files, no findings"
