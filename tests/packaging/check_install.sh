#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages in DIR with dpkg into a throwaway root, which needs no
# privileges, and checks that each puts exactly its files where a user looks for them, that
# what they install works from there (the program and its page; the library through its CMake
# package and its pkg-config file; the Python module under Debian's python3; the SQLite
# extension) and that removing them leaves nothing behind.
#
#   check_install.sh DIR SOURCE_DIR VERSION PYTHON PACKAGE...
#
# The root's dpkg database holds the packages that these depend on as the system has them
# installed, so that dpkg checks every dependency without installing their files.
set -u

dir=$1
source_dir=$2
version=$3
python=$4
shift 4
packages=("$@")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in dpkg dpkg-deb dpkg-query dpkg-architecture dpkg-parsechangelog cmake cc pkg-config readelf man; do
  command -v "$tool" > /dev/null ||
    { echo "FAIL: $tool is missing (Debian: dpkg-dev cmake gcc pkg-config binutils man-db)"; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log"
: > "$admin/status"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch

debs=()
for package in "${packages[@]}"; do
  found=("$dir/${package}"_*.deb)
  if [ "${#found[@]}" -ne 1 ] || [ ! -f "${found[0]}" ]; then
    echo "FAIL: not one package file for $package in $dir: ${found[*]}"
    exit 1
  fi
  debs+=("${found[0]}")
done

# The dependencies that are not among these packages, as the system has them.
for deb in "${debs[@]}"; do
  dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/[(|].*//; s/ //g'
done | sort -u | grep -v '^$' | while read -r dependency; do
  printf '%s\n' "${packages[@]}" | grep -qxF "$dependency" && continue
  dpkg-query -s "$dependency" 2> /dev/null || continue
  echo
  for list in /var/lib/dpkg/info/"$dependency".list /var/lib/dpkg/info/"$dependency":*.list; do
    [ -e "$list" ] && : > "$admin/info/$(basename "$list")"
  done
done > "$admin/status"

if ! dpkg --root="$root" --force-not-root -i "${debs[@]}" > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "FAIL: dpkg -i into the throwaway root failed"
  exit 1
fi
for package in "${packages[@]}"; do
  status=$(dpkg-query --admindir="$admin" -W -f='${Status}' "$package" 2>&1)
  [ "$status" = "install ok installed" ] || fail "$package is not installed: $status"
done

# Where each package puts its files (directories left out).
suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
expected_files() {
  case $1 in
    zumedo)
      printf '%s\n' /usr/bin/zumedo /usr/share/man/man1/zumedo.1.gz \
        /usr/share/bash-completion/completions/zumedo ;;
    libzumedo0) printf '%s\n' "$libdir/libzumedo.so.0" "$libdir/libzumedo.so.$version" ;;
    libzumedo-dev)
      printf '%s\n' /usr/include/zumedo/zumedo.h /usr/include/zumedo/version.h \
        "$libdir/libzumedo.a" "$libdir/libzumedo.so" "$libdir/pkgconfig/zumedo.pc" \
        "$libdir/cmake/zumedo/zumedoConfig.cmake" "$libdir/cmake/zumedo/zumedoConfigVersion.cmake" \
        "$libdir/cmake/zumedo/zumedoTargets.cmake" "$libdir/cmake/zumedo/zumedoTargets-CONFIG.cmake" \
        /usr/share/doc/libzumedo-dev/sort-key.md ;;
    python3-zumedo)
      printf '%s\n' /usr/lib/python3/dist-packages/zumedo/__init__.py \
        "/usr/lib/python3/dist-packages/zumedo/_zumedo$suffix" \
        /usr/lib/python3/dist-packages/zumedo/_zumedo.pyi \
        /usr/lib/python3/dist-packages/zumedo/py.typed \
        /usr/lib/python3/dist-packages/zumedo/dask/__init__.py \
        /usr/lib/python3/dist-packages/zumedo/dask/__main__.py ;;
    libsqlite3-mod-zumedo) printf '%s\n' "$libdir/zumedo/libzumedo_sqlite.so" ;;
    *) echo "unknown package $1" ;;
  esac
  printf '%s\n' "/usr/share/doc/$1/copyright" "/usr/share/doc/$1/changelog.gz"
}
for package in "${packages[@]}"; do
  mapfile -t paths < <(dpkg-query --admindir="$admin" -L "$package" | while read -r path; do
                         [ -d "$root$path" ] && [ ! -L "$root$path" ] || echo "$path"
                       done)
  for path in "${paths[@]}"; do
    [ -e "$root$path" ] || fail "$package: $path is listed but not in the root"
  done
  # The CMake package's per-configuration file is named after the build type.
  listed=$(printf '%s\n' "${paths[@]}" | sed 's|/zumedoTargets-[a-z]*\.cmake$|/zumedoTargets-CONFIG.cmake|' | sort)
  expected=$(expected_files "$package" | sort)
  [ "$listed" = "$expected" ] ||
    fail "$package installs: ${listed//$'\n'/ }; expected: ${expected//$'\n'/ }"
done

installed() { printf '%s\n' "${packages[@]}" | grep -qxF "$1"; }

if installed zumedo; then
  out=$(printf 'c^u\ncu\nzorgi\n' | "$root/usr/bin/zumedo")
  [ "$out" = "$(printf 'cu\nc^u\nzorgi')" ] || fail "the installed zumedo sorts wrongly: $out"
  [ "$("$root/usr/bin/zumedo" --version)" = "zumedo $version" ] ||
    fail "the installed zumedo --version: $("$root/usr/bin/zumedo" --version)"
  page=$(MANPATH='' man -M "$root/usr/share/man" -w zumedo 2>&1)
  [ "$page" = "$root/usr/share/man/man1/zumedo.1.gz" ] || fail "man -M does not find the page: $page"
  gzip -dc "$root/usr/share/man/man1/zumedo.1.gz" | cmp -s - "$source_dir/docs/zumedo.1" ||
    fail "the installed page differs from docs/zumedo.1"
fi

# One copyright file and one changelog for all, the changelog's latest entry the version.
for package in "${packages[@]}"; do
  cmp -s "$root/usr/share/doc/$package/copyright" "$root/usr/share/doc/${packages[0]}/copyright" ||
    fail "the copyright files of $package and ${packages[0]} differ"
  logged=$(gzip -dc "$root/usr/share/doc/$package/changelog.gz" > "$tmp/changelog" &&
           dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>&1)
  [ "$logged" = "$version" ] || fail "$package: the changelog's latest version is $logged"
done
grep -q '^License: Expat$' "$root/usr/share/doc/${packages[0]}/copyright" ||
  fail "the copyright file names no Expat (MIT) licence"

if installed libzumedo0; then
  soname=$(readelf -d "$root$libdir/libzumedo.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = libzumedo.so.0 ] || fail "SONAME is '$soname', expected libzumedo.so.0"
fi

# The library from the root, found through its CMake package and through pkg-config; the
# example program built both ways runs on the root's shared library.
words=("$(printf '\304\211u')" cikonio zorgi "$(printf '\304\211ambro')")
sorted=$(printf 'cikonio\n\304\211ambro\n\304\211u\nzorgi')
check_example() {
  local how=$1 program=$2 out
  readelf -d "$program" | grep -q 'NEEDED.*\[libzumedo\.so\.0\]' ||
    fail "$how: the example does not link libzumedo.so.0"
  LD_LIBRARY_PATH=$root$libdir ldd "$program" | grep -qF "$root$libdir/libzumedo.so.0" ||
    fail "$how: the example does not load the root's libzumedo.so.0"
  out=$(LD_LIBRARY_PATH=$root$libdir "$program" utf8 "${words[@]}" 2>&1)
  [ "$out" = "$sorted" ] || fail "$how: the example wrote:" "$out"
}
if installed libzumedo-dev && installed libzumedo0; then
  if cmake -S "$source_dir/examples/library" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$root/usr" \
       > "$tmp/log" 2>&1 && cmake --build "$tmp/cmake-build" >> "$tmp/log" 2>&1; then
    package_dir=$(sed -n 's/^zumedo_DIR:PATH=//p' "$tmp/cmake-build/CMakeCache.txt")
    [ "$package_dir" = "$root$libdir/cmake/zumedo" ] || fail "find_package(zumedo) took $package_dir"
    check_example cmake "$tmp/cmake-build/order"
  else
    cat "$tmp/log"
    fail "the example does not build with find_package(zumedo) from the root"
  fi

  pc() { PKG_CONFIG_LIBDIR="$root$libdir/pkgconfig" PKG_CONFIG_PATH='' PKG_CONFIG_SYSROOT_DIR="$root" \
           pkg-config "$@" zumedo; }
  [ "$(pc --modversion)" = "$version" ] || fail "pkg-config --modversion: $(pc --modversion)"
  pcfile=$root$libdir/pkgconfig/zumedo.pc
  [ "$(pkg-config --variable=libdir "$pcfile")" = "$libdir" ] ||
    fail "the pkg-config file's libdir is $(pkg-config --variable=libdir "$pcfile"), not $libdir"
  read -r -a cflags <<< "$(pc --cflags)"
  read -r -a libs <<< "$(pc --libs)"
  if cc -std=c99 -Wall -Wextra -Werror "${cflags[@]}" "$source_dir/examples/library/order.c" \
       -o "$tmp/order-pkg-config" "${libs[@]}" > "$tmp/log" 2>&1; then
    check_example pkg-config "$tmp/order-pkg-config"
  else
    cat "$tmp/log"
    fail "the example does not build with pkg-config's flags from the root"
  fi
fi

if installed python3-zumedo; then
  package=$root/usr/lib/python3/dist-packages/zumedo
  out=$(cd "$tmp" && PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
        "$python" -c '
import sys, zumedo
assert zumedo.__file__ == sys.argv[1] + "/__init__.py", zumedo.__file__
assert zumedo._zumedo.__file__ == sys.argv[1] + "/_zumedo" + sys.argv[2], zumedo._zumedo.__file__
print(zumedo.__version__, " ".join(zumedo.sort_lines(["zorgi", "ĉu", "cikonio", "cu"])))
' "$package" "$suffix" 2>&1)
  [ "$out" = "$version cikonio cu ĉu zorgi" ] || fail "the installed Python module: $out"
fi

if installed libsqlite3-mod-zumedo; then
  out=$(cd "$tmp" && PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sqlite3, sys
db = sqlite3.connect(":memory:")
db.enable_load_extension(True)
db.load_extension(sys.argv[1])
db.execute("CREATE TABLE words(word TEXT COLLATE esperanto)")
db.executemany("INSERT INTO words VALUES (?)", [("zorgi",), ("ĉu",), ("cikonio",), ("cu",)])
print(" ".join(word for (word,) in db.execute("SELECT word FROM words ORDER BY word")))
' "$root$libdir/zumedo/libzumedo_sqlite" 2>&1)
  [ "$out" = "cikonio cu ĉu zorgi" ] || fail "the installed SQLite extension: $out"
fi

# Removed and purged, the packages leave no file behind.
if dpkg --root="$root" --force-not-root --purge "${packages[@]}" > "$tmp/log" 2>&1; then
  left=$(cd "$root" && find usr ! -type d 2> /dev/null)
  [ -z "$left" ] || fail "files left after dpkg --purge: ${left//$'\n'/ }"
else
  cat "$tmp/log"
  fail "dpkg --purge in the throwaway root failed"
fi

[ "$failures" -eq 0 ] && echo "installed and purged in a throwaway root: ${packages[*]}"
[ "$failures" -eq 0 ]
