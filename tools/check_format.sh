#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a C++ source of the repository is not laid out as .clang-format says, and names
# it. The generated Unicode tables are left as the generator writes them.
#
#   tools/check_format.sh [CLANG-FORMAT]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${1:-clang-format}
bad=0
while IFS= read -r file; do
  if ! "$format" --dry-run -Werror "$file" > /dev/null 2>&1; then
    echo "not formatted: $file (clang-format -i $file)" >&2
    bad=1
  fi
done < <(git ls-files '*.h' '*.cpp' | grep -v -E '^unicode/(property|decomposition|collation_[a-z]+)_tables\.cpp$')
exit "$bad"
