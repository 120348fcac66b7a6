#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The layer check passes on the sources and fails on a tree with one upward include.
set -u
checker=$1
sources=$2
"$checker" "$sources" > /dev/null || { echo "FAILED: the sources have an upward include" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/base" "$work/store" "$work/run"
printf '#include "base/settings.h"\n' > "$work/store/entry_store.h"
printf '#include "store/entry_store.h"\n' > "$work/run/sort_run.cpp"
"$checker" "$work" > /dev/null 2>&1 || { echo "FAILED: a tree of downward includes is refused" >&2; exit 1; }
printf '#include "run/sort_run.h"\n' > "$work/store/entry_store.cpp"
if "$checker" "$work" > /dev/null 2> "$work/err"; then
  echo "FAILED: store/ including run/ is not refused" >&2
  exit 1
fi
grep -q 'store/entry_store.cpp includes run/' "$work/err" ||
  { echo "FAILED: the message does not name the file and the folder" >&2; cat "$work/err" >&2; exit 1; }
exit 0
