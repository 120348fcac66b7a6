# SPDX-License-Identifier: MIT
"""One sort of a word list from Python, for bench/python.sh to time with hyperfine.

    python3 bench/python_sort.py METHOD FILE

reads FILE (UTF-8, one word a line) into a list of str and sorts it once by METHOD:

    read         nothing more: the part of every other command that is not the sort
    sort_lines   zumedo.sort_lines(words)
    sort_lines_1 zumedo.sort_lines(words, threads=1)
    sort_key     sorted(words, key=zumedo.sort_key)
    icu          sorted(words, key=collator.getSortKey), ICU's eo collator (PyICU)
    strxfrm      sorted(words, key=locale.strxfrm) in eo.UTF-8

    python3 bench/python_sort.py --check FILE EXPECTED

checks that sort_lines and sorted(key=sort_key) give EXPECTED (the program's output for FILE)
and prints what the installed zumedo module is.
"""
import locale
import sys


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read().splitlines()


def sort(method, words):
    if method == "read":
        return words
    if method == "sort_lines":
        import zumedo
        return zumedo.sort_lines(words)
    if method == "sort_lines_1":
        import zumedo
        return zumedo.sort_lines(words, threads=1)
    if method == "sort_key":
        import zumedo
        return sorted(words, key=zumedo.sort_key)
    if method == "icu":
        import icu
        collator = icu.Collator.createInstance(icu.Locale("eo"))
        return sorted(words, key=collator.getSortKey)
    if method == "strxfrm":
        locale.setlocale(locale.LC_COLLATE, "eo.UTF-8")
        return sorted(words, key=locale.strxfrm)
    raise SystemExit(f"unknown method {method}")


def main():
    if sys.argv[1] == "--check":
        import zumedo
        words, expected = read(sys.argv[2]), read(sys.argv[3])
        for method in ("sort_lines", "sort_lines_1", "sort_key"):
            if sort(method, words) != expected:
                raise SystemExit(f"{method} does not give the program's order")
        print(f"zumedo {zumedo.__version__} from {zumedo.__file__}")
        return
    sort(sys.argv[1], read(sys.argv[2]))


if __name__ == "__main__":
    main()
