#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree into a staging prefix, builds examples/library against the library
# installed there, once through its CMake package and once through pkg-config, and runs both.
#
#   check_example.sh BUILD_DIR SOURCE_DIR VERSION
set -u

build_dir=$1
source_dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in cmake cc pkg-config readelf; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (Debian: cmake gcc pkg-config binutils)"; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/stage

if ! cmake --install "$build_dir" --prefix "$prefix" > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "FAIL: cmake --install failed"
  exit 1
fi
libdir=$(dirname "$(find "$prefix" -name libzumedo.so.0 | head -n 1)")
[ -d "$libdir" ] || { echo "FAIL: no libzumedo.so.0 under the prefix"; exit 1; }

# ĉu, cikonio, zorgi, ĉambro in UTF-8, given in that order.
words=("$(printf '\304\211u')" cikonio zorgi "$(printf '\304\211ambro')")
expected=$(printf 'cikonio\n\304\211ambro\n\304\211u\nzorgi')

check_program() {
  local how=$1 program=$2
  readelf -d "$program" | grep -q 'NEEDED.*\[libzumedo\.so\.0\]' ||
    fail "$how: the example does not link libzumedo.so.0"
  local out
  out=$(LD_LIBRARY_PATH=$libdir "$program" utf8 "${words[@]}" 2>&1)
  [ "$out" = "$expected" ] || fail "$how: the example wrote:" "$out"
  out=$(LD_LIBRARY_PATH=$libdir "$program" nonsense a 2>&1)
  [ $? -eq 2 ] || fail "$how: an unknown notation does not give status 2"
}

# Through the CMake package.
if cmake -S "$source_dir/examples/library" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
     > "$tmp/log" 2>&1 && cmake --build "$tmp/cmake-build" >> "$tmp/log" 2>&1; then
  check_program cmake "$tmp/cmake-build/order"
else
  cat "$tmp/log"
  fail "the example does not build with find_package(zumedo)"
fi

# Through pkg-config, with the prefix moved to the staging folder.
pc() { PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --define-variable=prefix="$prefix" "$@" zumedo; }
if [ "$(pc --modversion)" != "$3" ]; then
  fail "pkg-config --modversion gives '$(pc --modversion)', expected $3"
fi
read -r -a cflags <<< "$(pc --cflags)"
read -r -a libs <<< "$(pc --libs)"
if cc -std=c99 -Wall -Wextra -Werror "${cflags[@]}" "$source_dir/examples/library/order.c" \
     -o "$tmp/order-pkg-config" "${libs[@]}" > "$tmp/log" 2>&1; then
  check_program pkg-config "$tmp/order-pkg-config"
else
  cat "$tmp/log"
  fail "the example does not build with pkg-config's flags"
fi

[ "$failures" -eq 0 ] && echo "the example builds and runs through CMake and pkg-config"
[ "$failures" -eq 0 ]
