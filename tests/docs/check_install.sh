#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks that exactly the program and its
# manual page arrive, that the program runs from there and that the page is the one in docs/.
#
#   check_install.sh BUILD_DIR SOURCE_DIR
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

installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
expected=$(printf '%s\n' bin/zumedo share/man/man1/zumedo.1)
[ "$installed" = "$expected" ] ||
  fail "installed files:" $installed "; expected:" $expected

if [ -f "$prefix/bin/zumedo" ]; then
  [ -x "$prefix/bin/zumedo" ] || fail "bin/zumedo is not executable"
  out=$(printf 'c^u\ncu\nzorgi\n' | "$prefix/bin/zumedo")
  [ "$out" = "$(printf 'cu\nc^u\nzorgi')" ] || fail "the installed zumedo sorts wrongly: $out"
fi
if [ -f "$prefix/share/man/man1/zumedo.1" ]; then
  cmp -s "$prefix/share/man/man1/zumedo.1" "$source_dir/docs/zumedo.1" ||
    fail "share/man/man1/zumedo.1 differs from docs/zumedo.1"
  # man finds the page under the prefix by name, as it would under /usr/local.
  page=$(MANPATH= man -M "$prefix/share/man" -w zumedo 2>&1)
  [ "$page" = "$prefix/share/man/man1/zumedo.1" ] || fail "man -M does not find the page: $page"
fi

[ "$failures" -eq 0 ] && echo "installed: $(echo $installed)"
[ "$failures" -eq 0 ]
