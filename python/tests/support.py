# SPDX-License-Identifier: MIT
"""What the tests of the module share: the zumedo program, and texts in every notation."""
import os
import random
import subprocess
from pathlib import Path

import zumedo

PROGRAM = os.environ["ZUMEDO_PROGRAM"]
SOURCE_DIR = Path(os.environ["ZUMEDO_SOURCE_DIR"])
PROJECT_VERSION = os.environ["ZUMEDO_PROJECT_VERSION"]
EXAMPLES = SOURCE_DIR / "examples"

# The program's option for each notation.
FLAGS = {"caret": "-s", "x": "-x", "fox": "-f", "utf8": "-e", "latin3": "-l", "bytes": "-a"}

SUPERSIGNED = "ĉĝĥĵŝŭĈĜĤĴŜŬ"
BASE_LETTER = dict(zip(SUPERSIGNED, "cghjsuCGHJSU"))
FOX_BYTES = dict(zip(SUPERSIGNED, b"\xd4\xd5\xdf\xd9\xd6\xdc\xac\xad\xa2\xa1\xae\xa6"))


def encode(text: str, notation: str) -> bytes:
    """The bytes of a str in a notation, as the module is documented to write them."""
    if notation in ("caret", "x"):
        return text.encode("ascii")
    if notation == "fox":
        return bytes(FOX_BYTES[c] if c in FOX_BYTES else ord(c.encode("ascii")) for c in text)
    if notation == "latin3":
        return text.encode("iso8859_3")
    return text.encode("utf-8")


# The program's options for the keyword arguments of the comparison.
COMPARISON_FLAGS = {"ignore_case": "--ignore-case", "ignore_accents": "--ignore-accents",
                    "ignore_punctuation": "--ignore-punctuation", "numeric": "--numeric",
                    "reverse_letters": "--reverse-letters"}


def comparison_args(options):
    """The program's arguments for the comparison's keyword arguments among `options`."""
    return [flag for name, flag in COMPARISON_FLAGS.items() if options.get(name)]


def run_program(lines, notation, reverse=False, column=None, delimiter=None, **comparison):
    """The program's output lines for the given lines (bytes), which it reads on stdin; the
    comparison's keyword arguments are those of sort_key."""
    args = [PROGRAM, FLAGS[notation], *comparison_args(comparison)]
    if reverse:
        args.append("-i")
    if column is not None:
        args.append(f"-{column}")
    if delimiter is not None:
        if isinstance(delimiter, str):
            delimiter = encode(delimiter, notation)
        args.append(b"-d" + delimiter)
    data = b"".join(line + b"\n" for line in lines)
    result = subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True, timeout=60)
    assert result.stdout.endswith(b"\n") or not result.stdout
    return result.stdout.split(b"\n")[:-1]


def written(line: bytes, notation: str) -> bytes:
    """A line as the program writes it back: through the caret form into its notation, and in
    the x-convention with the case of each x as it came (from_caret writes a lower-case x)."""
    out = zumedo.from_caret(zumedo.to_caret(line, notation), notation)
    if notation == "x":
        out = bytes(ord("X") if came == ord("X") and went == ord("x") else went
                    for came, went in zip(line, out))
    return out


# Letters and marks that every notation writes, and those that only some can hold.
PLAIN = "abcdefghijklmnoprstuvzABCDEFGHIJKLMNOPRSTUVZ"
MARKS = " -'.,:/()!?0123456789"
OWN_CHARACTERS = {
    "caret": "^~",
    "x": "xX",
    "fox": "",
    "utf8": "éüñ€\u0302\u0306",
    "latin3": "éüàßżğ",
    "bytes": "éĉ€",
}


def native_words(notation: str, seed: int, count: int = 300) -> list[str]:
    """Words as str in the notation: supersigned letters written as the notation writes them
    (c^ and cx in caret and x), with repeats and lines that differ only after a TAB."""
    rng = random.Random(seed)
    alphabet = PLAIN * 3 + SUPERSIGNED * 2 + MARKS + OWN_CHARACTERS[notation]
    words = []
    for _ in range(count):
        word = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 10)))
        if notation == "caret":
            word = "".join(BASE_LETTER[c] + "^" if c in BASE_LETTER else c for c in word)
        elif notation == "x":
            word = "".join(BASE_LETTER[c] + rng.choice("xX") if c in BASE_LETTER else c
                           for c in word)
        words.append(word)
    words += [rng.choice(words) for _ in range(count // 10)]
    words += [rng.choice(words) + "\t" + rng.choice(words) for _ in range(count // 10)]
    rng.shuffle(words)
    return words


def raw_lines(seed: int, count: int = 300) -> list[bytes]:
    """Lines of any bytes that a line can hold, each non-empty."""
    rng = random.Random(seed)
    alphabet = bytes(range(0x20, 0x100)) + b"\t" + b"c^u~xCGHJSU" * 3
    lines = [bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 12))) for _ in range(count)]
    lines += [rng.choice(lines) for _ in range(count // 10)]
    rng.shuffle(lines)
    return lines
