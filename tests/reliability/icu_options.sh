#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The comparison's options against ICU's Esperanto collation, on every 23rd line of Debian's
# word lists (bench/icu_options.sh takes them whole): the groups of --ignore-case and of
# --ignore-accents --ignore-case are those of strengths secondary and primary, and --numeric
# orders lines of words and numbers as ICU's numeric collation. Not in the sanitizer builds:
# it checks an order, which they check no better, at many times the cost.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

python=/usr/bin/python3
if ! "$python" -c 'import icu' 2> /dev/null; then
  echo "$script: python3-icu is not installed: the options are not checked against ICU" >&2
  exit 0
fi
lists=()
for list in french ngerman polish ukrainian esperanto; do
  if [ -r "/usr/share/dict/$list" ]; then
    lists+=("/usr/share/dict/$list")
  else
    echo "$script: /usr/share/dict/$list is not installed: left out" >&2
  fi
done
"$python" "$here/icu_options.py" "$zumedo" 23 ${lists[@]+"${lists[@]}"} > icu.out ||
  { cat icu.out >&2; fail "the options against ICU"; }
