#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The comparison's options give one output whatever way the input is read and sorted: one
# thread, several, a pipe read in rounds, runs spilled to disk under a small budget and merged
# (on one thread and on several). The groups of -k follow the options: their counts add up,
# and --check finds each output in order under the same options.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

need_tool python3

# About 2 MB of words in both cases and in capitals, with accents precomposed and decomposed,
# supersigned letters, punctuation and digit runs of every length (leading zeros, 60 digits,
# fullwidth and Arabic-Indic digits), many of which the options make equal.
python3 - <<'PY' > input
import random
random.seed(35)
stems = ["kato", "hundo", "\u0109apitro", "\u00e9lan", "e\u0301lan", "elan", "\u015dipo",
         "l'amo", "lamo", "l\u2019amo", "la-mo", "\u011dardeno", "\u0109u", "cu"]
digits = ["0", "7", "07", "9", "10", "100", "007", "1" + "0" * 59, "9" * 60,
          "\uff11\uff10", "\u0662", "\u0661\u0662", "12"]
out = []
for i in range(120000):
    word = random.choice(stems)
    r = random.random()
    if r < 0.3:
        word = word.upper()
    elif r < 0.5:
        word = word.capitalize()
    if random.random() < 0.5:
        word += " " + random.choice(digits)
    if random.random() < 0.2:
        word = random.choice(digits) + word
    out.append(word + "\n")
open("/dev/stdout", "w", encoding="utf-8", newline="").write("".join(out))
PY
[ "$(wc -c < input)" -gt 1500000 ] || fail "the input is $(wc -c < input) bytes, too small"

for args in "-e --ignore-case" "-e --ignore-accents --ignore-case" "-e --ignore-punctuation" \
  "-e --numeric" "-e --numeric --ignore-case -i" "-e -k --ignore-case" \
  "-e -v --ignore-accents --ignore-case --numeric" "-e -k --ignore-punctuation --ignore-case" \
  "-e -u -d --numeric" "-l --ignore-case" "-a -k --ignore-case --numeric" "-s -3 --numeric"; do
  read -r -a arguments <<< "$args"
  run --parallel=1 "${arguments[@]}" input < /dev/null
  expect_clean
  mv out one.out
  [ -s one.out ] || fail "$what: wrote nothing"
  for threads in 2 4; do
    run --parallel=$threads "${arguments[@]}" input < /dev/null
    expect_clean
    expect_same out one.out "on $threads threads"
    what="cat input | zumedo --parallel=$threads $args"
    "$zumedo" --parallel=$threads "${arguments[@]}" < input > out 2> err
    status=$?
    expect_clean
    expect_same out one.out "from a pipe on $threads threads"
    run --parallel=$threads --buffer-size=300K "${arguments[@]}" input < /dev/null
    expect_clean
    expect_same out one.out "in runs on disk on $threads threads"
  done
  run --parallel=1 --buffer-size=300K "${arguments[@]}" input < /dev/null
  expect_clean
  expect_same out one.out "in runs on disk on one thread"
  # The output is in order under the same options, its lines distinct ones in -v (-k writes
  # counts before them, and -u with a delimiter keeps lines whose whole texts repeat).
  case " $args " in
    *" -k "* | *" -u "*) ;;
    *)
      run --check "${arguments[@]}" one.out < /dev/null
      expect_status 0 "--check of the output"
      ;;
  esac
done

# The groups of -k with the options: as many as -v writes, counts that add up to the lines,
# and fewer than without the options, which keep case, accents and punctuation apart.
for options in "--ignore-case" "--ignore-accents --ignore-case --ignore-punctuation"; do
  read -r -a extra <<< "$options"
  run -e -k "${extra[@]}" input < /dev/null
  expect_clean
  mv out counted
  run -e -v "${extra[@]}" input < /dev/null
  mv out unique-all
  run -e -u "${extra[@]}" input < /dev/null
  mv out unique-first
  expect_merged counted unique-all unique-first input
  run -e -k input < /dev/null
  [ "$(line_count counted)" -lt "$(line_count out)" ] ||
    fail "-e -k $options: $(line_count counted) groups, not fewer than the $(line_count out) without"
done

# Against ICU's Esperanto collation, on a part of Debian's word lists (bench/icu_options.sh
# takes them whole): the groups of --ignore-case and of --ignore-accents --ignore-case are
# those of strengths secondary and primary, and --numeric orders as ICU's numeric collation.
python=/usr/bin/python3
if ! "$python" -c 'import icu' 2> /dev/null; then
  echo "$script: python3-icu is not installed: the options are not checked against ICU" >&2
  exit 0
fi
lists=()
for list in french ngerman polish ukrainian esperanto; do
  if [ -r "/usr/share/dict/$list" ]; then
    lists+=("/usr/share/dict/$list")
  else
    echo "$script: /usr/share/dict/$list is not installed: left out" >&2
  fi
done
"$python" "$here/icu_options.py" "$zumedo" 23 ${lists[@]+"${lists[@]}"} > icu.out ||
  { cat icu.out >&2; fail "the options against ICU"; }
