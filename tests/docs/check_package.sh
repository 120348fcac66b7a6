#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian packages that a packaging tree made in DIR: the contents of the program's
# package (the program, its manual page compressed, its copyright file and changelog, nothing
# else) and that the packaged program runs and its page is the one in docs/; then the control
# fields of every package: name, version, section, maintainer, description and dependencies,
# and the library's shlibs file and ldconfig trigger.
#
#   check_package.sh DIR SOURCE_DIR VERSION PACKAGE...
set -u

dir=$1
source_dir=$2
version=$3
shift 3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

command -v dpkg-deb > /dev/null || { echo "FAIL: dpkg-deb is missing (Debian: dpkg)"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

arch=$(dpkg --print-architecture)
deb_of() { printf '%s/%s_%s_%s.deb' "$dir" "$1" "$version" "$arch"; }
present=$(cd "$dir" && for file in *.deb; do [ ! -e "$file" ] || printf '%s\n' "$file"; done | sort)
wanted=$(for package in "$@"; do basename "$(deb_of "$package")"; done | sort)
[ "$present" = "$wanted" ] ||
  { echo "FAIL: package files in $dir: ${present//$'\n'/ }; expected: ${wanted//$'\n'/ }"; exit 1; }

# The program's package. Contents: "-rwxr-xr-x root/root 80416 2025-01-01 00:00 ./usr/bin/zumedo".
deb=$(deb_of zumedo)
dpkg-deb -c "$deb" > "$tmp/contents" || { echo "FAIL: dpkg-deb -c failed"; exit 1; }
files=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' "$tmp/contents" | sort)
expected=$(printf '%s\n' '-rwxr-xr-x root/root ./usr/bin/zumedo' \
                        '-rw-r--r-- root/root ./usr/share/man/man1/zumedo.1.gz' \
                        '-rw-r--r-- root/root ./usr/share/bash-completion/completions/zumedo' \
                        '-rw-r--r-- root/root ./usr/share/doc/zumedo/copyright' \
                        '-rw-r--r-- root/root ./usr/share/doc/zumedo/changelog.gz' | sort)
[ "$files" = "$expected" ] || fail "files in the package:" "$files" "; expected:" "$expected"
# Every directory is one that holds these files.
awk '$1 ~ /^d/ { print $6 }' "$tmp/contents" | while read -r directory; do
  case $directory in
    ./|./usr/|./usr/bin/|./usr/share/|./usr/share/man/|./usr/share/man/man1/) ;;
    ./usr/share/bash-completion/|./usr/share/bash-completion/completions/) ;;
    ./usr/share/doc/|./usr/share/doc/zumedo/) ;;
    *) echo "FAIL: unexpected directory $directory in the package" ;;
  esac
done > "$tmp/dirs"
[ -s "$tmp/dirs" ] && { cat "$tmp/dirs"; failures=$((failures + 1)); }

dpkg-deb -x "$deb" "$tmp/root" || { echo "FAIL: dpkg-deb -x failed"; exit 1; }
if [ -x "$tmp/root/usr/bin/zumedo" ]; then
  help=$("$tmp/root/usr/bin/zumedo" -? < /dev/null)
  printf '%s\n' "$help" | grep -q " Ver $version " ||
    fail "the packaged zumedo's help text does not show Ver $version"
  out=$(printf 'c^u\ncu\nzorgi\n' | "$tmp/root/usr/bin/zumedo")
  [ "$out" = "$(printf 'cu\nc^u\nzorgi')" ] || fail "the packaged zumedo sorts wrongly: $out"
fi
gzip -dc "$tmp/root/usr/share/man/man1/zumedo.1.gz" 2> /dev/null | cmp -s - "$source_dir/docs/zumedo.1" ||
  fail "the packaged manual page differs from docs/zumedo.1"

# The control fields of every package: its section, and a pattern its dependencies match.
python_version=$(dpkg-deb -c "$(deb_of python3-zumedo)" 2> /dev/null |
                 sed -n 's|.*/dist-packages/zumedo/_zumedo\.cpython-\([0-9]\)\([0-9]*\)-.*|\1.\2|p')
python_next=${python_version%.*}.$((${python_version#*.} + 1))
runtime='libc6 \(>= [0-9.]+\).*libstdc\+\+6 \(>= [0-9.]+\)'
expect_fields() {
  case $1 in
    zumedo) echo "text ^$runtime" ;;
    libzumedo0) echo "libs ^$runtime" ;;
    libzumedo-dev) echo "libdevel ^libzumedo0 \\(= ${version//./\\.}\\)$" ;;
    python3-zumedo)
      echo "python ^python3 \\(>= ${python_version//./\\.}~\\), python3 \\(<< ${python_next//./\\.}\\), $runtime" ;;
    libsqlite3-mod-zumedo) echo "libs ^$runtime" ;;
    *) echo "- unknown" ;;
  esac
}
for package in "$@"; do
  deb=$(deb_of "$package")
  field() { dpkg-deb -f "$deb" "$1"; }
  read -r section depends <<< "$(expect_fields "$package")"
  [ "$(field Package)" = "$package" ] || fail "$package: Package: $(field Package)"
  [ "$(field Source)" = zumedo ] || fail "$package: Source: $(field Source)"
  [ "$(field Version)" = "$version" ] || fail "$package: Version: $(field Version), expected $version"
  [ "$(field Architecture)" = "$arch" ] || fail "$package: Architecture: $(field Architecture)"
  [ "$(field Section)" = "$section" ] || fail "$package: Section: $(field Section), expected $section"
  [ "$(field Priority)" = optional ] || fail "$package: Priority: $(field Priority)"
  field Maintainer | grep -Eq '^[^<>]+ <[^@<>]+@[^@<>]+>$' || fail "$package: Maintainer: $(field Maintainer)"
  field Depends | grep -Eq -- "$depends" ||
    fail "$package: Depends: $(field Depends); expected a match of $depends"

  field Description > "$tmp/description"
  summary=$(head -n 1 "$tmp/description")
  printf '%s\n' "$summary" | grep -q 'Esperanto' ||
    fail "$package: the summary does not say what the package is for: $summary"
  [ "${#summary}" -le 80 ] || fail "$package: the summary is longer than 80 characters"
  [ "$(wc -l < "$tmp/description")" -ge 3 ] || fail "$package: no long description"
  for notation in caret x-convention FOX UTF-8 Latin-3; do
    grep -q -- "$notation" "$tmp/description" ||
      fail "$package: the long description does not name $notation"
  done

  # Only the library's package has control files of its own, and no maintainer script.
  controls=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' ')
  case $package in
    libzumedo0) want='control md5sums shlibs triggers ' ;;
    *) want='control md5sums ' ;;
  esac
  [ "$controls" = "$want" ] || fail "$package: control files: $controls; expected: $want"
done

if printf '%s\n' "$@" | grep -qx libzumedo0; then
  shlibs=$(dpkg-deb -I "$(deb_of libzumedo0)" shlibs)
  [ "$shlibs" = "libzumedo 0 libzumedo0 (>= $version)" ] || fail "libzumedo0: shlibs: $shlibs"
  triggers=$(dpkg-deb -I "$(deb_of libzumedo0)" triggers)
  [ "$triggers" = "activate-noawait ldconfig" ] || fail "libzumedo0: triggers: $triggers"
fi

[ "$failures" -eq 0 ] && echo "the fields of $*; zumedo's files: ${files//$'\n'/ }"
[ "$failures" -eq 0 ]
