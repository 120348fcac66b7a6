# SPDX-License-Identifier: MIT
"""The module's order against the zumedo program's: sort keys through sorted(), and sort_lines,
on the sample files and on generated texts in every notation, with each kind of option.

The program reads the lines on stdin in its default mode (every line, equal lines in input
order), as sorted() and sort_lines keep them, and writes each line back through the caret form;
blank lines it drops, so none are given to it."""
import pytest

import zumedo
from support import EXAMPLES, encode, native_words, raw_lines, run_program, written

OPTIONS = [
    {},
    {"reverse": True},
    {"column": 3},
    {"delimiter": " "},
    {"delimiter": ":"},
    {"delimiter": "E"},
    {"reverse": True, "column": 2, "delimiter": "-"},
    {"ignore_case": True},
    {"ignore_case": True, "ignore_accents": True},
    {"ignore_punctuation": True},
    {"numeric": True},
    {"numeric": True, "ignore_case": True, "reverse": True, "delimiter": " "},
    {"numeric": True, "ignore_accents": True, "column": 2},
    {"reverse_letters": True},
    {"reverse_letters": True, "reverse": True, "delimiter": ":"},
    {"reverse_letters": True, "numeric": True, "ignore_case": True, "column": 2},
]


def option_id(options):
    return ",".join(f"{name}={value!r}" for name, value in options.items()) or "default"


def assert_program_order(lines, notation, options, texts=None):
    """sorted(key=sort_key) and sort_lines of `texts` (the lines themselves when None, else
    the same lines as str) give the program's output for `lines`."""
    expected = run_program(lines, notation, **options)
    texts = lines if texts is None else texts
    as_bytes = (lambda text: text) if texts is lines else (lambda text: encode(text, notation))
    by_key = sorted(texts, key=lambda text: zumedo.sort_key(text, notation, **options))
    assert [written(as_bytes(text), notation) for text in by_key] == expected
    by_module = zumedo.sort_lines(texts, notation, **options)
    assert [written(as_bytes(text), notation) for text in by_module] == expected


SAMPLES = [
    ("vortoj.txt", "utf8"),
    ("esprimoj.txt", "utf8"),
    ("proverboj.txt", "caret"),
    ("proverboj-x.txt", "x"),
    ("glosaro.txt", "caret"),
]


@pytest.mark.parametrize("options", OPTIONS, ids=option_id)
@pytest.mark.parametrize("name,notation", SAMPLES)
def test_sample_files(name, notation, options):
    lines = [line for line in (EXAMPLES / name).read_bytes().split(b"\n") if line]
    assert lines
    expected = run_program(lines, notation, **options)
    # The samples are written as the program writes them, so its output holds the same lines.
    assert sorted(expected) == sorted(lines)
    assert sorted(lines, key=lambda line: zumedo.sort_key(line, notation, **options)) == expected
    assert zumedo.sort_lines(lines, notation, **options) == expected
    texts = [line.decode("utf-8") for line in lines]
    by_module = zumedo.sort_lines(texts, notation, **options)
    assert [encode(text, notation) for text in by_module] == expected


@pytest.mark.parametrize("options", OPTIONS, ids=option_id)
@pytest.mark.parametrize("notation", zumedo.NOTATIONS)
def test_generated_words(notation, options):
    words = native_words(notation, seed=sum(map(ord, notation)))
    lines = [encode(word, notation) for word in words]
    assert_program_order(lines, notation, options)
    assert_program_order(lines, notation, options, texts=words)


@pytest.mark.parametrize("options", OPTIONS, ids=option_id)
@pytest.mark.parametrize("notation", zumedo.NOTATIONS)
def test_generated_bytes(notation, options):
    assert_program_order(raw_lines(seed=len(notation)), notation, options)


def test_glossary_headwords():
    # A glossary sorted by its headwords, the text before ":", entries of one headword in
    # input order.
    lines = (EXAMPLES / "glosaro.txt").read_bytes().split(b"\n")[:-1]
    expected = run_program(lines, "caret", delimiter=":")
    assert zumedo.sort_lines(lines, "caret", delimiter=b":") == expected
    assert expected.index(b"hundo: dog") < expected.index(b"hundo: hound")
    assert expected.index(b"cikonio: stork") < expected.index(b"c^evalo: horse")


# More texts than sort_lines sorts in one array: it parts them by their first two key bytes.
# Long shared beginnings make keys that agree past the sixteen bytes an entry holds, and
# repeats and texts equal up to a TAB must keep their input order.
@pytest.mark.parametrize("options", [{}, {"reverse": True}, {"column": 4}, {"delimiter": "e"}],
                         ids=option_id)
@pytest.mark.parametrize("notation", ["utf8", "x", "latin3", "bytes"])
def test_many_texts(notation, options):
    words = native_words(notation, seed=38, count=15000)
    prefix = {"x": "cxirkauxprenantoj", "utf8": "ĉirkaŭprenantoj"}.get(notation, "cirkauprenantoj")
    words += [prefix + word for word in words[:3000]]
    assert len(words) > 1 << 14
    lines = [encode(word, notation) for word in words]
    assert_program_order(lines, notation, options)
    assert_program_order(lines, notation, options, texts=words)
    on_threads = zumedo.sort_lines(lines, notation, threads=4, **options)
    assert on_threads == zumedo.sort_lines(lines, notation, threads=1, **options)
