#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the component `python` of the build tree under a temporary DESTDIR and checks that
# the package zumedo alone arrives (its extension module, its stub and Python files), in the
# site-packages folder configured, and that Python imports it from there and sorts with it.
#
#   check_install.sh CMAKE BUILD_DIR PYTHON SITE_PACKAGES
set -u

cmake=$1
build_dir=$2
python=$3
site_packages=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! DESTDIR=$tmp "$cmake" --install "$build_dir" --component python > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "FAIL: cmake --install --component python failed"
  exit 1
fi

installed=$(cd "$tmp" && find . ! -type d ! -name log | sed 's|^\.||' | sort)
suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
package=$site_packages/zumedo
expected=$(printf '%s\n' "$package/__init__.py" "$package/_zumedo$suffix" "$package/_zumedo.pyi" \
             "$package/py.typed" "$package/dask/__init__.py" "$package/dask/__main__.py" | sort)
if [ "$installed" != "$expected" ]; then
  echo "FAIL: installed: ${installed//$'\n'/ }; expected: ${expected//$'\n'/ }"
  exit 1
fi

# Only the install folder on the path: the module must come from there.
out=$(cd "$tmp" && PYTHONPATH="$tmp$site_packages" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import importlib.util, sys, zumedo
if importlib.util.find_spec("distributed"):
    import zumedo.dask
    assert zumedo.dask.__file__ == sys.argv[1] + "/dask/__init__.py", zumedo.dask.__file__
assert zumedo.__file__ == sys.argv[1] + "/__init__.py", zumedo.__file__
assert zumedo._zumedo.__file__ == sys.argv[1] + "/_zumedo" + sys.argv[2], zumedo._zumedo.__file__
print(" ".join(zumedo.sort_lines(["zorgi", "ĉu", "cikonio", "cu"])))
' "$tmp$package" "$suffix" 2>&1)
if [ "$out" != "cikonio cu ĉu zorgi" ]; then
  echo "FAIL: the installed module: $out"
  exit 1
fi
echo "installed: ${expected//$'\n'/ }"
