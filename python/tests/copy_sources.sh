# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced by the install checks: copy_sources SOURCE_DIR DESTINATION copies the source tree as
# a fresh clone holds it (no build trees, no benchmark data, no Git folder), so that what pip
# and build write into it stays out of the real one.
copy_sources() {
  mkdir -p "$2" &&
    tar -C "$1" --exclude='./build*' --exclude=./.git --exclude=./bench/data \
      --exclude=./bench/out --exclude=./Testing --exclude='./python/*.egg-info' \
      --exclude=__pycache__ -cf - . | tar -C "$2" -xf -
}
