#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The input of bench/large.sh and bench/dask_hosts.sh, sourced by both: about SIZE_GB GB of
# lines from the shuffled word list (bench/data/shuffled.utf8, which bench/run.sh --prepare
# makes), each copy of the list in another order and with its own number after every word.
#
#   make_large_input BENCH_DIR SIZE_GB FILE    makes FILE unless it is there

# Copy k of the list is shuffled by a random source of its own, and has " k" after each word.
large_seeded_bytes() {
  openssl enc -aes-256-ctr -pass "pass:zumedo-large-$1" -nosalt -pbkdf2 </dev/zero 2>/dev/null ||
    true
}

make_large_input() {
  local bench_dir=$1 size_gb=$2 file=$3 copy_bytes copies k
  [[ -s $file ]] && return 0
  printf '== making %s GB of input in %s\n' "$size_gb" "$file" >&2
  copy_bytes=$(LC_ALL=C sed 's/$/ 100/' "$bench_dir/data/shuffled.utf8" | wc -c)
  copies=$((size_gb * 1000000000 / copy_bytes + 1))
  for k in $(seq 1 "$copies"); do
    shuf --random-source=<(large_seeded_bytes "$k") "$bench_dir/data/shuffled.utf8" |
      LC_ALL=C sed "s/\$/ $k/"
  done > "$file.part"
  mv "$file.part" "$file"
}

# The input of bench/large_floor.sh: COPIES copies of the list, made as above (copy k shuffled
# by its own random source, " k" after each word); 90 copies are 1.44 GB, 95 million lines.
#
#   make_copies_input BENCH_DIR COPIES FILE    makes FILE unless it is there
make_copies_input() {
  local bench_dir=$1 copies=$2 file=$3 k
  [[ -s $file ]] && return 0
  printf '== making %s copies of the word list in %s\n' "$copies" "$file" >&2
  for k in $(seq 1 "$copies"); do
    shuf --random-source=<(large_seeded_bytes "$k") "$bench_dir/data/shuffled.utf8" |
      LC_ALL=C sed "s/\$/ $k/"
  done > "$file.part"
  mv "$file.part" "$file"
}
