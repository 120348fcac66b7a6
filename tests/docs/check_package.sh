#!/usr/bin/env bash
# Makes the Debian package of the build tree with CPack in a temporary directory and checks
# its contents (the program and its manual page, nothing else), its control fields and that
# the packaged program runs.
#
#   check_package.sh BUILD_DIR SOURCE_DIR VERSION
set -u

build_dir=$1
source_dir=$2
version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in cpack dpkg-deb; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (Debian: cmake, dpkg)"; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$tmp/out" > "$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "FAIL: cpack -G DEB failed"
  exit 1
fi
debs=$(find "$tmp/out" -maxdepth 1 -name '*.deb')
[ "$(printf '%s\n' "$debs" | grep -c .)" -eq 1 ] || { echo "FAIL: not one package: $debs"; exit 1; }
deb=$debs
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "zumedo_${version}_${arch}.deb" ] ||
  fail "package file $(basename "$deb"), expected zumedo_${version}_${arch}.deb"

# Contents: "-rwxr-xr-x root/root 80416 2025-01-01 00:00 ./usr/bin/zumedo" a line.
dpkg-deb -c "$deb" > "$tmp/contents" || { echo "FAIL: dpkg-deb -c failed"; exit 1; }
files=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' "$tmp/contents" | sort)
expected=$(printf '%s\n' '-rw-r--r-- root/root ./usr/share/man/man1/zumedo.1' \
                        '-rwxr-xr-x root/root ./usr/bin/zumedo' | sort)
[ "$files" = "$expected" ] || fail "files in the package:" "$files" "; expected:" "$expected"
# Every directory is one that holds these files.
awk '$1 ~ /^d/ { print $6 }' "$tmp/contents" | while read -r dir; do
  case $dir in
    ./|./usr/|./usr/bin/|./usr/share/|./usr/share/man/|./usr/share/man/man1/) ;;
    *) echo "FAIL: unexpected directory $dir in the package" ;;
  esac
done > "$tmp/dirs"
[ -s "$tmp/dirs" ] && { cat "$tmp/dirs"; failures=$((failures + 1)); }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zumedo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = text ] || fail "Section: $(field Section)"
field Maintainer | grep -Eq '^[^<>]+ <[^@<>]+@[^@<>]+>$' || fail "Maintainer: $(field Maintainer)"
field Depends | grep -q 'libc6' || fail "Depends does not name libc6: $(field Depends)"
field Depends | grep -q 'libstdc++6' || fail "Depends does not name libstdc++6: $(field Depends)"
field Description > "$tmp/description"
summary=$(head -n 1 "$tmp/description")
printf '%s\n' "$summary" | grep -qi 'sort' && printf '%s\n' "$summary" | grep -q 'Esperanto' ||
  fail "the summary does not say what the program does: $summary"
[ "${#summary}" -le 80 ] || fail "the summary is longer than 80 characters"
[ "$(wc -l < "$tmp/description")" -ge 3 ] || fail "no long description"
for notation in caret x-convention FOX UTF-8 Latin-3; do
  grep -q -- "$notation" "$tmp/description" || fail "the long description does not name $notation"
done

# The packaged files themselves.
dpkg-deb -x "$deb" "$tmp/root" || { echo "FAIL: dpkg-deb -x failed"; exit 1; }
if [ -x "$tmp/root/usr/bin/zumedo" ]; then
  help=$("$tmp/root/usr/bin/zumedo" -? < /dev/null)
  printf '%s\n' "$help" | grep -q " Ver $version " ||
    fail "the packaged zumedo's help text does not show Ver $version"
  out=$(printf 'c^u\ncu\nzorgi\n' | "$tmp/root/usr/bin/zumedo")
  [ "$out" = "$(printf 'cu\nc^u\nzorgi')" ] || fail "the packaged zumedo sorts wrongly: $out"
fi
cmp -s "$tmp/root/usr/share/man/man1/zumedo.1" "$source_dir/docs/zumedo.1" ||
  fail "the packaged manual page differs from docs/zumedo.1"

[ "$failures" -eq 0 ] && echo "$(basename "$deb"): $(echo $files | tr -s ' ')"
[ "$failures" -eq 0 ]
