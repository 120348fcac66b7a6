#!/usr/bin/env bash
# Runs every example of a document against the built zumedo and compares what it writes with
# the output the document shows (marking: see extract_examples.awk).
#
#   run_examples.sh ZUMEDO SOURCE_DIR DOCUMENT
#
# DOCUMENT is relative to SOURCE_DIR: a Markdown file (.md) or a manual page (.1). Each block
# runs in a fresh directory that holds a copy of examples/, with zumedo first on the PATH, under
# /bin/sh, with no standard input, standard error joined to standard output, and LC_ALL=C
# unless the command sets a locale itself. A command must end with status 0: an example that
# shows a failure prints the status with `echo $?`.
set -u

zumedo=$1
source_dir=$2
document=$3
here=$(cd "$(dirname "$0")" && pwd)

case $document in
  *.md) fmt=md ;;
  *.[1-9]) fmt=roff ;;
  *) echo "unknown kind of document: $document"; exit 2 ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/cases" "$tmp/bin"
ln -s "$zumedo" "$tmp/bin/zumedo"

(cd "$source_dir" && awk -v fmt="$fmt" -v dir="$tmp/cases" \
  -f "$here/unescape.awk" -f "$here/extract_examples.awk" "$document") || exit 2

if grep -q 'LC_ALL=eo' "$tmp"/cases/*.cmd &&
   LC_ALL=eo.UTF-8 locale 2>&1 >/dev/null | grep -q .; then
  echo "the examples need the Esperanto locale eo.UTF-8 (Debian: locales-all)"
  exit 1
fi

# A manual page is also rendered, and every line of its examples must appear as the reader
# sees it: an escape that prints something else than the test reads shows up here.
if [ "$fmt" = roff ]; then
  LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou "$source_dir/$document" 2>/dev/null |
    sed 's/^[[:space:]]*//' > "$tmp/rendered" || { echo "groff failed"; exit 1; }
fi

failures=0
total=0
block=""
for cmd_file in "$tmp"/cases/*.cmd; do
  case=${cmd_file%.cmd}
  cmd=$(cat "$cmd_file")
  where=$(cat "$case.where")
  if [ "$(cat "$case.block")" != "$block" ]; then
    block=$(cat "$case.block")
    work="$tmp/work$block"
    mkdir "$work"
    cp -R "$source_dir/examples" "$work/examples"
  fi
  total=$((total + 1))

  (cd "$work" && PATH="$tmp/bin:$PATH" LC_ALL=C timeout 30 sh -c "$cmd" \
     < /dev/null > "$case.actual" 2>&1)
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL $where: \$ $cmd"
    echo "  ended with status $status; output:"
    sed 's/^/  | /' "$case.actual"
    failures=$((failures + 1))
    continue
  fi
  if ! cmp -s "$case.out" "$case.actual"; then
    echo "FAIL $where: \$ $cmd"
    diff -u --label shown --label written "$case.out" "$case.actual" | sed 's/^/  /'
    failures=$((failures + 1))
    continue
  fi
  if [ "$fmt" = roff ]; then
    { printf '$ %s\n' "$cmd"; cat "$case.out"; } | sed 's/^[[:space:]]*//' | grep -v '^$' |
      while IFS= read -r line; do
        grep -qxF -- "$line" "$tmp/rendered" || echo "  not rendered as: $line"
      done > "$case.render"
    if [ -s "$case.render" ]; then
      echo "FAIL $where: \$ $cmd"
      echo "  the page, rendered, does not show these lines:"
      cat "$case.render"
      failures=$((failures + 1))
    fi
  fi
done

echo "$document: $total examples, $failures failed"
[ "$failures" -eq 0 ]
