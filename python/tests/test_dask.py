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
import shutil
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
from support import FLAGS, PROGRAM, comparison_args, encode, native_words, raw_lines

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
    if options.get("separator") is not None:
        args.append(b"--field-separator=" + options["separator"])
    keys = options.get("keys")
    for key in [keys] if isinstance(keys, (int, str)) else keys or []:
        args.append(f"--key={key}")
    return args + comparison_args(options)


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
    ("utf8", True, {"ignore_case": True, "ignore_accents": True}),
    ("utf8", False, {"numeric": True}),
    ("x", True, {"ignore_case": True, "numeric": True}),
    ("utf8", False, {"separator": b"\t", "keys": [2, 1]}),
    ("utf8", True, {"separator": b"\t", "keys": "1"}),
    ("x", False, {"keys": ["2:i", 1]}),
    ("latin3", False, {"separator": b"\t", "keys": "1-2", "reverse": True}),
    ("utf8", False, {"reverse_letters": True}),
    ("x", True, {"reverse_letters": True, "separator": b"\t", "keys": 1}),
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
    assert expected.count(b"\n") > 2900  # the options merge a few of the 3000 lines
    assert got == expected


def test_threads_of_the_cluster(client, inputs):
    # Two workers of one thread each on this machine share its processors.
    processors = len(os.sched_getaffinity(0))
    assert zumedo.dask.threads_of_cluster(client) == max(1, processors // 2)
    # Partitions sorted on one thread and on three give one output (the partitions of 40,000
    # lines and more are sorted in buckets, on several threads).
    folder, chunks = inputs["utf8"]
    lines = dask.bag.from_delayed([delayed(read_lines)(path) for path in chunks])
    outputs = [client.compute(zumedo.dask.sort(lines, threads=n).to_delayed(), sync=True)
               for n in (1, 3)]
    assert outputs[0] == outputs[1]
    assert b"".join(line + b"\n" for part in outputs[1] for line in part) == \
        program_output(folder, ["-e"])
    for bad, error in [(0, ValueError), ("2", TypeError), (True, TypeError)]:
        with pytest.raises(error):
            zumedo.dask.sort(lines, threads=bad)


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
    cluster = ["--workers=2"] if own_cluster else \
        ["--scheduler", client.scheduler.address, "--threads=3"]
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
    # The process ends without Python's teardown, but not before its output is written.
    with open("/dev/full", "wb") as full:
        result = subprocess.run([sys.executable, "-m", "zumedo.dask", "--help"], cwd=tmp_path,
                                stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                                timeout=120)
    assert result.returncode == 1 and result.stderr.startswith(b"zumedo.dask: "), result.stderr
    # A file that is not there ends the run before a cluster starts, and makes no folder.
    result = run_command(["-e", "gone.txt", "--output=out"], tmp_path)
    assert result.returncode == 1 and result.stderr == b"zumedo.dask: gone.txt: no such file\n"
    assert not (tmp_path / "out").exists()
    result = run_command(["-e", "--range-size=0", "in.txt", "--output=out"], tmp_path)
    assert result.returncode == 2 and b"--range-size" in result.stderr
    result = run_command(["-e", "--threads=0", "in.txt", "--output=out"], tmp_path)
    assert result.returncode == 2 and b"--threads" in result.stderr
    for bad in (["--key=0"], ["--key=3-2"], ["--key=1", "-3"], ["--field-separator=ab", "--key=1"]):
        result = run_command(["-e", *bad, "in.txt", "--output=out"], tmp_path)
        assert result.returncode == 2 and b"usage" in result.stderr, bad


def program_on_files(folder, args, names):
    """The program's output for files of `folder`, named relative to it."""
    result = subprocess.run([PROGRAM, *args, *names], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, check=True, timeout=60)
    return result.stdout


def command_output(client, folder, args, names):
    """What the command writes into a new folder for the files, as its parts in order."""
    out = folder / "out"
    shutil.rmtree(out, ignore_errors=True)
    result = run_command(["--scheduler", client.scheduler.address, *args, *names,
                          f"--output={out}"], folder)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    names = sorted(os.listdir(out))
    assert names == [f"part-{i:05d}" for i in range(len(names))]
    assert not [name for name in os.listdir(folder) if name.startswith(".out.")]
    return b"".join((out / name).read_bytes() for name in names)


BOM = b"\xef\xbb\xbf"
SHORT = "ĉu\nzorgi\ncxu\n\nabc\r\nŝipo\na\tb\na\tc\nCu\nĉu\n".encode()
LONG_LINE = b"m" * 70000

# (case, files in input order, options, range size): each against the program on the same
# files, which it reads as one input.
RANGE_CASES = [
    ("ranges of one byte", [BOM + SHORT], ["-e"], "1"),
    ("ranges of seven bytes, lines across their boundaries", [SHORT * 3], ["-e", "-k"], "7"),
    ("ranges of 4096 bytes", [SHORT * 400], ["-e", "-i"], "4096"),
    ("lines longer than 64 KiB, ranges inside them with no line begun",
     [SHORT + LONG_LINE + b"\n" + SHORT + LONG_LINE + b"x\n" + LONG_LINE], ["-e"], "4096"),
    ("a file without a final newline before others", [b"zeta\nalfa", b"beta\n", b"gamo"],
     ["-e"], "3"),
    ("several files, empty ones among them, and a mark at the start of a later file",
     [b"", BOM + SHORT, b"", BOM + b"ek\n" + SHORT], ["-e", "-k"], "11"),
    ("an input of nothing", [b""], ["-e"], None),
    ("an input of nothing, counted", [b"", b""], ["-e", "-k"], None),
    ("a byte-order mark alone", [BOM], ["-e"], None),
    ("a byte-order mark and blank lines, counted", [BOM + b"\n\r\n\n"], ["-e", "-k"], "2"),
    ("grouped options", [SHORT * 5], ["-eik"], "16"),
    ("a delimiter of two bytes ends keys at the first", ["ĉu ĉi\nĉu ci\ncu ĉi\n".encode()],
     ["-e", "-dĉ"], "5"),
    ("-u with a delimiter", [b"a b\na c\nb a\na d\nb b\n" * 3], ["-s", "-u", "-d"], "8"),
    ("-v and -+nn", [SHORT * 5], ["-e", "-v", "-+ 3"], "16"),
    ("-+nn with a sign and a column", [SHORT * 5], ["-x", "-+-2"], "16"),
    ("case ignored, counted across ranges", [SHORT * 5 + "Ĉu\nZorgi\nĈU\n".encode()],
     ["-e", "-k", "--ignore-case"], "16"),
    ("numbers by value", ["ĉapitro 10\nĉapitro 9\nĉapitro 09\nx" .encode() + b"9" * 300 +
                          b"\nx1" + b"0" * 300 + b"\n" + SHORT * 3], ["-e", "--numeric"], "64"),
    ("a table by its second field, counted", [SHORT * 5],
     ["-e", "-k", "--field-separator=tab", "--key=2"], "16"),
    ("a table by blanks, two keys", [b"x b 2\ny a 1\nz b 1\n" * 7], ["-a", "--key=2:i", "--key=3"],
     "9"),
]


@pytest.mark.parametrize("case,files,args,range_size", RANGE_CASES,
                         ids=[case[0] for case in RANGE_CASES])
def test_command_ranges_against_program(client, tmp_path, case, files, args, range_size):
    names = []
    for i, data in enumerate(files):
        (tmp_path / f"in-{i}.txt").write_bytes(data)
        names.append(f"in-{i}.txt")
    size = [f"--range-size={range_size}"] if range_size else []
    expected = program_on_files(tmp_path, args, names)
    assert command_output(client, tmp_path, [*size, *args], names) == expected


def test_command_failure_leaves_the_output_as_it_was(client, tmp_path, monkeypatch, capsys):
    import zumedo.dask.__main__ as command

    (tmp_path / "in.txt").write_bytes(SHORT)
    out = tmp_path / "out"
    out.mkdir()
    (out / "part-00000").write_bytes(b"earlier\n")
    (out / "notes").write_bytes(b"kept\n")
    # A range of a file that is gone by the time a worker reads it.
    planned = command.ranges_of
    monkeypatch.setattr(command, "ranges_of", lambda files, size: planned(files, size) + [
        (str(tmp_path / "gone.txt"), 0, 10, False)])
    status = command.main(["--scheduler", client.scheduler.address, "-e",
                           str(tmp_path / "in.txt"), f"--output={out}"])
    assert status == 1
    assert "gone.txt" in capsys.readouterr().err
    assert sorted(os.listdir(out)) == ["notes", "part-00000"]
    assert (out / "part-00000").read_bytes() == b"earlier\n"
    assert sorted(os.listdir(tmp_path)) == ["in.txt", "out"]


def test_command_lost_worker_is_a_message(tmp_path, monkeypatch, capsys):
    import zumedo.dask.__main__ as command
    from distributed.scheduler import KilledWorker

    def lost(settings, client, workers):
        raise KilledWorker("zumedo-sort-0", "tcp://127.0.0.1:1", 3)

    monkeypatch.setattr(command, "run", lost)
    (tmp_path / "in.txt").write_bytes(SHORT)
    status = command.main(["--workers=1", "-e", str(tmp_path / "in.txt"),
                           f"--output={tmp_path / 'out'}"])
    assert status == 1
    assert capsys.readouterr().err == "zumedo.dask: a worker was lost running zumedo-sort-0\n"


def test_bag_mark_after_empty_partitions(client):
    """The input's first line is the first of the first partition that holds one; a mark
    alone is the one item."""
    parts = [[], [BOM + b"zorgi", b"abc"], [BOM + b"abc"]]
    lines = dask.bag.from_delayed([delayed(list)(part) for part in parts])
    got = client.compute(zumedo.dask.sort(lines).to_delayed(), sync=True)
    assert b"".join(line + b"\n" for part in got for line in part) == \
        program_output_of(b"".join(line + b"\n" for part in parts for line in part), ["-e"])
    alone = dask.bag.from_delayed([delayed(list)([]), delayed(list)([BOM])])
    assert zumedo.dask.count(alone).compute() == [BOM]


def program_output_of(data, args):
    return subprocess.run([PROGRAM, *args], input=data, stdout=subprocess.PIPE, check=True,
                          timeout=60).stdout


def test_part_written_twice_is_one_whole_part(tmp_path):
    """A merge task run again (its worker lost after it wrote, or cut off and still running)
    writes the part under a name of its own and renames it over the first: one part, whole."""
    import zumedo
    import zumedo.dask.__main__ as command

    run = zumedo.sort_run(SHORT * 50, notation="utf8")
    pieces = zumedo.cut_run(run, zumedo.sample_run(run, [0.5]))
    expected = zumedo.write_runs([pieces[1]], starts_output=False)
    for _ in range(2):
        assert command.write_part(str(tmp_path), 1, pieces[1]) == 1
        assert os.listdir(tmp_path) == ["part-00001"]
        assert (tmp_path / "part-00001").read_bytes() == expected


def test_part_whose_write_fails_leaves_the_written_part_whole(tmp_path, monkeypatch):
    """An attempt that fails halfway leaves no file of its own, and the part that an earlier
    attempt wrote stays as it was."""
    import zumedo
    import zumedo.dask.__main__ as command

    run = zumedo.sort_run(SHORT * 50, notation="utf8")
    command.write_part(str(tmp_path), 0, run)
    whole = (tmp_path / "part-00000").read_bytes()

    def torn(runs, fd, starts_output):
        os.write(fd, whole[:10])
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(zumedo, "write_runs", torn)
    with pytest.raises(OSError):
        command.write_part(str(tmp_path), 0, run)
    assert os.listdir(tmp_path) == ["part-00000"]
    assert (tmp_path / "part-00000").read_bytes() == whole


@pytest.mark.parametrize("output_exists", [False, True])
def test_parts_placed_without_the_files_of_dead_attempts(tmp_path, output_exists):
    """The file of an attempt whose worker died while it wrote is not moved into DIR."""
    import zumedo.dask.__main__ as command

    made = tmp_path / ".out.made"
    made.mkdir()
    (made / "part-00000").write_bytes(b"a\n")
    (made / "part-00001").write_bytes(b"b\n")
    (made / ".part-00001.5f0c").write_bytes(b"b")
    out = tmp_path / "out"
    if output_exists:
        out.mkdir()
        (out / "part-00002").write_bytes(b"earlier\n")
        (out / "notes").write_bytes(b"kept\n")
    command.place_parts(str(made), str(out))
    assert sorted(os.listdir(tmp_path)) == ["out"]
    kept = ["notes"] if output_exists else []
    assert sorted(os.listdir(out)) == kept + ["part-00000", "part-00001"]
    assert (out / "part-00001").read_bytes() == b"b\n"


def test_command_without_workers_fails_and_leaves_the_output(tmp_path):
    """A scheduler that has no worker: the run waits --no-workers-timeout seconds, then fails
    with a message, DIR as it was."""
    (tmp_path / "in.txt").write_bytes(SHORT)
    out = tmp_path / "out"
    out.mkdir()
    (out / "part-00000").write_bytes(b"earlier\n")
    with distributed.LocalCluster(n_workers=0, host="127.0.0.1", dashboard_address=None,
                                  scheduler_kwargs=LOOPBACK_HTTP) as cluster:
        result = run_command([f"--scheduler={cluster.scheduler_address}",
                              "--no-workers-timeout=1", "-e", "in.txt", "--output=out"],
                             tmp_path)
    assert result.returncode == 1
    assert result.stderr.endswith(b" in 1 s\n") and b"no worker joined" in result.stderr, \
        result.stderr
    assert os.listdir(out) == ["part-00000"]
    assert (out / "part-00000").read_bytes() == b"earlier\n"
    assert sorted(os.listdir(tmp_path)) == ["in.txt", "out"]
    result = run_command(["--no-workers-timeout=0", "-e", "in.txt", "--output=out"], tmp_path)
    assert result.returncode == 2 and b"--no-workers-timeout" in result.stderr


def test_command_fails_when_the_workers_get_no_task(tmp_path):
    """A cluster whose workers are up but get no task (here: paused, as the scheduler of
    distributed 2022.12 left queued tasks after a lost worker): the run fails after
    --no-workers-timeout seconds, DIR as it was."""
    from distributed.core import Status

    def pause(dask_worker):
        dask_worker.status = Status.paused

    (tmp_path / "in.txt").write_bytes(SHORT)
    # No memory limit: the worker's memory monitor would let it go on.
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None, memory_limit=0,
                                  scheduler_kwargs=LOOPBACK_HTTP) as cluster, \
            distributed.Client(cluster) as c:
        c.run(pause)
        result = run_command([f"--scheduler={cluster.scheduler_address}",
                              "--no-workers-timeout=1", "-e", "in.txt", "--output=out"],
                             tmp_path)
    assert result.returncode == 1
    assert b"has given its workers no task for 1 s with tasks left" in result.stderr, \
        result.stderr
    assert sorted(os.listdir(tmp_path)) == ["in.txt"]
