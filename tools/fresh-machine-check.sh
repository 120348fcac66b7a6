#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shows that the README's set-up works on a fresh Debian machine that has only a C++ toolchain
# and CMake: makes a minimal Debian root with debootstrap, installs g++, cmake and make in it,
# puts a copy of this checkout's HEAD there, and runs the README's two set-up commands in it
# under chroot, each in a copy of its own, printing the wall-clock time of every step. Not run
# by CI: it needs root, the network to the Debian archive and a few GiB of disk.
#
#   tools/fresh-machine-check.sh [--mirror=URL] [--suite=NAME] [--jobs=N] [--keep] [DIR]
#
# --mirror  the Debian archive; by default the first one that this machine's apt sources
#           (/etc/apt/sources.list, /etc/apt/sources.list.d) name for the suite
# --suite   the Debian release; by default this machine's (VERSION_CODENAME in /etc/os-release)
# --jobs    CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL in the root (default: nproc)
# --keep    leave the root in place afterwards (it is removed by default)
# DIR       where the root is made, a folder that does not exist yet (default: a new folder
#           under $TMPDIR or /tmp)
set -euo pipefail

me=$(basename "$0")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { printf '%s: %s\n' "$me" "$*" >&2; exit 1; }

mirror=
suite=
jobs=$(nproc)
keep=
root=
for argument in "$@"; do
  case $argument in
    --mirror=*) mirror=${argument#*=} ;;
    --suite=*) suite=${argument#*=} ;;
    --jobs=*) jobs=${argument#*=} ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '3,18s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) fail "unknown option: $argument (try --help)" ;;
    *) [ -z "$root" ] || fail "one folder only"; root=$argument ;;
  esac
done
[ "$(id -u)" -eq 0 ] || fail "debootstrap and chroot need root"
command -v git > /dev/null || fail "git is missing"
git -C "$source_dir" rev-parse --verify -q HEAD > /dev/null || fail "$source_dir is no git checkout"

if [ -z "$suite" ]; then
  # shellcheck source=/dev/null # the machine's file, not one of the repository
  suite=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME-}")
  [ -n "$suite" ] || fail "no VERSION_CODENAME in /etc/os-release: name the release with --suite="
fi

# The first archive that this machine's apt sources name for the suite, in the one-line format
# (deb [options] URI SUITE COMPONENTS) or the deb822 one (Types, URIs, Suites, Enabled).
sources_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      { sub(/#.*/, "") }
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit }
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      function check() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no" &&
            uris != "") { split(uris, u, " "); print u[1]; found = 1; exit }
        types = uris = suites = enabled = ""
      }
      /^[ \t]*#/ { next }
      { sub(/#.*/, "") }
      /^[ \t]*$/ { check(); next }
      { key = tolower($1); $1 = ""; sub(/^ +/, ""); value = $0 }
      key == "types:" { types = value }
      key == "uris:" { uris = value }
      key == "suites:" { suites = value }
      key == "enabled:" { enabled = tolower(value) }
      END { if (!found) check() }' "$file"
  done
}
if [ -z "$mirror" ]; then
  mirror=$(sources_mirror | head -n 1)
  [ -n "$mirror" ] || fail "this machine's apt sources name no archive for $suite: give one with --mirror="
fi

if [ -z "$root" ]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/fresh-machine.XXXXXX")
else
  [ ! -e "$root" ] || fail "$root exists already"
  mkdir -p "$root"
fi
root=$(cd "$root" && pwd)

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2> /dev/null || umount -l "${mounted[i]}" 2> /dev/null ||
      printf '%s: could not unmount %s\n' "$me" "${mounted[i]}" >&2
  done
  mounted=()
  if [ -z "$keep" ]; then
    # Nothing may be mounted under the root any more when it is removed.
    if grep -qF " $root/" /proc/mounts; then
      printf '%s: %s still has mounts; left in place\n' "$me" "$root" >&2
    else
      rm -rf "$root"
    fi
  else
    printf '%s: the root is kept in %s\n' "$me" "$root" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

timings=()
# step NAME COMMAND...: runs COMMAND and notes its wall-clock time; a failure ends the check.
step() {
  local name=$1 start end status
  shift
  printf '\n==== %s\n' "$name"
  start=$(date +%s.%N)
  "$@" && status=0 || status=$?
  end=$(date +%s.%N)
  timings+=("$(printf '%-44s %8.1f s  %s' "$name" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
                "$([ "$status" -eq 0 ] && echo ok || echo "FAILED ($status)")")")
  if [ "$1" = readme_command ] && [ -f "$root$2.stages" ]; then
    timings+=("$(stages "$2" "$end")")
  fi
  if [ "$status" -ne 0 ]; then
    summary
    fail "$name failed with status $status"
  fi
}
summary() {
  printf '\n==== wall-clock time of each step\n'
  printf '%s\n' "${timings[@]}"
}

# The commands, as the README's section "Set-up" shows them: the lines indented by four spaces.
mapfile -t commands < <(awk '/^## / { inside = ($0 == "## Set-up"); next }
                              inside && /^    [^ ]/ { print substr($0, 5) }' "$source_dir/README.md")
[ "${#commands[@]}" -eq 2 ] || fail "the README's Set-up shows ${#commands[@]} commands, not 2"

host_debootstrap() {
  command -v debootstrap > /dev/null && return 0
  DEBIAN_FRONTEND=noninteractive apt-get -q update &&
    DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends debootstrap
}

mount_all() {
  mount -t proc proc "$root/proc" || return 1
  mounted+=("$root/proc")
  mount -t sysfs sysfs "$root/sys" || return 1
  mounted+=("$root/sys")
  mount --bind /dev "$root/dev" || return 1
  mounted+=("$root/dev")
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" || return 1
  mounted+=("$root/dev/pts")
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" || return 1
  mounted+=("$root/dev/shm")
  # The host's resolver, so that apt in the root reaches the archive.
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

# in_root COMMAND: COMMAND under bash in the root, as root, with a clean environment.
in_root() {
  env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive \
    CMAKE_BUILD_PARALLEL_LEVEL="$jobs" CTEST_PARALLEL_LEVEL="$jobs" \
    chroot "$root" /bin/bash -c "$1"
}

# readme_command DIR COMMAND: the README's COMMAND in the root's folder DIR, with each of its
# stages (the commands joined by &&) traced with the time it starts, into DIR.stages.
readme_command() {
  in_root "cd $1 && exec 9> $1.stages && BASH_XTRACEFD=9 && PS4='+ \${EPOCHREALTIME} ' && set -x && $2"
}
# stages DIR END: the wall-clock time of each stage traced in DIR, the last of which ended at
# END (seconds since the epoch).
stages() {
  awk -v end="$2" '
    /^\+ [0-9.]+ / { if (n) time[n] = $2 - start[n]; ++n; start[n] = $2; sub(/^\+ [0-9.]+ /, ""); cmd[n] = $0 }
    END { if (n) time[n] = end - start[n]
          for (i = 1; i <= n; i++) if (cmd[i] !~ /^(exec|BASH_XTRACEFD|PS4|set) /)
            printf "    %-40s %8.1f s\n", cmd[i], time[i] }' "$root$1.stages"
}

# A copy of HEAD in each of the root's folders DIR...
copy_checkout() {
  local dir
  for dir in "$@"; do
    mkdir -p "$root$dir" && git -C "$source_dir" archive --format=tar HEAD | tar -x -C "$root$dir" ||
      return 1
  done
}

# The check itself, in a function that bash reads whole before it starts, so that an edit of this
# file while it runs changes nothing.
check() {
  printf '%s: %s of %s into %s, at commit %s\n' "$me" "$suite" "$mirror" "$root" \
    "$(git -C "$source_dir" rev-parse --short HEAD)"
  step "debootstrap on this machine" host_debootstrap
  step "debootstrap --variant=minbase $suite" \
    debootstrap --variant=minbase "$suite" "$root" "$mirror"
  step "mount /proc /sys /dev" mount_all
  step "install g++ cmake make in the root" \
    in_root "apt-get -q update && apt-get -q install -y --no-install-recommends g++ cmake make"
  in_root 'g++ --version | head -n 1; cmake --version | head -n 1; dpkg-query -W -f="\${binary:Package}\n" | wc -l | sed "s/$/ packages installed/"'
  step "copy the checkout twice (git archive HEAD)" copy_checkout /src/sample /src/tests
  step "README, first command (in /src/sample)" readme_command /src/sample "${commands[0]}"
  step "README, second command (in /src/tests)" readme_command /src/tests "${commands[1]}"
  summary
  printf '%s: both of the README'"'"'s set-up commands passed in a fresh %s root\n' "$me" "$suite"
}
check; exit
