#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The comparison's options against ICU's Esperanto collation on Debian's word lists whole
# (the test reliability.icu_options takes every 23rd line): the groups of -e -v
# --ignore-case and of --ignore-accents --ignore-case are those of ICU at strengths secondary
# and primary, and -e --numeric orders lines of words and numbers as ICU's numeric collation.
# About 30 s on one core.
#
#   bash bench/icu_options.sh [ZUMEDO]    (default: build-bench/zumedo, as bench/run.sh builds it)
set -Eeuo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
ZUMEDO=${1:-$ROOT/build-bench/zumedo}
[[ -x $ZUMEDO ]] || { echo "icu_options.sh: no program at $ZUMEDO (bash bench/run.sh --prepare builds it)" >&2; exit 1; }
/usr/bin/python3 -c 'import icu' || { echo "icu_options.sh: python3-icu is missing (Debian: python3-icu)" >&2; exit 1; }
lists=()
for list in french ngerman polish ukrainian esperanto; do
  path=/usr/share/dict/$list
  [[ -r $path ]] || { echo "icu_options.sh: $path is missing (Debian: w$list)" >&2; exit 1; }
  lists+=("$path")
done
exec /usr/bin/python3 "$ROOT/tests/reliability/icu_options.py" "$ZUMEDO" 1 "${lists[@]}"
