#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# python3 -m zumedo.dask across hosts made of network namespaces (tests/cluster/hosts.py):
#   - scaling: the 5 GB input of bench/large.sh on 1, 2 and 4 worker hosts, beside the same
#     command with a local cluster of 4 workers and the program on one machine
#     (bench/dask_hosts.py), a Markdown table of time and peak memory;
#   - with FAULTS=1, first the fault rows of tests/cluster/faults.py on FAULT_MB megabytes
#     (default 300), twice in a row.
#
#   sudo bash bench/dask_hosts.sh
#
# It needs root (ip netns add), iproute2 and nftables, and Debian's python3 with python3-dask
# and python3-distributed. The input is WORK/input.txt (default bench/data/large, the folder of
# bench/large.sh, whose input it shares; about 5 GB, kept for later runs), and each run writes
# as much again beside it, twice while its output is checked.
# Environment: SIZE_GB (default 5), RUNS (default 1), HOSTS (default "1 2 4"), OPTIONS
# (default -e), FAULTS, FAULT_MB, PYTHON (default Debian's python3), BUILD_DIR (default
# build-dask-bench beside bench/, as bench/dask.sh builds it).
set -Eeuo pipefail
trap 'printf "dask_hosts.sh: line %s: %s failed\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-dask-bench}
WORK=${WORK:-$BENCH_DIR/data/large}
PYTHON=${PYTHON:-/usr/bin/python3}
SIZE_GB=${SIZE_GB:-5}
RUNS=${RUNS:-1}
HOSTS=${HOSTS:-1 2 4}
OPTIONS=${OPTIONS:--e}
FAULT_MB=${FAULT_MB:-300}
WORD_LIST=/usr/share/dict/esperanto   # from Debian's wesperanto

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'dask_hosts.sh: %s\n' "$*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || die "the hosts are network namespaces: run it as root"
"$PYTHON" -c 'import dask.bag, distributed' 2>/dev/null ||
  die "$PYTHON cannot import dask and distributed (Debian: python3-dask python3-distributed)"

say "building into $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZUMEDO_TESTS=OFF -DZUMEDO_FUZZ=OFF \
  -DZUMEDO_PYTHON=ON -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zumedo zumedo_python >/dev/null
ZUMEDO=$BUILD/zumedo
export PYTHONPATH=$BUILD/python/site PYTHONDONTWRITEBYTECODE=1

if [[ -n ${FAULTS:-} ]]; then
  say "the fault rows on $FAULT_MB MB, twice"
  "$PYTHON" "$ROOT/tests/cluster/faults.py" "$ZUMEDO" --size="$FAULT_MB" --repeat=2
fi

# The word list shuffled as bench/run.sh and bench/dask.sh shuffle it.
mkdir -p "$BENCH_DIR/data" "$WORK"
if [[ ! -s $BENCH_DIR/data/shuffled.utf8 ]]; then
  [[ -e $WORD_LIST ]] || die "$WORD_LIST is missing (Debian: wesperanto)"
  shuf --random-source=<(openssl enc -aes-256-ctr -pass pass:zumedo-bench-shuffled -nosalt \
    -pbkdf2 </dev/zero 2>/dev/null || true) "$WORD_LIST" >"$BENCH_DIR/data/shuffled.utf8.part"
  mv "$BENCH_DIR/data/shuffled.utf8.part" "$BENCH_DIR/data/shuffled.utf8"
fi
source "$BENCH_DIR/large_input.sh"
make_large_input "$BENCH_DIR" "$SIZE_GB" "$WORK/input.txt"

say "scaling on $WORK/input.txt"
"$PYTHON" "$BENCH_DIR/dask_hosts.py" "$ZUMEDO" "$WORK/input.txt" --hosts="$HOSTS" \
  --runs="$RUNS" --options="$OPTIONS"
