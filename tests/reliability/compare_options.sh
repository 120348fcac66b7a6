#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The comparison's options give one output whatever way the input is read and sorted: on one
# thread, on several, from a pipe, and in runs spilled to disk under a small budget and merged.
# The groups of -k follow the options: their counts add up, and --check finds each output in
# order under the same options.
. "$(dirname "$0")/common.sh"

need_tool python3

# About 1.2 MB (read on threads from 1 MiB) of words in both cases and in capitals, with accents precomposed and decomposed,
# supersigned letters, punctuation and digit runs of every length (leading zeros, 60 digits,
# fullwidth and Arabic-Indic digits), many of which the options make equal.
python3 - <<'PY' > input
import random
random.seed(35)
stems = ["kato", "hundo", "\u0109apitro", "\u00e9lan", "e\u0301lan", "elan", "\u015dipo",
         "l'amo", "lamo", "l\u2019amo", "la-mo", "\u011dardeno", "\u0109u", "cu"]
digits = ["0", "7", "07", "9", "10", "100", "007", "1" + "0" * 59, "9" * 60,
          "\uff11\uff10", "\u0662", "\u0661\u0662", "12"]
endings = ["", "", "j", "n", "jn", "oj", "a", "ujo", "ilo", "eto"]
out = []
for i in range(70000):
    word = random.choice(stems) + random.choice(endings)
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
[ "$(wc -c < input)" -gt 1100000 ] || fail "the input is $(wc -c < input) bytes, too small"

for args in "-e -k --ignore-accents --ignore-case" "-e -v --ignore-punctuation --numeric" \
  "-e --numeric --ignore-case -i" "-e -u -d --numeric" "-a -k --ignore-case --numeric" \
  "-s -3 --numeric"; do
  read -r -a arguments <<< "$args"
  run --parallel=1 "${arguments[@]}" input < /dev/null
  expect_clean
  mv out one.out
  [ -s one.out ] || fail "$what: wrote nothing"
  run --parallel=3 "${arguments[@]}" input < /dev/null
  expect_clean
  expect_same out one.out "on 3 threads"
  what="cat input | zumedo --parallel=3 $args"
  cat input | "$zumedo" --parallel=3 "${arguments[@]}" > out 2> err
  status=$?
  expect_clean
  expect_same out one.out "from a pipe on 3 threads"
  run --parallel=3 --buffer-size=200K "${arguments[@]}" input < /dev/null
  expect_clean
  expect_same out one.out "in runs on disk on 3 threads"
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

