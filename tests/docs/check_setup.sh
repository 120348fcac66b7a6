#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the README's set-up: its section "Set-up" shows two commands, each of which first runs
# tools/install-dependencies.sh and then builds with CMake, one to sort the sample word list and
# one to run every test; the script is there, runs under bash, lists its packages, and is what
# .ci/run installs them with.
#
#   check_setup.sh SOURCE_DIR
set -u

source_dir=$1
readme=$source_dir/README.md
script=tools/install-dependencies.sh
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The commands: the lines indented by four spaces in the section, up to the next heading.
commands=$(awk '/^## / { inside = ($0 == "## Set-up"); next }
                inside && /^    [^ ]/ { print substr($0, 5) }' "$readme")
[ "$(printf '%s\n' "$commands" | grep -c .)" -eq 2 ] ||
  fail "the README's Set-up should show two commands, not: ${commands:-none}"

build="cmake -S . -B build && cmake --build build"
for last in "./build/zumedo -e examples/vortoj.txt" "ctest --test-dir build --output-on-failure"; do
  wanted="$script && $build && $last"
  printf '%s\n' "$commands" | grep -qxF -- "$wanted" ||
    fail "the README's Set-up has no command: $wanted"
done
while IFS= read -r command; do
  [ -n "$command" ] || continue
  bash -n -c "$command" 2> /dev/null || fail "not a shell command: $command"
done <<< "$commands"

[ -x "$source_dir/$script" ] || fail "$script is missing or not executable"
bash -n "$source_dir/$script" || fail "$script does not parse"
list=$(bash "$source_dir/$script" --list) || fail "$script --list failed"
for package in g++ cmake libgtest-dev pybind11-dev python3-pytest libsqlite3-dev locales-all lintian \
               emscripten nodejs chromium; do
  printf '%s\n' "$list" | grep -qxF "$package" || fail "$script does not install $package"
done
grep -q "^$script\$" "$source_dir/.ci/run" || fail ".ci/run does not install with $script"
grep -q 'apt-get install' "$source_dir/.ci/run" && fail ".ci/run installs packages of its own"

[ "$failures" -eq 0 ] && echo "the README's set-up commands begin with $script"
[ "$failures" -eq 0 ]
