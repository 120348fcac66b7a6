#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The core library holds no writable global or function-static variable, so that two runs in
# one process, or on two threads, cannot see each other: no data object of the library lies in
# a section that stays writable (.data, .bss, thread-local ones), and none is a unique global.
# Objects in .rodata and .data.rel.ro (type information, virtual tables: written once by the
# loader, then read-only) are no state. The exceptions are the compiler's and the standard
# library's: the DW.ref.* words that hold the address of the personality routine for exception
# handling in position-independent code, and std::__detail::__synth3way, an empty constexpr
# function object that builds without optimisation make a unique global.
#
#   check_no_globals.sh LIBRARY
set -u

library=$1
command -v objdump > /dev/null || { echo "FAIL: objdump is missing (Debian: binutils)"; exit 1; }
[ -f "$library" ] || { echo "FAIL: no library $library"; exit 1; }

symbols=$(objdump -t -C "$library")
writable=$(printf '%s\n' "$symbols" |
           awk '/ O / && $0 !~ / O \.(rodata|data\.rel\.ro)/ && $0 ~ / O \.(data|bss|tdata|tbss)/' |
           grep -v ' DW\.ref\.')
unique=$(printf '%s\n' "$symbols" | awk '$2 == "u" || $3 == "u"' | grep -v 'std::__detail::__synth3way$')
if [ -n "$writable$unique" ]; then
  echo "FAIL: writable data in $library:"
  printf '%s\n' "$writable" "$unique" | grep .
  exit 1
fi
# The check itself must see the symbols: the library defines its functions.
printf '%s\n' "$symbols" | grep -q ' F .text.* zumedo_sort_fd$' ||
  { echo "FAIL: objdump shows no zumedo_sort_fd"; exit 1; }
echo "no writable data in $(basename "$library")"
