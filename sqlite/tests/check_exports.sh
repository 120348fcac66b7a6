#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The extension exports its entry point and nothing else.
#
#   check_exports.sh EXTENSION
set -u
exported=$(nm -D --defined-only "$1" | awk '{ print $3 }')
if [ "$exported" != sqlite3_zumedosqlite_init ]; then
  echo "FAIL: exported: ${exported//$'\n'/ }; expected: sqlite3_zumedosqlite_init"
  exit 1
fi
echo "exported: $exported"
