#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs lintian on each Debian package in DIR (the packaging tree) and fails on any error or
# warning, and on any hardening tag at any level; then checks the hardening of every ELF file
# in the packages itself: read-only relocations bound at load time, the stack protector and
# the fortified functions of -D_FORTIFY_SOURCE. A binary in which the compiler found no call
# to fortify (lintian's informational hardening-no-fortify-functions, which its documentation
# calls a possible false positive) passes when every target of the tree was compiled with
# -D_FORTIFY_SOURCE.
#
#   check_lintian.sh DIR PACKAGE...
set -u

dir=$1
shift
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in lintian dpkg-deb readelf nm; do
  command -v "$tool" > /dev/null ||
    { echo "FAIL: $tool is missing (Debian: lintian dpkg binutils)"; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

debs=()
for package in "$@"; do
  found=("$dir/${package}"_*.deb)
  if [ "${#found[@]}" -ne 1 ] || [ ! -f "${found[0]}" ]; then
    fail "not one package file for $package in $dir: ${found[*]}"
    continue
  fi
  debs+=("${found[0]}")
done
[ "${#debs[@]}" -gt 0 ] || exit 1

# Every tag, informational ones too, so that the log shows them; lintian says on standard
# error that it runs as root, which is no tag.
lintian --display-info --tag-display-limit 0 --fail-on none "${debs[@]}" > "$tmp/tags" 2> "$tmp/errors"
status=$?
grep -v '^running with root privileges is not recommended!$' "$tmp/errors" > "$tmp/messages"
[ "$status" -eq 0 ] || fail "lintian ended with status $status"
[ -s "$tmp/messages" ] && fail "lintian: $(cat "$tmp/messages")"
echo "lintian on ${#debs[@]} packages:"
if [ -s "$tmp/tags" ]; then sed 's/^/  /' "$tmp/tags"; else echo "  no tags"; fi
# Whether every target of the packaging tree was compiled with -D_FORTIFY_SOURCE.
fortified_build=false
flag_files=$(find "$dir" -name flags.make)
if [ -n "$flag_files" ]; then
  fortified_build=true
  for file in $flag_files; do
    grep -q -- '-D_FORTIFY_SOURCE=[1-9]' "$file" || { fortified_build=false; echo "not fortified: $file"; }
  done
fi
grep -E '^[EW]: ' "$tmp/tags" > "$tmp/bad"
if $fortified_build; then
  grep -E '^[A-Z]: [^ ]+: hardening-' "$tmp/tags" | grep -v '^I: [^ ]*: hardening-no-fortify-functions ' >> "$tmp/bad"
else
  grep -E '^[A-Z]: [^ ]+: hardening-' "$tmp/tags" >> "$tmp/bad"
fi
if [ -s "$tmp/bad" ]; then
  fail "lintian's errors, warnings and hardening tags:"
  sort -u "$tmp/bad" | sed 's/^/  /'
fi

# The ELF files of the packages.
elves=0
for deb in "${debs[@]}"; do
  root=$tmp/$(basename "$deb" .deb)
  dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb -x $deb failed"; continue; }
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    elves=$((elves + 1))
    where="$(basename "$deb"): ${file#"$root"}"
    readelf -lW "$file" | grep -q GNU_RELRO || fail "$where: no read-only relocations (-z relro)"
    readelf -dW "$file" | grep -Eq 'BIND_NOW|FLAGS.*NOW' ||
      fail "$where: symbols not bound at load time (-z now)"
    symbols=$(nm -D "$file")
    printf '%s\n' "$symbols" | grep -q ' U __stack_chk_fail' ||
      fail "$where: no stack protector (-fstack-protector-strong)"
    printf '%s\n' "$symbols" | grep -Eq ' U __[a-z]+_chk(@|$)' || $fortified_build ||
      fail "$where: no fortified function (-D_FORTIFY_SOURCE)"
    case ${file#"$root"} in
      /usr/bin/*) readelf -hW "$file" | grep -q 'Type: *DYN' ||
                    fail "$where: a program that is not position-independent (PIE)" ;;
    esac
  done < <(find "$root" -type f -print0)
done
[ "$elves" -gt 0 ] || fail "no ELF file in the packages"

[ "$failures" -eq 0 ] && echo "no error, no warning, no hardening tag; $elves ELF files hardened"
[ "$failures" -eq 0 ]
