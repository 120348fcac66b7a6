# SPDX-License-Identifier: MIT
"""The comparison's options against ICU's Esperanto collation (Debian's python3-icu).

    python3 icu_options.py ZUMEDO STEP LIST...

Of each word list, every STEP-th line that holds letters alone: zumedo -e -v --ignore-case
leaves as many lines as ICU finds distinct at strength secondary, and with --ignore-accents
too as many as at strength primary. Then random lines of words and numbers (0 to 10^30, with
leading zeros) sorted by zumedo -e --numeric are, neighbour by neighbour, in the order of ICU's
numeric collation. Prints one line a check and exits with 1 when any fails."""
import random
import subprocess
import sys
import unicodedata

import icu


def collator(strength=None, numeric=False):
    c = icu.Collator.createInstance(icu.Locale("eo"))
    if strength is not None:
        c.setStrength(strength)
    if numeric:
        c.setAttribute(icu.UCollAttribute.NUMERIC_COLLATION, icu.UCollAttributeValue.ON)
        c.setAttribute(icu.UCollAttribute.ALTERNATE_HANDLING, icu.UCollAttributeValue.SHIFTED)
    return c


def zumedo_lines(zumedo, args, lines):
    data = "".join(line + "\n" for line in lines).encode("utf-8")
    out = subprocess.run([zumedo, *args], input=data, stdout=subprocess.PIPE, check=True,
                         timeout=600).stdout
    return out.decode("utf-8").split("\n")[:-1]


def letter_words(path, step):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    return [w for w in lines[::step]
            if w and all(unicodedata.category(ch)[0] == "L" for ch in w)]


def main():
    zumedo, step, lists = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    failed = False
    esperanto = []
    for path in lists:
        words = letter_words(path, step)
        if path.endswith("esperanto"):
            esperanto = words
        for strength, name, args in ((icu.Collator.SECONDARY, "secondary", ["--ignore-case"]),
                                     (icu.Collator.PRIMARY, "primary",
                                      ["--ignore-accents", "--ignore-case"])):
            c = collator(strength)
            distinct = len({c.getSortKey(w) for w in words})
            ours = len(zumedo_lines(zumedo, ["-e", "-v", *args], words))
            ok = distinct == ours
            failed |= not ok
            print(f"{'ok' if ok else 'FAILED'}  {path}: {len(words)} words, ICU at strength "
                  f"{name} {distinct} distinct, zumedo -e -v {' '.join(args)} {ours}")

    rng = random.Random(35)
    pool = rng.sample(esperanto, min(300, len(esperanto))) or ["kato", "hundo", "ĉapitro"]

    def number():
        n = rng.choice([rng.randint(0, 9), rng.randint(0, 1000), rng.randint(0, 10 ** 30),
                        10 ** rng.randint(0, 30)])
        return "0" * rng.choice([0, 0, 0, 1, 2]) + str(n)

    lines = [" ".join(rng.choice(pool) if rng.random() < 0.5 else number()
                      for _ in range(rng.randint(1, 4))) for _ in range(20000)]
    ordered = zumedo_lines(zumedo, ["-e", "--numeric"], lines)
    c = collator(numeric=True)
    bad = [(a, b) for a, b in zip(ordered, ordered[1:]) if c.compare(a, b) > 0]
    failed |= bool(bad) or len(ordered) != len(lines)
    print(f"{'FAILED' if bad else 'ok'}  {len(ordered)} lines of words and numbers by -e "
          f"--numeric: {len(bad)} neighbours out of ICU's numeric order")
    for a, b in bad[:5]:
        print(f"    {a!r} before {b!r}")
    sys.exit(1 if failed else 0)


main()
