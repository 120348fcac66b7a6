#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one whole-process golden case: run_case.sh BINARY CASE_DIR.
#
# A case folder holds raw bytes in these files: `why` (one line
# on what the case checks), `args` (one argument a line; absent means none; an
# empty line is an empty argument), `stdin` (the input; absent means empty
# input), `stdout` (the expected output), `status` (the expected exit status; 0
# when absent), `stderr` (the expected standard error; when absent it must be
# empty), `files/` (copied into the working folder, for cases that name files)
# and `modes` (the ways to run, out of `file`, `redirect` and `pipe`). In the
# `file` way the input is a file named `input`, appended to the arguments, and
# standard input is /dev/null; in `redirect` it is `< input` (or /dev/null when
# there is no `stdin`); in `pipe` it is `cat input |`. By default a case runs
# all three ways, or only `redirect` and `pipe` when it has `files/` or an
# argument names a file (anything that does not begin with "-" or "/"), since
# a file appended after it would change the meaning. Each way runs in a fresh
# temporary working folder; stdout, stderr and the status are compared with
# cmp, and any difference is shown with `od -An -c`.
set -u

if [ $# -ne 2 ]; then
  echo "usage: run_case.sh BINARY CASE_DIR" >&2
  exit 2
fi

binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$(cd "$2" && pwd)
case_name=$(basename "$case_dir")

if [ ! -x "$binary" ]; then
  echo "$case_name: no executable at $binary" >&2
  exit 2
fi
if [ ! -f "$case_dir/stdout" ]; then
  echo "$case_name: the case has no stdout file" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

args=()
if [ -f "$case_dir/args" ]; then
  mapfile -t args <"$case_dir/args"
fi

expected_status=0
if [ -f "$case_dir/status" ]; then
  read -r expected_status <"$case_dir/status"
fi

expected_stderr=/dev/null
if [ -f "$case_dir/stderr" ]; then
  expected_stderr=$case_dir/stderr
fi

if [ -f "$case_dir/modes" ]; then
  read -r -a modes < <(tr '\n' ' ' <"$case_dir/modes")
else
  names_file=false
  [ -d "$case_dir/files" ] && names_file=true
  for arg in ${args[@]+"${args[@]}"}; do
    case $arg in
      -* | /*) ;;
      *) names_file=true ;;
    esac
  done
  if $names_file; then
    modes=(redirect pipe)
  else
    modes=(file redirect pipe)
  fi
fi

show_difference() {
  local what=$1 expected=$2 actual=$3
  echo "  $what differs; expected:"
  if [ -s "$expected" ]; then od -An -c "$expected"; else echo "   (nothing)"; fi
  echo "  actual:"
  if [ -s "$actual" ]; then od -An -c "$actual"; else echo "   (nothing)"; fi
}

failures=0
for mode in "${modes[@]}"; do
  run=$work/run
  rm -rf "$run"
  mkdir "$run"
  if [ -d "$case_dir/files" ]; then
    cp -R "$case_dir/files/." "$run/"
  fi
  if [ -f "$case_dir/stdin" ]; then
    cp "$case_dir/stdin" "$run/input"
    redirect_from=input
  else
    : >"$run/input"
    redirect_from=/dev/null
  fi

  out=$work/stdout.$mode
  err=$work/stderr.$mode
  case $mode in
    file)
      (cd "$run" && "$binary" ${args[@]+"${args[@]}"} input </dev/null >"$out" 2>"$err")
      status=$? ;;
    redirect)
      (cd "$run" && "$binary" ${args[@]+"${args[@]}"} <"$redirect_from" >"$out" 2>"$err")
      status=$? ;;
    pipe)
      (cd "$run" && cat input | "$binary" ${args[@]+"${args[@]}"} >"$out" 2>"$err")
      status=$? ;;
    *)
      echo "$case_name: unknown mode '$mode' in modes" >&2
      exit 2 ;;
  esac

  failed=false
  if ! cmp -s "$case_dir/stdout" "$out"; then
    failed=true
    report_stdout=true
  else
    report_stdout=false
  fi
  if ! cmp -s "$expected_stderr" "$err"; then
    failed=true
    report_stderr=true
  else
    report_stderr=false
  fi
  if [ "$status" != "$expected_status" ]; then
    failed=true
  fi

  if $failed; then
    failures=$((failures + 1))
    echo "FAIL $case_name ($mode): $(head -n 1 "$case_dir/why" 2>/dev/null)"
    if [ ${#args[@]} -eq 0 ]; then
      echo "  arguments: none"
    else
      echo "  arguments:$(printf ' [%s]' "${args[@]}")"
    fi
    if [ "$status" != "$expected_status" ]; then
      echo "  status: expected $expected_status, actual $status"
    fi
    $report_stdout && show_difference stdout "$case_dir/stdout" "$out"
    $report_stderr && show_difference stderr "$expected_stderr" "$err"
  fi
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "ok $case_name (${modes[*]})"
