#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The core library holds no writable global or function-static variable, so that two runs in
# one process, or on two threads, cannot see each other: nm must list no data or BSS symbol
# (B b D d G g S s), no weak object (V v) and no unique global (u) in it. The exceptions are
# the compiler's and the standard library's, none of them state: the DW.ref.* words that hold
# the address of the personality routine for exception handling in position-independent code,
# the type information of exceptions (read-only once loaded), and std::__detail::__synth3way,
# an empty constexpr function object that builds without optimisation place in BSS.
#
#   check_no_globals.sh LIBRARY
set -u

library=$1
command -v nm > /dev/null || { echo "FAIL: nm is missing (Debian: binutils)"; exit 1; }
[ -f "$library" ] || { echo "FAIL: no library $library"; exit 1; }

writable=$(nm -C "$library" | awk '$2 ~ /^[BbDdGgSsVvu]$/ { $1 = ""; print }' |
           grep -v -e ' DW\.ref\.' -e ' typeinfo for ' -e ' typeinfo name for ' \
                   -e ' std::__detail::__synth3way$')
if [ -n "$writable" ]; then
  echo "FAIL: writable data in $library:"
  printf '%s\n' "$writable"
  exit 1
fi
# The check itself must see the symbols: the library defines its functions.
nm "$library" | grep -q ' T zumedo_sort_fd$' || { echo "FAIL: nm shows no zumedo_sort_fd"; exit 1; }
echo "no writable data in $(basename "$library")"
