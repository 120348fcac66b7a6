#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every example of a document against the built zumedo and compares what it writes with
# the output the document shows (marking: see extract_examples.awk).
#
#   run_examples.sh ZUMEDO SOURCE_DIR DOCUMENT [--python3=PYTHON] [--install=BUILD_DIR]
#                   [--env=NAME=VALUE]...
#
# DOCUMENT is relative to SOURCE_DIR: a Markdown file (.md) or a manual page (.1). Each block
# runs in a fresh directory that holds a copy of examples/, with zumedo first on the PATH, under
# /bin/sh, with no standard input, standard error joined to standard output, and LC_ALL=C
# unless the command sets a locale itself. A command must end with status 0: an example that
# shows a failure prints the status with `echo $?`.
#
# The examples of the library, the Python module and the SQLite extension need more:
#   --python3=PYTHON      PYTHON is the python3 first on the PATH;
#   --install=BUILD_DIR   the build tree installed into a staging folder (DESTDIR), where
#                         pkg-config finds the library and programs load it;
#   --env=NAME=VALUE      NAME=VALUE in the environment of every command, such as PYTHONPATH
#                         for the module or ZUMEDO_SQLITE for the extension.
# A block that uses python3, pkg-config, `import zumedo` (PYTHONPATH) or ZUMEDO_SQLITE
# without what it needs is skipped, and counted as such: a build without the module, the
# extension or a library that programs can load, such as a sanitizer build, cannot run it.
set -u

zumedo=$1
source_dir=$2
document=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
python3=
install=
environment=()
for setting in "$@"; do
  case $setting in
    --python3=*) python3=${setting#*=} ;;
    --install=*) install=${setting#*=} ;;
    --env=*=*) environment+=("${setting#--env=}") ;;
    *) echo "unknown setting: $setting"; exit 2 ;;
  esac
done

case $document in
  *.md) fmt=md ;;
  *.[1-9]) fmt=roff ;;
  *) echo "unknown kind of document: $document"; exit 2 ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/cases" "$tmp/bin"
ln -s "$zumedo" "$tmp/bin/zumedo"
[ -n "$python3" ] && ln -s "$python3" "$tmp/bin/python3"
has_env() { printf '%s\n' "${environment[@]}" | grep -q "^$1="; }
if [ -n "$install" ]; then
  if ! DESTDIR="$tmp/stage" cmake --install "$install" > "$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    echo "cmake --install $install failed"
    exit 1
  fi
  pc=$(find "$tmp/stage" -name zumedo.pc | head -n 1)
  library=$(find "$tmp/stage" -name libzumedo.so.0 | head -n 1)
  if [ -z "$pc" ] || [ -z "$library" ]; then
    echo "no zumedo.pc or libzumedo.so.0 installed"
    exit 1
  fi
  environment+=("PKG_CONFIG_PATH=$(dirname "$pc")" "PKG_CONFIG_SYSROOT_DIR=$tmp/stage"
                "LD_LIBRARY_PATH=$(dirname "$library")")
fi

# What a block lacks in this run, if anything.
lacks() {
  local text=$1
  case $text in *python3*) [ -n "$python3" ] || { echo "python3"; return; } ;; esac
  case $text in *"import zumedo"*) has_env PYTHONPATH || { echo "the module (PYTHONPATH)"; return; } ;; esac
  case $text in *ZUMEDO_SQLITE*) has_env ZUMEDO_SQLITE || { echo "the extension (ZUMEDO_SQLITE)"; return; } ;; esac
  case $text in *pkg-config*) [ -n "$install" ] || { echo "the library installed"; return; } ;; esac
}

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
skipped=0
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
    lacking=$(lacks "$(grep -lx "$block" "$tmp"/cases/*.block | sed 's/\.block$/.cmd/' | xargs cat)")
    [ -n "$lacking" ] && echo "SKIP the block at $where, which needs $lacking"
  fi
  if [ -n "$lacking" ]; then
    skipped=$((skipped + 1))
    continue
  fi
  total=$((total + 1))

  (cd "$work" && env PATH="$tmp/bin:$PATH" LC_ALL=C "${environment[@]}" timeout 30 sh -c "$cmd" \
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

echo "$document: $total examples, $failures failed, $skipped skipped"
[ "$failures" -eq 0 ]
