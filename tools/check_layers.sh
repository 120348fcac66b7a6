#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws the include graph of the core's folders from their #include lines and fails on an
# upward edge: each folder may include only itself and the folders below it, in the order of
# the data flow that docs/architecture.md describes. With --dot the graph is printed for
# Graphviz, else as one "from -> to (includes)" line an edge.
#
#   tools/check_layers.sh [--dot] [SOURCE-ROOT]
set -euo pipefail

dot=0
if [ "${1:-}" = --dot ]; then
  dot=1
  shift
fi
root=${1:-$(dirname "$0")/..}
cd "$root"

# Lowest first. The folders above the core (api cli python sqlite) may include any of them.
layers=(base unicode notation collation read store sort write spill run)
top=(api cli python sqlite)

rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  for i in "${top[@]}"; do
    [ "$i" = "$1" ] && { echo "${#layers[@]}"; return; }
  done
  echo -1
}

declare -A edges=()
bad=0
for folder in "${layers[@]}" "${top[@]}"; do
  [ -d "$folder" ] || continue
  from=$(rank "$folder")
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([a-z_0-9]+)\/.*/\1/' <<< "$hit")
    to=$(rank "$target")
    [ "$to" -ge 0 ] || continue  # not a folder of the core (zumedo/, the build's headers)
    [ "$target" = "$folder" ] && continue
    edges["$folder -> $target"]=$(( ${edges["$folder -> $target"]:-0} + 1 ))
    if [ "$to" -gt "$from" ]; then
      printf 'upward include: %s includes %s/ (%s is below it)\n' "$file" "$target" "$folder" >&2
      bad=1
    fi
  done < <(grep -H -E '^#include "[a-z_0-9]+/' "$folder"/*.h "$folder"/*.cpp 2> /dev/null || true)
done

# The entry store's state is its own: outside store/ the stages reach a store through its
# functions (store/entry_store.h), never through stateOf.
while IFS= read -r hit; do
  printf 'the store'"'"'s state reached outside store/: %s\n' "$hit" >&2
  bad=1
done < <(grep -n -E '\bstateOf\(' --include='*.h' --include='*.cpp' -r \
           base unicode notation collation read sort write spill run api cli python sqlite 2> /dev/null || true)

if [ "$dot" -eq 1 ]; then
  echo 'digraph includes {'
  for edge in "${!edges[@]}"; do
    printf '  "%s" -> "%s" [label=%s];\n' "${edge%% -> *}" "${edge##* -> }" "${edges[$edge]}"
  done | sort
  echo '}'
else
  for edge in "${!edges[@]}"; do printf '%s (%s)\n' "$edge" "${edges[$edge]}"; done | sort
fi
exit "$bad"
