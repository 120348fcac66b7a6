# SPDX-License-Identifier: MIT
"""zumedo.dask against the zumedo program, on a local Dask cluster of two worker processes:
sort and count of 200,000 generated lines in several partitions, in UTF-8, the x-convention
and Latin-3, with each kind of option, and the command python3 -m zumedo.dask on files.

The input holds what the program treats specially: repeated lines, lines whose keys are equal
but whose bytes differ (after a TAB, with a CR at the end, decomposed letters, x in either case),
bytes that are no UTF-8, blank lines and lone CRs, which it drops, and in UTF-8 a byte-order
mark at the start. Each result must equal the program's output byte for byte."""
import os
import random
import subprocess
import sys

import pytest

try:
    import dask.bag
    import distributed
    from dask import delayed
except ImportError as error:
    pytest.skip(f"zumedo.dask needs Dask (Debian: python3-dask python3-distributed): {error}",
                allow_module_level=True)

import zumedo.dask
from zumedo.dask.__main__ import LOOPBACK_HTTP
from support import FLAGS, PROGRAM, encode, native_words, raw_lines

LINES = 200_000
# Partition sizes as shares of the input: uneven, one of them empty.
SHARES = [5, 1, 3, 0, 4, 2]


def generated(notation, seed):
    rng = random.Random(seed)
    pool = [encode(word, notation) for word in native_words(notation, seed, 3000)]
    pool += raw_lines(seed, 300)
    if notation == "utf8":
        pool += [b"c\xcc\x82u", b"\xc4\x89u", b"s\xcc\x82ipo", b"\xc5\x9dipo"]
    lines = []
    for _ in range(LINES):
        roll = rng.random()
        if roll < 0.01:
            lines.append(rng.choice([b"", b"\r"]))
        elif roll < 0.05:
            lines.append(rng.choice(pool) + b"\r")
        else:
            lines.append(rng.choice(pool))
    if notation == "utf8":
        lines[0] = b"\xef\xbb\xbf" + lines[0]
    return lines


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().split(b"\n")[:-1]


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  scheduler_kwargs=LOOPBACK_HTTP) as cluster, \
            distributed.Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """For each notation: the folder, the whole input's file name, and the chunk files that
    hold its partitions in order."""
    made = {}
    for seed, notation in enumerate(["utf8", "x", "latin3"]):
        folder = tmp_path_factory.mktemp(notation)
        lines = generated(notation, seed)
        (folder / "all.txt").write_bytes(b"".join(line + b"\n" for line in lines))
        chunks = []
        start = 0
        for i, share in enumerate(SHARES):
            end = start + LINES * share // sum(SHARES) if i < len(SHARES) - 1 else LINES
            path = folder / f"in-{i}.txt"
            path.write_bytes(b"".join(line + b"\n" for line in lines[start:end]))
            chunks.append(str(path))
            start = end
        made[notation] = (folder, chunks)
    return made


def program_output(folder, args):
    """The program's output for the file all.txt in `folder`, named relative to it (the
    program reads an argument that starts with "/" as options)."""
    result = subprocess.run([PROGRAM, *args, "all.txt"], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, check=True, timeout=60)
    return result.stdout


def program_args(notation, options, counted):
    args = [FLAGS[notation]]
    if counted:
        args.append("-k")
    if options.get("reverse"):
        args.append("-i")
    if options.get("column") is not None:
        args.append(f"-{options['column']}")
    if options.get("delimiter") is not None:
        args.append(b"-d" + options["delimiter"])
    return args


CASES = [
    ("utf8", False, {}),
    ("utf8", False, {"reverse": True}),
    ("utf8", False, {"column": 3}),
    ("utf8", True, {}),
    ("utf8", True, {"reverse": True, "column": 3}),
    ("x", False, {"column": 2, "delimiter": b" "}),
    ("x", True, {}),
    ("x", True, {"reverse": True, "delimiter": b" "}),
    ("latin3", False, {"reverse": True, "delimiter": b"e"}),
    ("latin3", True, {"reverse": True}),
]


@pytest.mark.parametrize("notation,counted,options", CASES,
                         ids=lambda value: repr(value) if isinstance(value, dict) else str(value))
def test_bag_against_program(client, inputs, notation, counted, options):
    folder, chunks = inputs[notation]
    lines = dask.bag.from_delayed([delayed(read_lines)(path) for path in chunks])
    function = zumedo.dask.count if counted else zumedo.dask.sort
    result = function(lines, notation, **options)
    parts = client.compute(result.to_delayed(), sync=True)
    assert len(parts) == len(SHARES)
    assert sum(1 for part in parts if part) >= 3, [len(part) for part in parts]
    got = b"".join(line + b"\n" for part in parts for line in part)
    expected = program_output(folder, program_args(notation, options, counted))
    assert expected.count(b"\n") > 3000
    assert got == expected


def test_str_lines_as_bytes(client):
    lines = dask.bag.from_sequence(["ŝipo", "zorgi\n", "ĉu", "", "cu", "ĉu\r", "\r"], 3)
    assert zumedo.dask.sort(lines).compute() == [b"cu", "ĉu".encode(), "ĉu\r".encode(),
                                                 "ŝipo".encode(), b"zorgi"]
    assert zumedo.dask.count(lines, "utf-8").compute() == [b"    1 cu", "    2 ĉu".encode(),
                                                           "    1 ŝipo".encode(), b"    1 zorgi"]
    with pytest.raises(ValueError):
        zumedo.dask.sort(lines, "latin-9")
    with pytest.raises(ValueError):
        zumedo.dask.sort(lines, column=0)


def run_command(args, cwd):
    return subprocess.run([sys.executable, "-m", "zumedo.dask", *args], cwd=cwd,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


# The command's own local cluster, and the scheduler of the test's cluster.
@pytest.mark.parametrize("notation,args,own_cluster",
                         [("utf8", ["-i", "-3"], True), ("latin3", ["-k"], False)])
def test_command_on_files(client, inputs, notation, args, own_cluster):
    folder, _ = inputs[notation]
    out = folder / "out"
    out.mkdir(exist_ok=True)
    (out / "part-99999").write_bytes(b"left from an earlier run\n")
    # A glob for the chunk files, in the order of their names.
    cluster = ["--workers=2"] if own_cluster else ["--scheduler", client.scheduler.address]
    result = run_command([*cluster, FLAGS[notation], *args, "in-*.txt", f"--output={out}"],
                         folder)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    names = sorted(os.listdir(out))
    assert names[0] == "part-00000" and len(names) >= 2, names
    assert names == [f"part-{i:05d}" for i in range(len(names))]
    got = b"".join((out / name).read_bytes() for name in names)
    assert got == program_output(folder, [FLAGS[notation], *args])


def test_command_usage(tmp_path):
    result = run_command(["-e", "in.txt"], tmp_path)
    assert result.returncode == 2 and b"--output" in result.stderr
    result = run_command(["-e", "-q", "in.txt", "--output=out"], tmp_path)
    assert result.returncode == 2 and b"-q" in result.stderr
    result = run_command(["--help"], tmp_path)
    assert result.returncode == 0 and b"--output=DIR" in result.stdout
