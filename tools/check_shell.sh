#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when shellcheck finds anything in a shell script of the repository, and names it. The
# scripts are the files git knows whose first line starts them in sh, bash, dash or ksh, and
# those named *.sh or *.bash (files that are only sourced have no such line); .shellcheckrc
# holds the settings and the checks left out, with the reasons.
#
#   tools/check_shell.sh [SHELLCHECK]
set -euo pipefail
cd "$(dirname "$0")/.."
shellcheck=${1:-shellcheck}
command -v "$shellcheck" > /dev/null ||
  { echo "$shellcheck is not installed (Debian package: shellcheck)" >&2; exit 2; }

scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  case $file in
    *.sh | *.bash) scripts+=("$file"); continue ;;
  esac
  first=$(head -n 1 -- "$file" | tr -d '\0')
  if [[ $first =~ ^'#!'.*[/[:space:]](sh|bash|dash|ksh)([[:space:]]|$) ]]; then
    scripts+=("$file")
  fi
done < <(git ls-files -z)
[ "${#scripts[@]}" -gt 0 ] || { echo "no shell script found" >&2; exit 2; }

if ! "$shellcheck" --format=gcc -- "${scripts[@]}"; then
  echo "shellcheck found the faults above in the ${#scripts[@]} shell scripts" >&2
  exit 1
fi
echo "shellcheck: ${#scripts[@]} shell scripts, nothing found"
