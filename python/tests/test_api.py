# SPDX-License-Identifier: MIT
"""The module's calls one by one: compare, the conversions, how str is written in each
notation, sort_lines' own behaviour, the constants and the errors."""
import re
import threading

import pytest

import zumedo
from support import PROJECT_VERSION, SOURCE_DIR, SUPERSIGNED, encode, native_words


def header_define(name):
    header = (SOURCE_DIR / "include" / "zumedo" / "zumedo.h").read_text()
    return re.search(rf"#define {name} (\S+)", header).group(1)


def test_versions():
    assert zumedo.KEY_VERSION == int(header_define("ZUMEDO_SORT_KEY_VERSION"))
    assert zumedo.__version__ == PROJECT_VERSION


def test_key_of_the_documented_example():
    # docs/sort-key.md: c^a, caret notation: letters, the mark of weights that are those of the
    # letters (left out), and an empty byte segment, since each weight is one byte's alone.
    key = bytes.fromhex("435E4100" "0200" "00")
    assert zumedo.sort_key("c^a", "caret") == key
    assert zumedo.sort_key(b"c^a", "caret") == key
    assert zumedo.sort_key("ĉa") == key
    assert zumedo.sort_key("ĉa", reverse=True) == bytes(0xFF - b for b in key)
    # The apostrophe weighs as the comma: the bytes tell them apart.
    assert zumedo.sort_key("l'a") == bytes.fromhex("4C4100" "0317440100" "6C276100")


def test_column_past_every_text():
    # A column past the end of a text gives it an empty column key, before the whole text's.
    whole = zumedo.sort_key("ab", "caret")
    past = zumedo.sort_key("ab", "caret", column=3)
    assert past != whole and past.endswith(whole)
    assert zumedo.sort_key("ab", "caret", column=10**30) == past


COMPARISONS = [
    # a, b, notation, options, order
    ("cikonio", "ĉu", "utf8", {}, -1),
    ("ĉu", "cikonio", "utf8", {}, 1),
    ("ĉu", "ĉu", "utf8", {}, 0),
    ("cz", "c^a", "caret", {}, -1),
    ("cxu", "czu", "x", {}, 1),
    ("cXu", "cxu", "x", {}, 0),
    ("kato", "Kato", "utf8", {}, -1),
    ("ne plu", "neplu", "utf8", {}, 1),
    ("abc\tx", "abc\ty", "caret", {}, 0),
    ("B", "a", "bytes", {}, -1),
    ("B", "a", "caret", {}, 1),
    (b"\xd4u", "cu", "fox", {}, 1),
    (b"\xe6u", "ĉu", "latin3", {}, 0),
    ("c\u0302u", "ĉu", "utf8", {}, 0),
    ("ĉu", "cikonio", "utf8", {"reverse": True}, -1),
    ("xb", "ya", "caret", {"column": 2}, 1),
    ("xb", "ya", "caret", {"column": 1}, -1),
    ("ab", "a", "caret", {"column": 10**30}, 1),
    ("a:z", "ab:a", "caret", {}, 1),
    ("a:z", "ab:a", "caret", {"delimiter": ":"}, -1),
    ("a:z", "ab:a", "caret", {"delimiter": b":"}, -1),
    # Equal letters and weights: a key whose weights tell its bytes before one whose bytes go
    # on (DEL, a mark that weighs nothing), and canonically equivalent texts alike.
    ("ab", "ab\x7f", "caret", {}, -1),
    ("ab", "a\u034fb", "utf8", {}, -1),
    ("K", "\u212a", "utf8", {}, 0),
    ("a-b", "a\x7f", "caret", {}, 1),
    ("l'a", "l,a", "caret", {}, -1),
]


@pytest.mark.parametrize("a,b,notation,options,order", COMPARISONS)
def test_compare(a, b, notation, options, order):
    assert zumedo.compare(a, b, notation, **options) == order
    assert zumedo.compare(b, a, notation, **options) == -order
    key_a = zumedo.sort_key(a, notation, **options)
    key_b = zumedo.sort_key(b, notation, **options)
    assert (key_a > key_b) - (key_a < key_b) == order


@pytest.mark.parametrize("notation", zumedo.NOTATIONS)
def test_compare_agrees_with_keys(notation):
    words = native_words(notation, seed=7, count=60)
    for a in words:
        for b in words[:20]:
            key_a, key_b = zumedo.sort_key(a, notation), zumedo.sort_key(b, notation)
            assert zumedo.compare(a, b, notation) == (key_a > key_b) - (key_a < key_b), (a, b)


KEY_OPTIONS = [{}, {"reverse": True}, {"column": 2}, {"delimiter": "-"}, {"ignore_case": True},
               {"ignore_punctuation": True}, {"numeric": True}, {"reverse_letters": True}]


@pytest.mark.parametrize("options", KEY_OPTIONS, ids=lambda options: ",".join(options) or "none")
@pytest.mark.parametrize("notation", zumedo.NOTATIONS)
def test_key_order_is_the_order_of_compare(notation, options):
    # Random words of every notation, with and without the options: the keys order them as
    # compare does, and equal keys are equal texts.
    words = native_words(notation, seed=41, count=120)
    keys = [zumedo.sort_key(word, notation, **options) for word in words]
    for a, key_a in zip(words, keys):
        for b, key_b in zip(words[:40], keys[:40]):
            order = zumedo.compare(a, b, notation, **options)
            assert (key_a > key_b) - (key_a < key_b) == order, (a, b)


def test_key_of_the_text_alone_is_that_of_utf8():
    # sort_key(text) takes a collator of its own: the key of the utf8 notation's defaults,
    # also after enough other calls to empty the cache of collators.
    words = native_words("utf8", seed=43, count=200)
    for round in range(2):
        for word in words:
            assert zumedo.sort_key(word) == zumedo.sort_key(word, "utf8"), word
            assert zumedo.sort_key(word) == zumedo.sort_key(word, notation="utf8", reverse=False)
            assert zumedo.sort_key(word.encode()) == zumedo.sort_key(word, "utf8"), word
        for column in range(2, 80):
            zumedo.sort_key("a", "utf8", column=column)
    assert sorted(words, key=zumedo.sort_key) == zumedo.sort_lines(words)


CONVERSIONS = [
    # notation, text in the notation, caret form, the notation's writing of that caret form
    ("utf8", "ĉu ŝipo Ĝis", "c^u s^ipo G^is", "ĉu ŝipo Ĝis"),
    ("utf8", "c\u0302u u\u0306", "c^u u^", "ĉu ŭ"),
    ("utf8", "café €", "café €", "café €"),
    ("x", "cxu SXipo", "c^u S^ipo", "cxu Sxipo"),
    ("fox", "ĉu Ŭ", "c^u U^", "ĉu Ŭ"),
    ("latin3", "ĉu café ĥ", "c^u café h^", "ĉu café ĥ"),
    ("caret", "c^u u~", "c^u u~", "c^u u~"),
    ("bytes", "ĉu c^u", "ĉu c^u", "ĉu c^u"),
]


@pytest.mark.parametrize("notation,text,caret,written", CONVERSIONS)
def test_conversions(notation, text, caret, written):
    assert zumedo.to_caret(text, notation) == caret
    assert zumedo.from_caret(caret, notation) == written
    # bytes for bytes: the same conversions on the notation's bytes.
    assert zumedo.to_caret(encode(text, notation), notation) == encode(caret, notation)
    assert zumedo.from_caret(encode(caret, notation), notation) == encode(written, notation)
    assert type(zumedo.to_caret(encode(text, notation), notation)) is bytes


def test_conversions_of_bytes_leave_other_bytes():
    assert zumedo.to_caret(b"\xd4u \xff", "fox") == b"c^u \xff"
    assert zumedo.from_caret(b"c^u \xff", "latin3") == b"\xe6u \xff"
    assert zumedo.to_caret(b"\xc4\x89\xc4", "utf8") == b"c^\xc4"
    assert zumedo.to_caret(b"", "fox") == b""
    assert zumedo.from_caret("", "utf8") == ""


def test_latin3_str_is_python_iso8859_3():
    for code_point in range(0x300):
        character = chr(code_point)
        try:
            encoded = character.encode("iso8859_3")
        except UnicodeEncodeError:
            with pytest.raises(UnicodeEncodeError):
                zumedo.sort_key(character, "latin3")
            continue
        assert zumedo.sort_key(character, "latin3") == zumedo.sort_key(encoded, "latin3")
        caret = zumedo.to_caret(encoded, "latin3").decode("iso8859_3")
        assert zumedo.to_caret(character, "latin3") == caret
        assert zumedo.from_caret(caret, "latin3") == character


def test_fox_str_holds_ascii_and_the_supersigned_letters():
    for code_point in range(0x300):
        character = chr(code_point)
        if code_point < 0x80 or character in SUPERSIGNED:
            encoded = encode(character, "fox")
            assert zumedo.sort_key(character, "fox") == zumedo.sort_key(encoded, "fox")
            assert zumedo.from_caret(zumedo.to_caret(character, "fox"), "fox") == character
        else:
            with pytest.raises(UnicodeEncodeError):
                zumedo.sort_key(character, "fox")


@pytest.mark.parametrize(
    "notation,text",
    [("caret", "ĉu"), ("x", "café"), ("fox", "é"), ("latin3", "€"), ("utf8", "\ud800"),
     ("bytes", "a\udcff")],
)
def test_str_the_notation_cannot_hold(notation, text):
    for call in (zumedo.sort_key, zumedo.to_caret, zumedo.from_caret):
        with pytest.raises(UnicodeEncodeError):
            call(text, notation)
    with pytest.raises(UnicodeEncodeError):
        zumedo.compare("a", text, notation)
    with pytest.raises(UnicodeEncodeError):
        zumedo.sort_lines(["a", text], notation)


def test_aliases():
    for alias, notation in [("utf-8", "utf8"), ("latin-3", "latin3"), ("iso-8859-3", "latin3")]:
        assert zumedo.sort_key("ĉu", alias) == zumedo.sort_key("ĉu", notation)
        assert zumedo.to_caret("ĉu", alias) == "c^u"


def test_sort_lines_returns_a_new_list_of_the_same_objects():
    lines = ["zorgi", b"\xc4\x89u", "cikonio", "abc\ty", "abc\tx"]
    before = list(lines)
    result = zumedo.sort_lines(lines)
    assert lines == before
    assert result == ["abc\ty", "abc\tx", "cikonio", b"\xc4\x89u", "zorgi"]
    for item in result:
        assert any(item is line for line in lines)
    reverse = zumedo.sort_lines(lines, reverse=True)
    assert reverse == ["zorgi", b"\xc4\x89u", "cikonio", "abc\ty", "abc\tx"]


def test_sort_lines_takes_any_iterable():
    words = ["ŝipo", "zorgi", "ĉu", "cikonio"]
    expected = ["cikonio", "ĉu", "ŝipo", "zorgi"]
    assert zumedo.sort_lines(iter(words)) == expected
    assert zumedo.sort_lines(tuple(words)) == expected
    assert zumedo.sort_lines(word for word in words) == expected
    assert zumedo.sort_lines([]) == []


def test_sort_lines_to_another_notation():
    cases = [
        # lines, notation, to, expected
        (["cxu", "CXambro", "abc"], "x", "utf8", ["abc", "Ĉambro", "ĉu"]),
        (["cxu", "CXambro"], "x", "x", ["CXambro", "cxu"]),
        ([b"c^u", b"abc"], "caret", "latin3", [b"abc", b"\xe6u"]),
        ([b"\xe6u", b"\xd4", "élan"], "latin3", "utf8", [b"\xc4\x89u", "élan", b"\xc3\x94"]),
        (["e\u0301lan", "ĉu"], "utf8", "utf8", ["ĉu", "élan"]),
        (["élan", "ĉu"], "utf8", "caret", ["c^u", "élan"]),
        (["ĉu", "ab"], "utf8", "fox", ["ab", "\u0109u"]),
        ([b"\xc4\x89u"], "utf8", "fox", [b"\xd4u"]),
    ]
    for lines, notation, to, expected in cases:
        assert zumedo.sort_lines(lines, notation, to=to) == expected, (lines, notation, to)
    for lines, notation, to in [(["α"], "utf8", "latin3"), (["é"], "utf8", "fox"),
                                ([b"\xff"], "utf8", "utf8"), (["a"], "bytes", "utf8"),
                                (["a"], "utf8", "bytes")]:
        with pytest.raises(ValueError):
            zumedo.sort_lines(lines, notation, to=to)


def test_sort_lines_on_threads_at_once():
    words = native_words("utf8", seed=3, count=20000)
    expected = sorted(words, key=zumedo.sort_key)
    results = [None] * 4

    def sort(slot):
        results[slot] = zumedo.sort_lines(words)

    threads = [threading.Thread(target=sort, args=(slot,)) for slot in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * len(results)


def test_long_texts():
    # Longer than any buffer of the module's own: the key and the conversions grow.
    text = "ĉŝ" * 5000 + "a"
    assert zumedo.to_caret(text) == "c^s^" * 5000 + "a"
    assert zumedo.from_caret(zumedo.to_caret(text, "fox"), "fox") == text
    assert len(zumedo.sort_key(text)) > 20000
    assert zumedo.compare(text, text[:-1] + "b") == -1
    assert zumedo.sort_lines([text[:-1] + "b", text]) == [text, text[:-1] + "b"]


ERRORS = [
    (lambda: zumedo.sort_key("a", "klingon"), ValueError),
    (lambda: zumedo.sort_key("a", "UTF8"), ValueError),
    (lambda: zumedo.sort_key("a", 5), TypeError),
    (lambda: zumedo.sort_key("a", b"utf8"), TypeError),
    (lambda: zumedo.sort_key(5), TypeError),
    (lambda: zumedo.sort_key(None), TypeError),
    (lambda: zumedo.sort_key(bytearray(b"a")), TypeError),
    (lambda: zumedo.sort_key("a", column=0), ValueError),
    (lambda: zumedo.sort_key("a", column=-(10**30)), ValueError),
    (lambda: zumedo.sort_key("a", column="3"), TypeError),
    (lambda: zumedo.sort_key("a", column=1.5), TypeError),
    (lambda: zumedo.sort_key("a", delimiter="::"), ValueError),
    (lambda: zumedo.sort_key("a", delimiter=""), ValueError),
    (lambda: zumedo.sort_key("a", delimiter=b""), ValueError),
    (lambda: zumedo.sort_key("a", delimiter="ĉ"), ValueError),
    (lambda: zumedo.sort_key("a", delimiter=5), TypeError),
    (lambda: zumedo.sort_key("a", "utf8", True), TypeError),
    (lambda: zumedo.compare("a", 5), TypeError),
    (lambda: zumedo.compare("a", "b", "klingon"), ValueError),
    (lambda: zumedo.to_caret(5), TypeError),
    (lambda: zumedo.from_caret("a", "klingon"), ValueError),
    (lambda: zumedo.sort_lines("abc"), TypeError),
    (lambda: zumedo.sort_lines(b"abc"), TypeError),
    (lambda: zumedo.sort_lines(5), TypeError),
    (lambda: zumedo.sort_lines(["a", 5]), TypeError),
    (lambda: zumedo.sort_lines(["a"], "klingon"), ValueError),
    (lambda: zumedo.sort_lines(["a"], column=0), ValueError),
]


@pytest.mark.parametrize("call,error", ERRORS)
def test_errors(call, error):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error


RESULT_CODES = [
    ("ZUMEDO_ERROR_ARGUMENT", ValueError),
    ("ZUMEDO_ERROR_MODE", ValueError),
    ("ZUMEDO_ERROR_BUFFER", RuntimeError),
    ("ZUMEDO_ERROR_MEMORY", MemoryError),
    ("ZUMEDO_ERROR_READ", OSError),
    ("ZUMEDO_ERROR_WRITE", OSError),
    ("99", RuntimeError),
]


@pytest.mark.parametrize("name,error", RESULT_CODES)
def test_result_codes(name, error):
    code = int(name if name.isdigit() else header_define(name))
    with pytest.raises(error) as raised:
        zumedo._check_result(code)
    assert type(raised.value) is error
    assert str(raised.value).startswith("zumedo: ")


def test_success_raises_nothing():
    assert zumedo._check_result(int(header_define("ZUMEDO_OK"))) is None


def test_help_documents_every_call_and_argument():
    """help(zumedo) shows each call with its signature first, and a docstring that names each
    of its arguments in backquotes."""
    import inspect
    import pydoc
    import re

    shown = pydoc.render_doc(zumedo, renderer=pydoc.plaintext)
    calls = [name for name in zumedo.__all__ if callable(getattr(zumedo, name))]
    assert len(calls) >= 11
    for name in calls:
        doc = inspect.getdoc(getattr(zumedo, name))
        assert doc, f"{name} has no docstring"
        if inspect.isclass(getattr(zumedo, name)):
            assert doc.splitlines()[0] in shown, name
            continue
        signature, _, text = doc.partition("\n\n")
        assert signature.startswith(name + "(") and " -> " in signature, signature
        assert signature in shown, f"help(zumedo) does not show {name}"
        arguments = re.findall(r"[(,] ?\*?,? ?([a-z_]+)(?::| =)", signature)
        assert arguments, signature
        for argument in arguments:
            assert f"`{argument}`" in text, f"the docstring of {name} does not name `{argument}`"


# A str of each width Python stores (1, 2 and 4 bytes a character), short and past what
# sort_key writes on its stack, with and without the UTF-8 that Python keeps once it has
# written it: every key equals the key of the str's UTF-8.
TEXTS = ["cikonio", "élan", "ĉu ŝipo", "ĉ😀u", "Ĝis\tposte", "ĉ" * 129, "é" * 300 + "😀"]


@pytest.mark.parametrize("text", TEXTS, ids=range(len(TEXTS)))
def test_str_keys_are_those_of_its_utf8(text):
    import codecs
    import sys

    fresh = "".join(list(text))  # a str whose UTF-8 Python has not written
    expected = zumedo.sort_key(text.encode("utf-8"))
    assert zumedo.sort_key(fresh) == expected
    size = sys.getsizeof(text)
    try:
        codecs.lookup(text)  # makes Python write and keep the str's UTF-8
    except LookupError:
        pass
    assert text.isascii() or sys.getsizeof(text) > size, "Python kept no UTF-8"
    assert zumedo.sort_key(text) == expected
    assert zumedo.sort_key(text, "utf8", reverse=True) == zumedo.sort_key(
        text.encode("utf-8"), reverse=True)
    assert zumedo.sort_lines([fresh, text.encode("utf-8")]) == [fresh, text.encode("utf-8")]


def test_surrogates_raise_python_error():
    for call in (lambda: zumedo.sort_key("a\ud800"), lambda: zumedo.sort_lines(["a", "\udc80b"]),
                 lambda: zumedo.compare("a", "\ud800")):
        with pytest.raises(UnicodeEncodeError):
            call()


# sort_key takes its arguments as the other calls do: text and notation by position or name,
# the others by name only.
SORT_KEY_ARGUMENTS = [
    ((), {"text": "ĉu"}, zumedo.sort_key(b"\xc4\x89u")),
    (("c^u",), {"notation": "caret"}, zumedo.sort_key(b"c^u", "caret")),
    ((), {"notation": "x", "text": "cxu"}, zumedo.sort_key(b"cxu", "x")),
    (("ĉu",), {"reverse": True}, zumedo.sort_key(b"\xc4\x89u", reverse=True)),
    (("ĉu",), {"reverse": 1}, zumedo.sort_key(b"\xc4\x89u", reverse=True)),
    (("ĉu",), {"reverse": None}, zumedo.sort_key(b"\xc4\x89u")),
    (("abc ĉu",), {"column": 5, "delimiter": " "},
     zumedo.sort_key(b"abc \xc4\x89u", column=5, delimiter=b" ")),
]


@pytest.mark.parametrize("args,kwargs,key", SORT_KEY_ARGUMENTS, ids=range(len(SORT_KEY_ARGUMENTS)))
def test_sort_key_arguments(args, kwargs, key):
    assert zumedo.sort_key(*args, **kwargs) == key


@pytest.mark.parametrize("call", [
    lambda: zumedo.sort_key(),
    lambda: zumedo.sort_key(notation="utf8"),
    lambda: zumedo.sort_key("a", text="a"),
    lambda: zumedo.sort_key("a", "utf8", notation="x"),
    lambda: zumedo.sort_key("a", colum=3),
    lambda: zumedo.sort_key("a", reverse="yes"),
    lambda: zumedo.sort_key("a", "utf8", False, None),
])
def test_sort_key_argument_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("threads", [1, 2, 3, 8, 1000, 10**30, None])
def test_sort_lines_on_any_number_of_threads(threads):
    words = native_words("utf8", seed=11, count=15000)
    words += [word + "\tsame key" for word in words[:2000]] + words[:2000]
    expected = sorted(words, key=zumedo.sort_key)
    assert zumedo.sort_lines(words, threads=threads) == expected
    assert zumedo.sort_lines(words[:5], threads=threads) == sorted(words[:5], key=zumedo.sort_key)


@pytest.mark.parametrize("threads,error", [(0, ValueError), (-1, ValueError),
                                           (-(10**30), ValueError), (1.5, TypeError),
                                           ("2", TypeError)])
def test_sort_lines_threads_errors(threads, error):
    with pytest.raises(error):
        zumedo.sort_lines(["a"], threads=threads)
def test_tables_order_by_their_keys():
    rows = ["3\tkato\tcat", "1\tĉevalo\thorse", "2\tbirdo\tbird", "4\tkato\tkitten", "5"]
    by_word = zumedo.sort_lines(rows, separator="\t", keys=2)
    assert by_word == ["5", "2\tbirdo\tbird", "1\tĉevalo\thorse", "3\tkato\tcat",
                       "4\tkato\tkitten"]
    assert zumedo.sort_lines(rows, separator="tab", keys=["2:i", 3]) == [
        "3\tkato\tcat", "4\tkato\tkitten", "1\tĉevalo\thorse", "2\tbirdo\tbird", "5"]
    assert zumedo.sort_lines(["id\tword"] + rows, separator="\t", keys=2, header=1)[0] == \
        "id\tword"
    # Keys order as sort keys do, and equal keys are equal texts.
    keys = [zumedo.sort_key(r, separator="\t", keys="2-3") for r in rows]
    assert sorted(rows, key=lambda r: zumedo.sort_key(r, separator="\t", keys=2)) == by_word
    assert len(set(keys)) == len(rows)
    assert zumedo.compare("3\tkato\tcat", "4\tkato\tkitten", separator="\t", keys=2) == 0
    # Blanks by default; CSV without its quotes.
    assert zumedo.sort_lines(["x  b", "y a"], keys=2) == ["y a", "x  b"]
    assert zumedo.sort_lines(['"z, y",b', 'a,"a""q"'], csv=True, keys=2) == \
        ['a,"a""q"', '"z, y",b']
    assert zumedo.sort_key('"ab",1', csv=True, keys=1) == zumedo.sort_key("ab")


@pytest.mark.parametrize("arguments, error", [
    ({"keys": 0}, ValueError), ({"keys": "3-2"}, ValueError), ({"keys": "x"}, ValueError),
    ({"keys": "1:x"}, ValueError), ({"keys": [1.5]}, TypeError), ({"keys": [1] * 17}, ValueError),
    ({"keys": 1, "separator": "ab"}, ValueError), ({"keys": 1, "column": 3}, ValueError),
    ({"keys": 1, "separator": 5}, TypeError),
])
def test_bad_tables_are_errors(arguments, error):
    with pytest.raises(error):
        zumedo.sort_key("a\tb", **arguments)
