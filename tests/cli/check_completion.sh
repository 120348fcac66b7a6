#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of zumedo, loaded after bash-completion's functions as bash-completion
# loads it: the completions of partial words, as bash splits them (at "="), in a folder of a
# few files; and its long options and their values are those the README's table of options
# documents.
#
#   check_completion.sh COMPLETION README
set -u

completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || { echo "FAIL: no $bash_completion (Debian: bash-completion)"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/words" && touch "$tmp/words.txt" "$tmp/other.txt" "$tmp/-x.txt" || exit 1

# Each case: the words of the command line, the last one the word completed, "|", and what
# the completion offers, sorted ("nospace" when it asks for no space after the word).
cases='
zumedo --te|--temporary-directory= nospace
zumedo --p|--parallel= --progress nospace
zumedo --ve|--version
zumedo --che|--check --check= nospace
zumedo --check=|quiet
zumedo --check=q|quiet
zumedo --check=x|
zumedo --to=|caret fox latin3 utf8 x
zumedo --to=l|latin3
zumedo --zero|--zero-terminated
zumedo --field-separator=|, : ; tab
zumedo --he|--header --header= --headings --headings= --help nospace
zumedo --parallel=|
zumedo --buffer-size=6|
zumedo --output=o|other.txt
zumedo --output=w|words words.txt
zumedo --temporary-directory=w|words
zumedo -e w|words words.txt
zumedo |./-x.txt other.txt words words.txt
zumedo -e -i --output=out ot|other.txt
zumedo -|--buffer-size= --check --check= --csv --debug --field-separator= --header --header= --headings --headings= --help --ignore-accents --ignore-case --ignore-punctuation --key= --merge --numeric --output= --parallel= --progress --reverse-letters --temporary-directory= --to= --version --zero-terminated -a -d -e -f -h -i -k -l -s -u -v -x nospace
zumedo -ei|
zumedo -d:|
zumedo /a|
zumedo ./-|./-x.txt
zumedo -- -|-x.txt
zumedo -e -- ot|other.txt
zumedo --nothing|
'
out=$(cd "$tmp" && bash --norc --noprofile -c '
. "$1" && . "$2" || exit 1
complete -p zumedo | grep -q -- "-F _zumedo zumedo" || { echo "not registered: $(complete -p zumedo)"; exit 1; }
compopt() { [[ $* == "-o nospace" ]] && nospace=1; }
failures=0
while IFS="|" read -r line expected; do
  [[ $line ]] || continue
  read -ra given <<< "$line"
  # The words as bash makes them: "=" is a word of its own.
  words=()
  for word in "${given[@]}"; do
    while [[ $word == *=* ]]; do words+=("${word%%=*}" "="); word=${word#*=}; done
    [[ $word ]] && words+=("$word")
  done
  [[ $line == *" " ]] && words+=("")  # a new word, empty so far
  COMP_WORDS=("${words[@]}"); COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE=$line; COMP_POINT=${#line}; COMPREPLY=(); nospace=
  _zumedo zumedo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " ")
  got="${got% }${nospace:+ nospace}"
  got=${got# }
  [[ $got == "$expected" ]] || { echo "FAIL: \"$line\" completes to \"$got\", not \"$expected\""; failures=$((failures + 1)); }
done <<< "$3"
exit "$failures"
' check "$bash_completion" "$completion" "$cases" 2>&1)
status=$?
[ -n "$out" ] && echo "$out"
failures=$status

# The long options of the README's table (the first cell of a row), the way the completion
# writes them: "--name" or "--name=", and the value when the table gives one word in lower case
# (a value of several words, such as the notations of --to, is documented by its name).
documented=$(awk -F'|' '/^\| *`-/ { print $2 }' "$readme" | grep -o -- '`--[a-z][^`]*`' | tr -d '`' |
             sed 's/=[A-Z].*/=/' | LC_ALL=C sort -u)
offered=$(bash --norc --noprofile -c '. "$1"; printf "%s\n" "$_zumedo_long_options"' check "$completion" |
          awk 'NF == 1 || NF > 2 { print $1 } NF == 2 && $2 ~ /^(file|directory|none)$/ { print $1 }
               NF == 2 && $2 !~ /^(file|directory|none)$/ { print $1 $2 }' |
          LC_ALL=C sort -u)
[ "$(echo "$documented" | grep -c .)" -ge 8 ] || { echo "FAIL: too few long options in the README: $documented"; failures=$((failures + 1)); }
if [ "$documented" != "$offered" ]; then
  echo "FAIL: the README documents the long options ${documented//$'\n'/ }; the completion offers ${offered//$'\n'/ }"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "the completion completes $(grep -c '|' <<< "$cases") partial words as it should, and offers the README's long options"
[ "$failures" -eq 0 ]
