# SPDX-License-Identifier: MIT
"""The extension in Python's sqlite3 module: the collations esperanto and esperanto_x order as
the zumedo program does (-e, -x), in ORDER BY, in indexes, in comparisons and in a database that
stores UTF-16; those with the suffixes _ci, _ai_ci, _numeric and _ci_numeric as the program does
with --ignore-case, --ignore-accents and --numeric, in UNIQUE and GROUP BY too."""
import os
import random
import sqlite3
import subprocess
from pathlib import Path

import pytest

EXTENSION = os.environ["ZUMEDO_SQLITE_EXTENSION"]
PROGRAM = os.environ["ZUMEDO_PROGRAM"]
EXAMPLES = Path(os.environ["ZUMEDO_EXAMPLES"])


def program_order(lines, flag):
    """The program's output for the lines (str, UTF-8) given on stdin; `flag` is one argument
    or several parted by spaces."""
    data = "".join(line + "\n" for line in lines).encode("utf-8")
    result = subprocess.run([PROGRAM, *flag.split()], input=data, stdout=subprocess.PIPE,
                            check=True, timeout=60)
    return result.stdout.decode("utf-8").split("\n")[:-1]


def connect(encoding="UTF-8"):
    db = sqlite3.connect(":memory:")
    db.execute(f"PRAGMA encoding = '{encoding}'")
    db.enable_load_extension(True)
    db.load_extension(EXTENSION)
    db.enable_load_extension(False)
    return db


def table_of(db, words, declaration="TEXT"):
    db.execute(f"CREATE TABLE words(word {declaration})")
    db.executemany("INSERT INTO words(word) VALUES (?)", [(word,) for word in words])


def column(db, query, *parameters):
    return [row[0] for row in db.execute(query, parameters)]


def generated_words(seed, letters):
    """Distinct words with supersigned letters, capitals, spaces and marks: words that no two
    sort together, and that the program writes back as they came."""
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnoprstuvz" * 2 + "ABCĈĜSŜUŬ" + letters + " -'.,0123456789"
    words = sorted({"".join(rng.choice(alphabet) for _ in range(rng.randint(1, 9)))
                    for _ in range(400)})
    rng.shuffle(words)
    return words


VORTOJ = (EXAMPLES / "vortoj.txt").read_text(encoding="utf-8").splitlines()
UTF8_WORDS = generated_words(1, "ĉĝĥĵŝŭé€")
PROVERBOJ_X = (EXAMPLES / "proverboj-x.txt").read_text(encoding="ascii").splitlines()
X_WORDS = generated_words(2, "xXxX")
CASES = [
    # collation, program option, words
    ("esperanto", "-e", VORTOJ),
    ("esperanto", "-e", UTF8_WORDS),
    ("esperanto_x", "-x", PROVERBOJ_X),
    ("esperanto_x", "-x", X_WORDS),
]


# Words that the options merge or order otherwise: case, accents, numbers of any length.
VARIED_WORDS = ["Kato", "kato", "KATO", "élan", "elan", "Élan", "ĉapitro 10", "ĉapitro 9",
                "ĉapitro 09", "ĉapitro 2", "Ĉapitro 2", "x" + "9" * 40, "x1" + "0" * 40, "x0",
                "ŝipo", "sipo", "Ŝipo", "cx7", "cX07", "Cx10"]
OPTION_COLLATIONS = [
    ("esperanto_ci", "-e --ignore-case"),
    ("esperanto_ai_ci", "-e --ignore-accents --ignore-case"),
    ("esperanto_numeric", "-e --numeric"),
    ("esperanto_ci_numeric", "-e --ignore-case --numeric"),
    ("esperanto_x_ci", "-x --ignore-case"),
    ("esperanto_x_numeric", "-x --numeric"),
    ("esperanto_x_ci_numeric", "-x --ignore-case --numeric"),
    ("esperanto_a_tergo", "-e --reverse-letters"),
    ("esperanto_x_a_tergo", "-x --reverse-letters"),
]


def ascii_words(words):
    return [word for word in words if word.isascii()]


@pytest.mark.parametrize("collation,flags", OPTION_COLLATIONS)
def test_option_collations(collation, flags):
    words = VARIED_WORDS + UTF8_WORDS if "_x" not in collation else \
        ascii_words(VARIED_WORDS) + X_WORDS
    # One line of each group, in the program's order: ORDER BY gives it, and GROUP BY and
    # UNIQUE find as many groups.
    groups = program_order(words, flags.replace(" ", " -v ", 1))
    db = connect()
    table_of(db, groups)
    assert column(db, f"SELECT word FROM words ORDER BY word COLLATE {collation}") == groups
    db.execute("DROP TABLE words")
    table_of(db, words)
    grouped = column(db, f"SELECT count(*) FROM words GROUP BY word COLLATE {collation}")
    assert len(grouped) == len(groups)
    assert len(groups) < len(set(words)) or "_ci" not in collation  # case variants merge
    db.execute(f"CREATE TABLE unique_words(word TEXT COLLATE {collation} UNIQUE)")
    db.executemany("INSERT OR IGNORE INTO unique_words(word) VALUES (?)", [(w,) for w in words])
    assert column(db, "SELECT count(*) FROM unique_words") == [len(groups)]


@pytest.mark.parametrize("encoding", ["UTF-8", "UTF-16le"])
@pytest.mark.parametrize("collation,flag,words", CASES)
def test_order_by(collation, flag, words, encoding):
    db = connect(encoding)
    table_of(db, words)
    expected = program_order(words, flag)
    assert column(db, f"SELECT word FROM words ORDER BY word COLLATE {collation}") == expected
    descending = f"SELECT word FROM words ORDER BY word COLLATE {collation} DESC"
    assert column(db, descending) == expected[::-1]


# A comparison with a bound, and where the program puts the bound among the words so that the
# rows that meet it are those after it or before it: equal words stay in input order, so a bound
# given first comes before the words equal to it, and one given last after them.
BOUNDS = [
    ("word > ?", "last", "after"),
    ("word >= ?", "first", "after"),
    ("word < ?", "first", "before"),
    ("word <= ?", "last", "before"),
]


@pytest.mark.parametrize("bound", ["c", "ĉ", "Ĉu", "ŝipo", "zz"])
@pytest.mark.parametrize("condition,given,side", BOUNDS)
@pytest.mark.parametrize("declared", [False, True])
def test_index_and_comparisons(declared, condition, given, side, bound):
    words = VORTOJ + UTF8_WORDS + ["c", "ĉ"]
    db = connect()
    if declared:
        table_of(db, words, "TEXT COLLATE esperanto")
        db.execute("CREATE INDEX words_eo ON words(word)")
        query = f"SELECT word FROM words WHERE {condition} ORDER BY word"
    else:
        table_of(db, words)
        db.execute("CREATE INDEX words_eo ON words(word COLLATE esperanto)")
        query = (f"SELECT word FROM words WHERE {condition.replace('?', '? COLLATE esperanto')} "
                 "ORDER BY word COLLATE esperanto")
    order = program_order([bound] + words if given == "first" else words + [bound], "-e")
    at = order.index(bound) if given == "first" else len(order) - 1 - order[::-1].index(bound)
    expected = order[at + 1:] if side == "after" else order[:at]
    assert column(db, query, bound) == expected
    plan = " ".join(row[-1] for row in db.execute("EXPLAIN QUERY PLAN " + query, (bound,)))
    assert "USING COVERING INDEX words_eo" in plan
    assert column(db, "PRAGMA integrity_check") == ["ok"]


COMPARISONS = [
    # a, b, collation, order
    ("cikonio", "ĉu", "esperanto", -1),
    ("ĉu", "cu", "esperanto", 1),
    ("ĉu", "ĉu", "esperanto", 0),
    ("kato", "Kato", "esperanto", -1),
    ("cxu", "czu", "esperanto_x", 1),
    ("cXu", "cxu", "esperanto_x", 0),
    ("cxu", "czu", "BINARY", -1),
    ("kato", "Kato", "esperanto_ci", 0),
    ("élan", "Elan", "esperanto_ci", 1),
    ("élan", "Elan", "esperanto_ai_ci", 0),
    ("ĉu", "cu", "esperanto_ai_ci", 1),
    ("ĉapitro 9", "ĉapitro 10", "esperanto", 1),
    ("ĉapitro 9", "ĉapitro 10", "esperanto_numeric", -1),
    ("7", "07", "esperanto_numeric", -1),
    ("Kato 7", "kato 07", "esperanto_ci_numeric", -1),
    ("cXu 10", "cxu 9", "esperanto_x_ci_numeric", 1),
    ("cXu", "cxu", "esperanto_x_ci", 0),
    ("Geŭzo", "rato", "esperanto", -1),
    ("Geŭzo", "rato", "esperanto_a_tergo", 1),  # o, z, ŭ against o, t, a
    ("abĉ", "bac", "esperanto_a_tergo", 1),  # ĉ whole, after c
    ("Geuxzo", "rato", "esperanto_x_a_tergo", 1),
]


@pytest.mark.parametrize("a,b,collation,order", COMPARISONS)
def test_comparisons(a, b, collation, order):
    db = connect()
    less, equal, greater = db.execute(
        f"SELECT ? < ? COLLATE {collation}, ? = ? COLLATE {collation}, ? > ? COLLATE {collation}",
        (a, b, a, b, a, b)).fetchone()
    assert (less, equal, greater) == (order < 0, order == 0, order > 0)


def test_unknown_without_the_extension():
    db = sqlite3.connect(":memory:")
    with pytest.raises(sqlite3.OperationalError, match="no such collation sequence: esperanto"):
        db.execute("SELECT 'a' < 'b' COLLATE esperanto")


def test_loaded_twice():
    db = connect()
    db.enable_load_extension(True)
    db.load_extension(EXTENSION)
    table_of(db, UTF8_WORDS)
    assert column(db, "SELECT word FROM words ORDER BY word COLLATE esperanto") == program_order(
        UTF8_WORDS, "-e")
