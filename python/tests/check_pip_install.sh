#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the package as a Python user does, from a copy of the sources as a fresh clone holds
# them: `pip install --no-index --no-build-isolation .` in a new virtual environment that sees
# the system's packages (setuptools, pybind11, pytest, Dask, mypy). Then, with the package from
# the environment only: the README's first call, the module's tests, and mypy on the README's
# Python examples and on calls whose types the stub decides, and stubtest on the stub.
#
#   check_pip_install.sh SOURCE_DIR PYTHON ZUMEDO PROJECT_VERSION
set -u

source_dir=$1
python=$2
zumedo=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/copy_sources.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# No index, no cache, no question about pip's own version: everything comes from here.
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 XDG_CACHE_HOME=$tmp/cache
export PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH

copy_sources "$source_dir" "$tmp/src" || { echo "FAIL: cannot copy $source_dir"; exit 1; }
"$python" -m venv --system-site-packages "$tmp/venv" > "$tmp/log" 2>&1 ||
  { cat "$tmp/log"; echo "FAIL: $python -m venv"; exit 1; }
venv_python=$tmp/venv/bin/python
if ! (cd "$tmp/src" && "$venv_python" -m pip install --no-build-isolation .) > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "FAIL: pip install --no-build-isolation . in a new virtual environment"
  exit 1
fi

# From a folder of its own, where nothing else named zumedo lies.
mkdir "$tmp/run"
cd "$tmp/run" || exit 1
out=$("$venv_python" -c 'import zumedo; print(zumedo.sort_lines(["ĉu", "cz"]))' 2>&1)
[ "$out" = "['cz', 'ĉu']" ] || fail "zumedo.sort_lines([\"ĉu\", \"cz\"]) gave: $out"
out=$("$venv_python" -c '
import pathlib, sys, sysconfig, zumedo
package = pathlib.Path(zumedo.__file__).parent
assert package == pathlib.Path(sysconfig.get_path("platlib")) / "zumedo", package
assert str(package).startswith(sys.prefix), (package, sys.prefix)
for name in ("py.typed", "_zumedo.pyi", "dask/__init__.py", "dask/__main__.py"):
    assert (package / name).is_file(), name
print(zumedo.__version__)
' 2>&1)
[ "$out" = "$version" ] || fail "the package installed in the environment: $out"

# The module's tests, against the installed package: pytest puts only the tests' folder first
# on the path. The Dask tests run a local cluster of worker processes, which import the package
# from the environment as well.
if ! ZUMEDO_PROGRAM=$zumedo ZUMEDO_SOURCE_DIR=$source_dir ZUMEDO_PROJECT_VERSION=$version \
     "$venv_python" -m pytest -q -p no:cacheprovider "$here/test_order.py" "$here/test_api.py" \
     "$here/test_runs.py" "$here/test_dask.py" > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  fail "the module's tests against the installed package"
fi
tail -n 1 "$tmp/log"

# mypy on the README's examples, with the installed package's types.
mypy=("$venv_python" -m mypy --cache-dir="$tmp/mypy-cache" --no-error-summary)
"$venv_python" "$here/readme_python.py" "$source_dir/README.md" "$tmp/examples" > "$tmp/examples.list"
[ "$(grep -c . "$tmp/examples.list")" -ge 2 ] || fail "too few Python examples in the README"
while read -r example; do
  out=$("${mypy[@]}" "$example" 2>&1) || fail "mypy on the README's example $(basename "$example"): $out
$(cat "$example")"
done < "$tmp/examples.list"

# The stub holds what the extension holds, no more, no less.
out=$("$venv_python" -m mypy.stubtest zumedo._zumedo --allowlist "$here/stubtest-allowlist.txt" \
        --mypy-config-file "$tmp/src/pyproject.toml" 2>&1) ||
  fail "stubtest finds the stub and the extension module apart: $out"

# The stub decides these types, so mypy must see it: what each call gives, and a wrong argument.
cat > "$tmp/typed.py" << 'PY'
import zumedo
reveal_type(zumedo.sort_lines(["ĉu", "cz"]))
reveal_type(zumedo.sort_lines([b"cu", b"cz"]))
reveal_type(zumedo.sort_key("ĉu"))
reveal_type(zumedo.to_caret("ĉu"))
reveal_type(zumedo.from_caret(b"c^u", "x"))
reveal_type(zumedo.write_runs([zumedo.sort_run(b"cu\n")]))
zumedo.sort_key(1)
zumedo.compare("a", "b", colum=3)
PY
out=$("${mypy[@]}" "$tmp/typed.py" 2>&1)
expected='typed.py:2: note: Revealed type is "builtins.list[builtins.str]"
typed.py:3: note: Revealed type is "builtins.list[builtins.bytes]"
typed.py:4: note: Revealed type is "builtins.bytes"
typed.py:5: note: Revealed type is "builtins.str"
typed.py:6: note: Revealed type is "builtins.bytes"
typed.py:7: note: Revealed type is "builtins.bytes"
typed.py:8: error: Argument 1 to "sort_key" has incompatible type "int"; expected "Union[str, bytes]"  [arg-type]
typed.py:9: error: Unexpected keyword argument "colum" for "compare"; did you mean "column"?  [call-arg]'
[ "$(printf '%s\n' "$out" | sed "s|^$tmp/||")" = "$expected" ] ||
  fail "mypy on calls that the stub types: $out"

[ "$failures" -eq 0 ] && echo "pip installed zumedo $version into a new environment; its tests and mypy pass"
[ "$failures" -eq 0 ]
