#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Debian's word lists of other languages, sorted with -e: every pair of neighbours is in the
# order of ICU's Esperanto collation with punctuation ignored, at base, accent and case
# strength; the lists in NFD sort as in NFC; their part that Latin-3 can hold sorts with -l as
# with -e. The lists of millions of lines are taken every eighth line. A list or ICU that is
# not installed is left out with a note.
. "$(dirname "$0")/common.sh"

python=/usr/bin/python3
if ! "$python" -c 'import icu' 2> /dev/null; then
  echo "$script: python3-icu is not installed: the lists are not checked against ICU" >&2
  python=
fi

cat > check_icu.py <<'PY'
import sys, unicodedata
import icu
collator = icu.Collator.createInstance(icu.Locale("eo"))
collator.setStrength(icu.Collator.TERTIARY)
collator.setAttribute(icu.UCollAttribute.ALTERNATE_HANDLING, icu.UCollAttributeValue.SHIFTED)
lines = open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().split("\n")[:-1]
bad = 0
for a, b in zip(lines, lines[1:]):
    # ICU cannot be told to ignore symbols: pairs that hold one are left out.
    if collator.compare(a, b) > 0 and not any(unicodedata.category(c)[0] == "S" for c in a + b):
        bad += 1
        if bad <= 5:
            print("out of ICU's order: %r before %r" % (a, b))
sys.exit(1 if bad else 0)
PY
cat > normal_form.py <<'PY'
import sys, unicodedata
form = sys.argv[1]
for line in sys.stdin.buffer.read().decode("utf-8", "surrogateescape").split("\n")[:-1]:
    sys.stdout.buffer.write((unicodedata.normalize(form, line) + "\n").encode("utf-8", "surrogateescape"))
PY

checked=0
for list in french ngerman spanish polish ukrainian; do
  source=/usr/share/dict/$list
  if [ ! -r "$source" ]; then
    echo "$script: $source is not installed (Debian's w$list): left out" >&2
    continue
  fi
  if [ "$(wc -l < "$source")" -gt 1000000 ]; then
    awk 'NR % 8 == 0' "$source" > words
  else
    cp "$source" words
  fi
  checked=$((checked + 1))
  run -e words < /dev/null
  expect_clean
  mv out sorted
  LC_ALL=C sort words | cmp -s - <(LC_ALL=C sort sorted) || fail "$what ($list): not the lines of the list"
  if [ -n "$python" ]; then
    "$python" check_icu.py sorted > icu.out || { cat icu.out >&2; fail "$what ($list): neighbours out of ICU's order"; }
    # The same list in NFD: its output in NFC is the output of the list in NFC.
    "$python" normal_form.py NFD < words > words.nfd
    "$python" normal_form.py NFC < sorted > sorted.nfc
    run -e words.nfd < /dev/null
    expect_clean
    "$python" normal_form.py NFC < out > nfd.nfc
    expect_same nfd.nfc sorted.nfc "the list in NFD sorts as in NFC"
  fi
  # The part that Latin-3 holds, in Latin-3 with -l, sorts as in UTF-8 with -e.
  python3 -c '
import sys
for line in sys.stdin.buffer.read().split(b"\n")[:-1]:
    try:
        line.decode("utf-8").encode("iso-8859-3")
    except (UnicodeDecodeError, UnicodeEncodeError):
        continue
    sys.stdout.buffer.write(line + b"\n")
' < words > latin3.utf8
  iconv -f UTF-8 -t ISO-8859-3 < latin3.utf8 > latin3.bytes || fail "iconv ($list): the Latin-3 part does not convert"
  run -l latin3.bytes < /dev/null
  expect_clean
  iconv -f ISO-8859-3 -t UTF-8 < out > latin3.sorted
  run -e latin3.utf8 < /dev/null
  expect_clean
  expect_same latin3.sorted out "the Latin-3 part sorts with -l as with -e"
done
[ "$checked" -gt 0 ] || echo "$script: no word list of another language is installed: nothing checked" >&2
exit 0
