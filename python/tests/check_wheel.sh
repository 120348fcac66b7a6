#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the source distribution and, from it, the wheel, as `python3 -m build --no-isolation`
# does on a copy of the sources, and checks what the wheel holds and says of itself. Then
# installs the wheel into a new virtual environment that sees nothing of the system's
# packages, without Dask: `import zumedo` works, `import zumedo.dask` says what is missing, and
# sort_lines gives the program's order of Debian's Esperanto word list, shuffled.
#
#   check_wheel.sh SOURCE_DIR PYTHON ZUMEDO PROJECT_VERSION WORD_LIST
set -u

source_dir=$1
python=$2
zumedo=$3
version=$4
word_list=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/copy_sources.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 XDG_CACHE_HOME=$tmp/cache
export PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH

copy_sources "$source_dir" "$tmp/src" || { echo "FAIL: cannot copy $source_dir"; exit 1; }
if ! "$python" -m build --no-isolation --outdir "$tmp/dist" "$tmp/src" > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "FAIL: python3 -m build --no-isolation"
  exit 1
fi
wheels=("$tmp"/dist/zumedo-"$version"-*.whl)
sdists=("$tmp"/dist/zumedo-"$version".tar.gz)
if [ "${#wheels[@]}" -ne 1 ] || [ ! -f "${wheels[0]}" ] || [ ! -f "${sdists[0]}" ]; then
  ls "$tmp/dist"
  echo "FAIL: no zumedo-$version wheel and source distribution"
  exit 1
fi
wheel=${wheels[0]}

# The files and the metadata of the wheel.
out=$("$python" - "$wheel" "$version" << 'PY' 2>&1
import email.parser, re, sys, sysconfig, zipfile
wheel, version = sys.argv[1], sys.argv[2]
names = set(zipfile.ZipFile(wheel).namelist())
info = f"zumedo-{version}.dist-info"
package = {"zumedo/__init__.py", "zumedo/_zumedo.pyi", "zumedo/py.typed",
           "zumedo/dask/__init__.py", "zumedo/dask/__main__.py",
           "zumedo/_zumedo" + sysconfig.get_config_var("EXT_SUFFIX")}
missing = package - names
assert not missing, f"the wheel lacks {sorted(missing)}"
others = {name for name in names - package if not name.startswith(info + "/")}
assert not others, f"the wheel holds more than the package: {sorted(others)}"
assert info + "/LICENSE" in names, "the wheel holds no LICENSE"
metadata = email.parser.Parser().parsestr(
    zipfile.ZipFile(wheel).read(info + "/METADATA").decode())
assert metadata["Name"] == "zumedo" and metadata["Version"] == version, metadata["Version"]
assert metadata["License"] == "MIT", metadata["License"]
classifiers = metadata.get_all("Classifier")
for wanted in ("License :: OSI Approved :: MIT License", "Typing :: Typed",
               "Natural Language :: Esperanto"):
    assert wanted in classifiers, f"no classifier {wanted}"
assert metadata.get_all("Provides-Extra") == ["dask"], metadata.get_all("Provides-Extra")
requires = metadata.get_all("Requires-Dist")
assert all(re.search(r"extra == [\x27\"]dask[\x27\"]", r) for r in requires), requires
assert any(r.startswith("distributed") for r in requires), requires
wheel_info = zipfile.ZipFile(wheel).read(info + "/WHEEL").decode()
assert "Root-Is-Purelib: false" in wheel_info, "the wheel is marked pure Python"
print("ok")
PY
)
[ "$out" = ok ] || fail "the wheel $(basename "$wheel"): $out"

# A new environment with nothing but the wheel and what venv puts there, Dask not among them.
"$python" -m venv "$tmp/venv" > "$tmp/log" 2>&1 || { cat "$tmp/log"; echo "FAIL: venv"; exit 1; }
venv_python=$tmp/venv/bin/python
if ! "$venv_python" -m pip install "$wheel" > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "FAIL: pip install of the wheel"
  exit 1
fi
mkdir "$tmp/run"
cd "$tmp/run" || exit 1
out=$("$venv_python" - << 'PY' 2>&1
import importlib.util, sys
assert importlib.util.find_spec("dask") is None, "the environment has Dask"
import zumedo
assert zumedo.__file__.startswith(sys.prefix), zumedo.__file__
assert zumedo.sort_lines(["ĉu", "cz"]) == ["cz", "ĉu"]
try:
    import zumedo.dask
except ImportError as error:
    print(error)
else:
    print("zumedo.dask imported without Dask")
PY
)
[ "$out" = "zumedo.dask needs Dask, which is not installed (No module named 'dask'): install the package with its extra, pip install 'zumedo[dask]', or Debian's python3-dask python3-distributed" ] ||
  fail "without Dask: $out"

# The word list, shuffled the same way each time, sorted by the installed package as str and
# by the program.
"$venv_python" -c '
import random, sys
words = open(sys.argv[1], "rb").read().splitlines()
random.Random(38).shuffle(words)
sys.stdout.buffer.write(b"".join(word + b"\n" for word in words))
' "$word_list" > "$tmp/shuffled" || fail "cannot shuffle $word_list"
"$zumedo" -e -- "$tmp/shuffled" > "$tmp/program" || fail "zumedo -e on the shuffled word list"
"$venv_python" -c '
import sys, zumedo
words = open(sys.argv[1], encoding="utf-8").read().splitlines()
sys.stdout.write("".join(word + "\n" for word in zumedo.sort_lines(words)))
' "$tmp/shuffled" > "$tmp/module" || fail "sort_lines on the shuffled word list"
[ "$(wc -l < "$tmp/program")" -gt 1000 ] || fail "the program sorted too few lines of $word_list"
cmp "$tmp/program" "$tmp/module" || fail "sort_lines and zumedo -e order $word_list differently"

[ "$failures" -eq 0 ] && echo "$(basename "$wheel"): its files, its metadata, an install without Dask and the order of $(wc -l < "$tmp/program") words"
[ "$failures" -eq 0 ]
