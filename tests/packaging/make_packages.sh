#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages as the README does, in a tree of its own: configures TREE for
# packaging, builds it and runs cpack there, which leaves one .deb a package in TREE. A tree
# made before is built again and its packages made anew.
#
#   make_packages.sh SOURCE_DIR TREE [CMAKE_OPTION...]
set -u

source_dir=$1
tree=$2
shift 2

for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps dpkg-deb; do
  command -v "$tool" > /dev/null ||
    { echo "FAIL: $tool is missing (Debian: cmake dpkg-dev)"; exit 1; }
done

mkdir -p "$tree"
step() {
  local name=$1
  shift
  if ! "$@" > "$tree/$name.log" 2>&1; then
    cat "$tree/$name.log"
    echo "FAIL: $name failed: $*"
    exit 1
  fi
}
step configure cmake -S "$source_dir" -B "$tree" -DZUMEDO_PACKAGING=ON "$@"
step build cmake --build "$tree"
rm -f "$tree"/*.deb
step cpack sh -c 'cd "$1" && cpack' sh "$tree"

echo "made in $tree:"
(cd "$tree" && ls -1 ./*.deb) || { echo "FAIL: cpack made no package"; exit 1; }
