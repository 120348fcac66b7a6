#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the manual page renders without a single warning, stays ASCII, names the
# program's version and has the sections a reader looks for.
#
#   lint_manpage.sh PAGE VERSION
set -u

page=$1
version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# man's exit status is 0 even when it warns, so what counts is what it writes on stderr.
for locale in C C.UTF-8; do
  LC_ALL=$locale man --warnings -l "$page" > /dev/null 2> "$tmp/man.err"
  [ -s "$tmp/man.err" ] && fail "man --warnings in LC_ALL=$locale:" "$(cat "$tmp/man.err")"
  LC_ALL=$locale groff -man -ww -z "$page" 2> "$tmp/groff.err" ||
    fail "groff -man -ww -z ended with status $? in LC_ALL=$locale"
  [ -s "$tmp/groff.err" ] && fail "groff -man -ww -z in LC_ALL=$locale:" "$(cat "$tmp/groff.err")"
done

# Kept ASCII, so that it renders alike on every terminal and locale.
if LC_ALL=C grep -n '[^[:print:][:space:]]' "$page" > "$tmp/bytes"; then
  fail "bytes outside printable ASCII:" "$(cat "$tmp/bytes")"
fi

# groff may print these four as typographic glyphs (a modifier circumflex, a small tilde,
# curly quotes), which a reader cannot paste into a shell: the page writes \(ha \(ti \(aq \(ga.
if grep -n -v '^\.\\"' "$page" | grep "[~^\`']" > "$tmp/glyphs"; then
  fail "a raw ^ ~ \` or ' outside a comment:" "$(cat "$tmp/glyphs")"
fi

grep -q "^\.TH ZUMEDO 1 .*\"zumedo $version\"" "$page" ||
  fail ".TH does not name the version zumedo $version"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS NOTATIONS "OUTPUT MODES" \
               "COLUMNS AND DELIMITERS" "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$page" || fail "no section $section"
done

[ "$failures" -eq 0 ] && echo "$page: renders cleanly"
[ "$failures" -eq 0 ]
