#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree into a temporary prefix and checks that exactly the program, its
# manual page and the library with what building against it needs arrive, that the program
# runs from there and that the page is the one in docs/.
#
#   check_install.sh BUILD_DIR SOURCE_DIR VERSION
set -u

build_dir=$1
source_dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

if ! cmake --install "$build_dir" --prefix "$prefix" > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "FAIL: cmake --install failed"
  exit 1
fi

# The CMake package's per-configuration file is named after the build type.
installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' |
            sed 's|^lib/cmake/zumedo/zumedoTargets-[a-z]*\.cmake$|lib/cmake/zumedo/zumedoTargets-CONFIG.cmake|' |
            sort)
expected=$(printf '%s\n' bin/zumedo share/man/man1/zumedo.1 share/bash-completion/completions/zumedo \
             include/zumedo/zumedo.h include/zumedo/version.h \
             lib/libzumedo.a lib/libzumedo.so lib/libzumedo.so.0 "lib/libzumedo.so.$3" \
             lib/cmake/zumedo/zumedoConfig.cmake lib/cmake/zumedo/zumedoConfigVersion.cmake \
             lib/cmake/zumedo/zumedoTargets.cmake lib/cmake/zumedo/zumedoTargets-CONFIG.cmake \
             lib/pkgconfig/zumedo.pc share/doc/zumedo/sort-key.md | sort)
[ "$installed" = "$expected" ] ||
  fail "installed files: ${installed//$'\n'/ }; expected: ${expected//$'\n'/ }"

if [ -f "$prefix/bin/zumedo" ]; then
  [ -x "$prefix/bin/zumedo" ] || fail "bin/zumedo is not executable"
  out=$(printf 'c^u\ncu\nzorgi\n' | "$prefix/bin/zumedo")
  [ "$out" = "$(printf 'cu\nc^u\nzorgi')" ] || fail "the installed zumedo sorts wrongly: $out"
fi
if [ -f "$prefix/share/man/man1/zumedo.1" ]; then
  cmp -s "$prefix/share/man/man1/zumedo.1" "$source_dir/docs/zumedo.1" ||
    fail "share/man/man1/zumedo.1 differs from docs/zumedo.1"
  # man finds the page under the prefix by name, as it would under /usr/local.
  page=$(MANPATH='' man -M "$prefix/share/man" -w zumedo 2>&1)
  [ "$page" = "$prefix/share/man/man1/zumedo.1" ] || fail "man -M does not find the page: $page"
fi

# The shared library is found by its SONAME; the symlinks lead to the versioned file.
if [ -f "$prefix/lib/libzumedo.so.$3" ]; then
  soname=$(readelf -d "$prefix/lib/libzumedo.so.$3" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = libzumedo.so.0 ] || fail "SONAME is '$soname', expected libzumedo.so.0"
  [ "$(readlink "$prefix/lib/libzumedo.so.0")" = "libzumedo.so.$3" ] ||
    fail "libzumedo.so.0 does not lead to libzumedo.so.$3"
  # Only the C calls are exported.
  exported=$(nm -D --defined-only "$prefix/lib/libzumedo.so.$3" | awk '$2 ~ /^[A-Z]$/ { print $3 }' |
             grep -v '^zumedo_')
  [ -z "$exported" ] || fail "symbols exported besides the zumedo_ calls: ${exported//$'\n'/ }"
fi

[ "$failures" -eq 0 ] && echo "installed: ${installed//$'\n'/ }"
[ "$failures" -eq 0 ]
