# SPDX-License-Identifier: MIT
"""The run calls of the module: shares of an input sorted into runs, cut at bounds from their
samples and merged, against the program's output for the whole input; runs as buffers and
pickles; and the errors of each call."""
import os
import pickle
import random

import subprocess

import pytest

import zumedo
from support import FLAGS, PROGRAM, encode, native_words, raw_lines

BOM = b"\xef\xbb\xbf"


def program_output(data, args):
    result = subprocess.run([PROGRAM, *args], input=data, stdout=subprocess.PIPE, check=True,
                            timeout=60)
    return result.stdout


def generated(notation, seed, count=20000):
    rng = random.Random(seed)
    pool = [encode(word, notation) for word in native_words(notation, seed, 2000)]
    pool += raw_lines(seed, 200) + [b"", b"\r", b"x" * 70000]
    data = b"\n".join(rng.choice(pool) for _ in range(count))
    return (BOM + data) if notation == "utf8" else data


def shares_of(data, count):
    """The data cut at line starts into about `count` shares."""
    shares = []
    start = 0
    for i in range(1, count + 1):
        end = len(data) if i == count else data.find(b"\n", max(start, len(data) * i // count))
        end = len(data) if end < 0 or i == count else end + 1
        shares.append(data[start:end])
        start = end
    return shares


def sorted_in_parts(data, shares, parts, **options):
    runs = [zumedo.sort_run(share, starts_input=i == 0, **options)
            for i, share in enumerate(shares_of(data, shares))]
    samples = [zumedo.sample_run(run, [(k + 0.5) / 64 for k in range(64)]) for run in runs]
    bounds = zumedo.sample_run(zumedo.merge_runs(samples), [j / parts for j in range(1, parts)])
    pieces = [zumedo.cut_run(run, bounds) for run in runs]
    assert all(len(cut) == zumedo.run_entries(bounds) + 1 for cut in pieces)
    return b"".join(zumedo.write_runs([cut[j] for cut in pieces], starts_output=j == 0)
                    for j in range(len(pieces[0])))


CASES = [
    ("utf8", {}, []),
    ("utf8", {"output": "counted", "reverse": True}, ["-k", "-i"]),
    ("x", {"column": 3}, ["-3"]),
    ("x", {"output": "unique_all", "delimiter": b" "}, ["-v", "-d"]),
    ("latin3", {"output": "unique_first"}, ["-u"]),
    ("fox", {"delimiter": b"e", "reverse": True}, ["-de", "-i"]),
]


@pytest.mark.parametrize("notation,options,args", CASES,
                         ids=lambda value: repr(value) if isinstance(value, dict) else str(value))
def test_shares_in_parts_against_program(notation, options, args):
    data = generated(notation, len(args))
    expected = program_output(data, [FLAGS[notation], *args])
    assert expected.count(b"\n") > 1000
    for shares, parts in [(1, 1), (4, 3), (13, 7)]:
        got = sorted_in_parts(data, shares, parts, notation=notation, **options)
        assert got == expected, (shares, parts)


def test_runs_are_buffers_and_pickle_as_bytes(tmp_path):
    lines = bytearray("ŝipo\nĉu\ncu\n".encode())
    run = zumedo.sort_run(lines, in_place=True)
    assert isinstance(run, zumedo.Run)
    assert len(run) == len(bytes(run)) == memoryview(run).nbytes
    assert pickle.loads(pickle.dumps(run, protocol=5)) == bytes(run)
    assert pickle.loads(pickle.dumps(run, protocol=2)) == bytes(run)
    assert zumedo.run_entries(bytes(run)) == 3
    assert zumedo.write_runs([bytes(run)]) == "cu\nĉu\nŝipo\n".encode()
    path = tmp_path / "out"
    with open(path, "wb") as out:
        assert zumedo.write_runs([run], out.fileno()) is None
    assert path.read_bytes() == "cu\nĉu\nŝipo\n".encode()
    assert zumedo.RUN_FORMAT_VERSION == bytes(run)[4]


def test_byte_order_mark_alone_and_later_parts():
    run = zumedo.sort_run(BOM + b"\n\r\n")
    assert zumedo.run_entries(run) == 0
    assert zumedo.write_runs([run]) == BOM
    later = zumedo.sort_run(BOM + b"a\n", starts_input=False)
    assert zumedo.write_runs([later]) == BOM + BOM + b"a\n"
    assert zumedo.write_runs([later], starts_output=False) == BOM + b"a\n"


def test_write_failure_gives_the_os_error():
    run = zumedo.sort_run(b"a\n")
    fd = os.open("/dev/full", os.O_WRONLY)
    try:
        with pytest.raises(OSError) as raised:
            zumedo.write_runs([run], fd)
        assert raised.value.errno == 28  # ENOSPC
    finally:
        os.close(fd)


RUN = bytes(zumedo.sort_run(b"b\na\n"))
REVERSED = bytes(zumedo.sort_run(b"b\na\n", reverse=True))
ERRORS = [
    (lambda: zumedo.sort_run("a\n"), TypeError),
    (lambda: zumedo.sort_run(b"a\n", in_place=True), BufferError),
    (lambda: zumedo.sort_run(b"a\n", output="sorted"), ValueError),
    (lambda: zumedo.sort_run(b"a\n", "klingon"), ValueError),
    (lambda: zumedo.sort_run(b"a\n", column=0), ValueError),
    (lambda: zumedo.run_entries(b"a\nb\n"), ValueError),
    (lambda: zumedo.sample_run(RUN[:-1], [0.99]), ValueError),
    (lambda: zumedo.sample_run(RUN, ["half"]), TypeError),
    (lambda: zumedo.cut_run(RUN, REVERSED), ValueError),
    (lambda: zumedo.merge_runs(RUN), TypeError),
    (lambda: zumedo.merge_runs([]), ValueError),
    (lambda: zumedo.merge_runs([RUN, REVERSED]), ValueError),
    (lambda: zumedo.write_runs([RUN[:-1]]), ValueError),
    (lambda: zumedo.write_runs([RUN], "out.txt"), TypeError),
]


@pytest.mark.parametrize("call,error", ERRORS)
def test_errors(call, error):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error


def test_runs_cut_short_are_refused():
    run = bytes(zumedo.sort_run(b"gamma\nalpha\nbeta\ndelta\n"))
    for size in range(len(run)):
        cut = run[:size]
        with pytest.raises(ValueError):
            zumedo.run_entries(cut)
        with pytest.raises(ValueError):
            zumedo.write_runs([cut])
        with pytest.raises(ValueError):
            zumedo.merge_runs([run, cut])
