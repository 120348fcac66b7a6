#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that the build and the tests need, those that are missing:
# apt-get update, then apt-get install --no-install-recommends, as root or through sudo. It
# says which it installs, and nothing when all of them are there. This is the one list of
# the packages; .ci/run calls it too.
#
#   tools/install-dependencies.sh           install what is missing
#   tools/install-dependencies.sh --check   name what is missing, install nothing; status 1 if any
#   tools/install-dependencies.sh --list    print the whole list, one package a line
set -euo pipefail

me=$(basename "$0")
packages=(
  # The program, the libraries and the unit tests.
  g++ cmake make libgtest-dev libgmock-dev
  # The Python module and its tests, with those of zumedo.dask on a local cluster.
  pybind11-dev python3-dev python3-pytest python3-dask python3-distributed python3-pandas
  # The package as pip and python3 -m build make it (no package index: the build tools are
  # Debian's), its stub checked by mypy, and the word list its order is checked on.
  python3-venv python3-build python3-setuptools python3-wheel python3-pybind11 mypy wesperanto
  # The tests of zumedo.dask on hosts made of network namespaces: the namespaces, links and
  # bridge (ip), the cut links (nft).
  iproute2 nftables
  # The SQLite extension and its tests in the sqlite3 shell and in Python.
  libsqlite3-dev sqlite3
  # The reliability tests: system calls that fail on purpose, the ACLs and extended attributes
  # that --output keeps, the locales the program must ignore (tr_TR.utf8) or that the README's
  # examples compare with (eo.UTF-8), and a terminal for the line of --progress.
  strace locales-all acl attr tmux
  # The documents: the manual page rendered and linted, the install checked; the shell's
  # completion, loaded by bash-completion.
  man-db groff-base file pkg-config bash-completion
  # The Debian packages: made, checked by lintian, installed with dpkg.
  dpkg-dev lintian
  # Unicode's character data, which the letter tables are made from; the word lists of other
  # languages and ICU, which the order beyond ASCII is checked against.
  unicode-data wfrench wngerman wspanish wpolish wukrainian wesperanto python3-icu
  # Tables: the FreeDict Esperanto-English dictionary, made into a table whose word column is
  # sorted.
  dict-freedict-epo-eng
  # The fuzz targets, built with clang as libFuzzer targets; the layout of the sources and
  # clang-tidy's checks of them; the shell scripts, checked by shellcheck.
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14 shellcheck
  # The JavaScript package and the web page: the core compiled to WebAssembly by emscripten,
  # Node.js and npm (which installs puppeteer-core for the page's test), the browser that
  # test drives (the word list the package is compared with the program on is above).
  emscripten nodejs npm chromium
)

fail() { printf '%s: %s\n' "$me" "$*" >&2; exit 1; }

mode=install
case ${1-} in
  '') ;;
  --check) mode=check ;;
  --list) printf '%s\n' "${packages[@]}"; exit 0 ;;
  -h|--help) sed -n '3,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) fail "unknown argument: $1 (try --help)" ;;
esac

if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then
  fail "this needs dpkg and apt (a Debian system); install these by hand: ${packages[*]}"
fi

# A package counts as there when an installed one provides it (a Node.js from elsewhere that
# brings its own npm and conflicts with Debian's).
provided=" $(dpkg-query -W -f='${Status} ${Provides}\n' 2> /dev/null |
  sed -n 's/^install ok installed //p' | tr ',\n' '  ' | sed 's/([^)]*)//g') "
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed' ||
    [[ $provided == *" $package "* ]] || missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

if [ "$mode" = check ]; then
  printf '%s: missing: %s\n' "$me" "${missing[*]}"
  exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo > /dev/null; then
  as_root=(sudo)
else
  fail "not root and no sudo: as root, run apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
fi

printf '%s: installing %s\n' "$me" "${missing[*]}"
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)
"${apt[@]}" update || fail "apt-get update failed"
"${apt[@]}" install -y --no-install-recommends "${missing[@]}" ||
  fail "apt-get install failed: ${missing[*]}"

still=()
for package in "${missing[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed' ||
    dpkg-query -W -f='${Status} ${Provides}\n' 2> /dev/null | grep -q "^install ok installed .*\b$package\b" ||
    still+=("$package")
done
[ "${#still[@]}" -eq 0 ] || fail "still not installed after apt-get: ${still[*]}"
