# SPDX-License-Identifier: MIT
"""python3 -m zumedo.dask: sorts text files on a Dask cluster, as the program zumedo does.

    python3 -m zumedo.dask [--scheduler=ADDRESS | --workers=N] [--range-size=SIZE]
                           [--threads=N] [--no-workers-timeout=SECONDS]
                           [-s|-x|-f|-e|-l|-a] [-i] [-k|-u|-v] [-nn|-+nn|-dc]
                           [--field-separator=C] [--key=F[-G][:i]]... [--]
                           INPUT... --output=DIR

The INPUT files (glob patterns allowed) are read as bytes, one after the other, as one input,
and DIR gets the output in numbered parts, part-00000, part-00001 ..., whose concatenation is
what the program writes for the same files with the same options. The options are the
program's, and may be grouped as there (-ik, -e3). Each file is read in ranges of SIZE bytes
(K, M or G for KiB, MiB, GiB; by default the input's size over twice the workers, from 256
KiB to 128 MiB), each sorted into a run by one task on N threads (by default each machine's
processors over the worker threads there, at least 1); the runs are cut at common bounds and each
part merges its pieces. The parts are written into a new folder beside DIR and moved into DIR
at the end, replacing the parts of an earlier run; after a failure DIR is as it was. A part is
written under a name of its task's own and renamed when whole, so that a task run twice writes
it once. Without --scheduler a local cluster of N worker processes (default: the number of
processors, at most 4), forked from the command, on 127.0.0.1 does the work; with it, the
workers of that scheduler, which must see the same files and DIR. When a worker is lost, Dask
runs its tasks again on the others; the run fails when the scheduler is lost, when the cluster
has had no worker (also at the start), or its workers no task while tasks are left, for SECONDS
(default 60), or when the workers of one task were lost three times (Dask's allowed failures). -h, -? or --help shows this text. Status 0 on
success, 1 on a failure (a file that cannot be read, the cluster lost), 2 on a usage error.
"""
import functools
import glob
import logging
import os
import shutil
import sys
import tempfile
import time
import uuid

USAGE = ("usage: python3 -m zumedo.dask [--scheduler=ADDRESS | --workers=N] [--range-size=SIZE] "
         "[--threads=N] [--no-workers-timeout=SECONDS] [-s|-x|-f|-e|-l|-a] [-i] [-k|-u|-v] "
         "[-nn|-+nn|-dc] [--field-separator=C] [--key=F[-G][:i]]... [--ignore-case] "
         "[--ignore-accents] [--ignore-punctuation] [--numeric] [--reverse-letters] [--] INPUT... "
         "--output=DIR")
NOTATION_FLAGS = {"s": "caret", "x": "x", "f": "fox", "e": "utf8", "l": "latin3", "a": "bytes"}
OUTPUT_FLAGS = {"k": "counted", "u": "unique_first", "v": "unique_all"}
# The scheduler of a local cluster: no dashboard, and its HTTP server on a free port of the
# loopback address.
LOOPBACK_HTTP = {"dashboard": False, "dashboard_address": "127.0.0.1:0"}
# Bytes of input a range gets at least and at most, unless --range-size says otherwise: a task
# holds its range, its entries and its run (about four times the range), and a part the pieces
# that fall to it, so that the largest range and part bound a worker's memory.
MIN_RANGE = 1 << 18
MAX_RANGE = 1 << 27
# Ranges per worker: two even out the work of the workers; each range more adds a piece to
# every part's merge, and one range a worker sorts larger runs, which miss the cache more (ten
# copies of the word list on 4 workers: 1, 2 and 4 ranges a worker sorted in 3.1, 2.5 and
# 2.3 s of the workers' time and merged in 0.69, 0.71 and 0.97 s).
RANGES_PER_WORKER = 2
# The bytes read at a time past a range's end, to find the newline that ends its last line.
TAIL_READ = 1 << 16
# Seconds a run waits while its cluster has no worker (at the start, or when every worker
# was lost) before it fails, unless --no-workers-timeout says otherwise.
NO_WORKERS_TIMEOUT = 60
# Seconds between two looks at the cluster while the tasks run: how soon a lost scheduler or
# a cluster without workers is seen.
POLL_SECONDS = 0.5
# The local cluster's scheduler sends every task that is ready to a worker at once: with
# queuing (distributed 2022.12 queues the tasks past 1.1 a worker thread), tasks that were
# queued when a worker was lost were seen never to be sent again, and the run waited forever.
SATURATION = "inf"
# Times the new folder of a failed run is removed before it is left.
REMOVE_TRIES = 5


class UsageError(Exception):
    pass


class ClusterLost(Exception):
    """The run cannot finish: its scheduler or every worker is gone, or its tasks are stuck."""


def size_of(text):
    """A size with an optional K, M or G (KiB, MiB, GiB), as --buffer-size takes it."""
    shifts = {"K": 10, "M": 20, "G": 30}
    digits, shift = (text[:-1], shifts[text[-1].upper()]) if text[-1:].upper() in shifts else \
        (text, 0)
    if not digits.isdigit() or int(digits) < 1:
        raise UsageError(f"--range-size takes a size of 1 or more, not {text}")
    return int(digits) << shift


def signed_number(text):
    """After "+": spaces or tabs, one sign, then the digits, as the program reads them."""
    text = text.lstrip(" \t")
    negative = text[:1] == "-"
    if text[:1] in ("-", "+"):
        text = text[1:]
    digits = len(text) - len(text.lstrip("0123456789"))
    value = int(text[:digits]) if digits else 0
    return -value if negative else value


def read_group(arg, settings):
    """A group of one-letter options, as the program reads it: letters in either case, up to
    the end or a space; a number, -+ and -d take the rest of the group."""
    data = os.fsencode(arg)
    pos = 1
    while pos < len(data) and data[pos] != ord(" "):
        letter = chr(data[pos]).lower()
        rest = data[pos + 1:]
        if letter in NOTATION_FLAGS:
            settings["notation"] = NOTATION_FLAGS[letter]
        elif letter == "i":
            settings["reverse"] = True
        elif letter in OUTPUT_FLAGS:
            settings["output"] = OUTPUT_FLAGS[letter]
        elif letter.isdigit() or letter == "+":
            text = data[pos:].decode("latin-1")
            if letter == "+":
                number = signed_number(text[1:])
            else:
                number = int(text[:len(text) - len(text.lstrip("0123456789"))])
            settings["column"] = number if number > 1 else None
            return
        elif letter == "d":
            # One byte: a character of several bytes ends keys at its first.
            settings["delimiter"] = rest[:1] or b" "
            return
        elif letter in ("h", "?"):
            settings["help"] = True
        else:
            raise UsageError(f"unknown option {arg}")
        pos += 1


# The program's options of the comparison, by the keyword argument of zumedo.dask each sets.
COMPARISON_OPTIONS = {"--ignore-case": "ignore_case", "--ignore-accents": "ignore_accents",
                      "--ignore-punctuation": "ignore_punctuation", "--numeric": "numeric",
                      "--reverse-letters": "reverse_letters"}


def parse(argv):
    settings = {"scheduler": None, "workers": None, "range-size": None, "threads": None,
                "no-workers-timeout": None,
                "notation": "caret",
                "reverse": False, "output": "all", "column": None, "delimiter": None,
                "separator": None, "keys": [], "folder": None, "inputs": []}
    settings.update({name: False for name in COMPARISON_OPTIONS.values()})
    args = list(argv)
    only_files = False
    while args:
        arg = args.pop(0)
        if only_files or not arg.startswith("-") or arg == "-":
            settings["inputs"].append(arg)
            continue
        name, equals, value = arg.partition("=")
        if arg == "--help":
            settings["help"] = True
        elif name in ("--scheduler", "--workers", "--output", "--range-size", "--threads",
                      "--no-workers-timeout"):
            if not equals:
                if not args:
                    raise UsageError(f"{name} needs a value")
                value = args.pop(0)
            settings["folder" if name == "--output" else name[2:]] = value
        elif arg in COMPARISON_OPTIONS:
            settings[COMPARISON_OPTIONS[arg]] = True
        elif name == "--field-separator" and equals and value:
            settings["separator"] = "\t" if value == "tab" else os.fsencode(value)
        elif name == "--key" and equals:
            settings["keys"].append(value)
        elif arg == "--":
            only_files = True
        elif arg.startswith("--"):
            raise UsageError(f"unknown option {arg}")
        else:
            read_group(arg, settings)
    if settings.get("help"):
        return settings
    if settings["folder"] is None:
        raise UsageError("--output=DIR is missing")
    if not settings["inputs"]:
        raise UsageError("no INPUT named")
    if settings["workers"] is not None:
        if settings["scheduler"] is not None:
            raise UsageError("--workers and --scheduler exclude each other")
        if not settings["workers"].isdigit() or int(settings["workers"]) < 1:
            raise UsageError("--workers takes a number of 1 or more")
        settings["workers"] = int(settings["workers"])
    if settings["threads"] is not None:
        if not settings["threads"].isdigit() or int(settings["threads"]) < 1:
            raise UsageError("--threads takes a number of 1 or more")
        settings["threads"] = int(settings["threads"])
    if settings["range-size"] is not None:
        settings["range-size"] = size_of(settings["range-size"])
    if settings["no-workers-timeout"] is None:
        settings["no-workers-timeout"] = NO_WORKERS_TIMEOUT
    else:
        text = settings["no-workers-timeout"]
        if not text.isdigit() or int(text) < 1:
            raise UsageError(f"--no-workers-timeout takes seconds, 1 or more, not {text}")
        settings["no-workers-timeout"] = int(text)
    if settings["output"] != "all":
        settings["column"] = None  # the merging modes take no column, as in the program
    if settings["keys"] and (settings["column"] is not None or settings["delimiter"] is not None):
        raise UsageError("--key excludes -nn, -+nn and -dc")
    if settings["keys"] or settings["separator"] is not None:
        import zumedo
        try:
            zumedo.sort_key(b"", settings["notation"], separator=settings["separator"],
                            keys=settings["keys"] or None)
        except (ValueError, TypeError) as error:
            raise UsageError(str(error)) from error
    return settings


def input_files(patterns):
    files = []
    for pattern in patterns:
        found = sorted(glob.glob(pattern)) if glob.has_magic(pattern) else [pattern]
        if not found:
            raise FileNotFoundError(f"no file matches {pattern}")
        for path in found:
            if not os.path.isfile(path):
                raise FileNotFoundError(f"{path}: no such file")
        files.extend(os.path.abspath(path) for path in found)
    return files


def read_range(path, start, end):
    """The lines that begin in [start, end) of the file, with the newline of the last where it
    has one: from the first line that begins at or after start to the newline at or after
    end - 1, as a writable buffer. Mostly one read, and a view of its bytes."""
    with open(path, "rb", buffering=0) as f:
        fd = f.fileno()
        origin = max(0, start - 1)
        wanted = end - origin + TAIL_READ
        data = bytearray(wanted)
        got = os.preadv(fd, [data], origin)
        begin = 0
        if start > 0:
            newline = data.find(b"\n", 0, min(got, end - origin))
            if newline < 0 or newline + 1 >= end - origin:
                return bytearray()
            begin = newline + 1
        stop = data.find(b"\n", end - 1 - origin, got)
        if stop >= 0:
            return memoryview(data)[begin:stop + 1]
        if got < wanted:
            return memoryview(data)[begin:got]
        # A line longer than the read past the end.
        tail = [memoryview(data)[begin:]]
        at = origin + got
        while True:
            more = os.pread(fd, TAIL_READ, at)
            newline = more.find(b"\n")
            if newline >= 0:
                tail.append(more[:newline + 1])
                break
            tail.append(more)
            if len(more) < TAIL_READ:
                break
            at += len(more)
        return bytearray(b"".join(tail))


def sort_range(path, start, end, starts_input, options):
    from zumedo.dask import _run_of

    return _run_of(read_range(path, start, end), options, starts_input, True, known_first=True)


def write_part(folder, index, *pieces):
    """Writes part `index` of the output: under a name of this attempt's own, renamed to the
    part's name once it is whole. A task run twice (its worker lost after it wrote, or cut off
    and still running while another worker runs it again) writes the same bytes under another
    name and renames them over the first: the part is never torn, and there is only one. The
    files of an attempt that died while it wrote are left out by place_parts."""
    import zumedo
    from zumedo.dask import _pieces_of

    name = "part-%05d" % index
    attempt = os.path.join(folder, f".{name}.{uuid.uuid4().hex}")
    fd = os.open(attempt, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
    try:
        try:
            zumedo.write_runs(_pieces_of(pieces), fd, starts_output=index == 0)
        finally:
            os.close(fd)
        os.rename(attempt, os.path.join(folder, name))
    except BaseException:
        try:
            os.remove(attempt)
        except OSError:
            pass
        raise
    return index


def ranges_of(files, range_size):
    """(path, start, end, starts_input) of each range, in input order; an empty file has none.
    Only the first range of the first file that is not empty may begin with the input's
    byte-order mark."""
    ranges = []
    for path in files:
        size = os.path.getsize(path)
        for start in range(0, size, range_size):
            ranges.append((path, start, min(size, start + range_size), not ranges))
    return ranges


def place_parts(made, folder):
    """Moves the parts of the folder `made` into `folder`, made if need be, and removes the
    parts of an earlier run there that the new ones do not replace. Only the parts move: the
    files of attempts that died while they wrote are removed with `made`."""
    names = set(name for name in os.listdir(made) if name.startswith("part-"))
    if not os.path.isdir(folder):
        for name in set(os.listdir(made)) - names:
            os.remove(os.path.join(made, name))
        os.rename(made, folder)
        return
    for name in sorted(names):
        os.replace(os.path.join(made, name), os.path.join(folder, name))
    for name in os.listdir(folder):
        if name.startswith("part-") and name not in names:
            os.remove(os.path.join(folder, name))
    shutil.rmtree(made)


def run(settings, client, workers):
    from dask.base import tokenize

    import zumedo.dask

    files = settings["files"]
    total = sum(os.path.getsize(path) for path in files)
    range_size = settings["range-size"] or min(
        MAX_RANGE, max(MIN_RANGE, -(-total // (RANGES_PER_WORKER * workers))))
    ranges = ranges_of(files, range_size)
    options = {"notation": settings["notation"], "reverse": settings["reverse"],
               "column": settings["column"], "delimiter": settings["delimiter"],
               "separator": settings["separator"], "keys": settings["keys"] or None,
               "output": settings["output"]}
    comparison = {name: settings[name] for name in COMPARISON_OPTIONS.values()}
    options.update(zumedo.dask._check_options(options["notation"], options["reverse"],
                                              options["column"], options["delimiter"],
                                              options["separator"], options["keys"],
                                              comparison))
    threads = settings["threads"] or zumedo.dask.threads_of_cluster(client)
    # -u with a delimiter leaves out a line whose key repeats the line's before it, which
    # may lie in the part before: those runs are merged into one part.
    outputs = max(1, min(len(ranges),
                         max(RANGES_PER_WORKER * workers, -(-total // MAX_RANGE))))
    if settings["output"] == "unique_first" and settings["delimiter"] is not None:
        outputs = 1

    folder = os.path.abspath(settings["folder"])
    parent, name = os.path.split(folder)
    made = tempfile.mkdtemp(prefix=f".{name}.", dir=parent)
    try:
        os.chmod(made, 0o777 & ~_umask())
        token = tokenize([(path, os.stat(path).st_mtime_ns) for path in files], ranges, options,
                         made)
        sort_name = "zumedo-sort-" + token
        sort_options = dict(options, threads=threads)
        dsk = {(sort_name, i): (sort_range, path, start, end, first, sort_options)
               for i, (path, start, end, first) in enumerate(ranges)}
        if ranges:
            merge = zumedo.dask.plan_runs(dsk, list(dsk), token, outputs,
                                          functools.partial(write_part, made))
            parts = client.get(dsk, [(merge, j) for j in range(outputs)], sync=False)
            try:
                wait_for_parts(client, parts, settings["no-workers-timeout"])
                client.gather(parts)
            except BaseException:
                # Tasks still queued or running write nothing more into the folder.
                try:
                    client.cancel(parts)
                except Exception:
                    pass
                raise
        else:
            open(os.path.join(made, "part-00000"), "wb").close()
        place_parts(made, folder)
    except BaseException:
        remove_folder(made)
        raise


def remove_folder(folder):
    """Removes `folder`, again when a task of a lost cluster that still ran wrote into it as it
    was removed."""
    for _ in range(REMOVE_TRIES):
        shutil.rmtree(folder, ignore_errors=True)
        if not os.path.exists(folder):
            return
        time.sleep(POLL_SECONDS)


def wait_for_parts(client, parts, no_workers_timeout):
    """Waits until every task of `parts` has ended (done, failed or cancelled). Dask runs the
    tasks of a lost worker again elsewhere, and those whose results it held; this raises
    ClusterLost when the scheduler is lost (Dask then cancels every task), when the cluster
    has had no worker for `no_workers_timeout` seconds (Dask would wait for one forever), or
    when its workers have had no task for as long while tasks are left."""
    from concurrent.futures import CancelledError

    from distributed import TimeoutError, wait

    scheduler = client.scheduler.address if client.scheduler else "the scheduler"
    alone_since = idle_since = None
    while True:
        try:
            wait(parts, timeout=POLL_SECONDS)
        except TimeoutError:
            pass
        except CancelledError:
            raise ClusterLost(f"the connection to the scheduler {scheduler} was lost") from None
        if client.status != "running" or any(part.status == "cancelled" for part in parts):
            raise ClusterLost(f"the connection to the scheduler {scheduler} was lost")
        if all(part.done() for part in parts):
            return
        try:
            processing = client.processing()
        except OSError as error:
            raise ClusterLost(f"the connection to the scheduler {scheduler} was lost: {error}")
        if any(processing.values()):
            alone_since = idle_since = None
            continue
        now = time.monotonic()
        if processing:
            alone_since = None
            idle_since = idle_since or now
            if now - idle_since >= no_workers_timeout:
                raise ClusterLost(
                    f"the scheduler {scheduler} has given its workers no task for "
                    f"{no_workers_timeout} s with tasks left (distributed 2022.12 can leave "
                    "queued tasks so after a lost worker; start the scheduler with "
                    "DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION=inf)")
        else:
            idle_since = None
            alone_since = alone_since or now
            if now - alone_since >= no_workers_timeout:
                raise ClusterLost(f"every worker was lost: the cluster has had none for "
                                  f"{no_workers_timeout} s")


def wait_for_a_worker(client, no_workers_timeout):
    """Waits up to `no_workers_timeout` seconds for the cluster's first worker (one that is
    paused counts: the run then fails as wait_for_parts says, if it stays so)."""
    deadline = time.monotonic() + no_workers_timeout
    while not client.nthreads():
        if time.monotonic() >= deadline:
            raise ClusterLost(f"no worker joined the scheduler {client.scheduler.address} in "
                              f"{no_workers_timeout} s")
        time.sleep(POLL_SECONDS)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main(argv):
    try:
        settings = parse(argv)
    except UsageError as error:
        print(f"zumedo.dask: {error}\n{USAGE}", file=sys.stderr)
        return 2
    if settings.get("help"):
        try:
            print(__doc__.strip())
            sys.stdout.flush()
        except OSError as error:
            print(f"zumedo.dask: {error}", file=sys.stderr)
            return 1
        return 0
    # Every file is found before a cluster starts.
    try:
        settings["files"] = input_files(settings["inputs"])
    except OSError as error:
        print(f"zumedo.dask: {error}", file=sys.stderr)
        return 1
    import dask
    from distributed import Client, LocalCluster
    from distributed.comm.core import CommClosedError
    from distributed.scheduler import KilledWorker

    try:
        if settings["scheduler"] is not None:
            with Client(settings["scheduler"]) as client:
                wait_for_a_worker(client, settings["no-workers-timeout"])
                workers = max(1, sum(client.nthreads().values()))
                run(settings, client, workers)
        else:
            workers = settings["workers"] or min(4, os.cpu_count() or 1)
            # Workers forked from this process start with its modules imported (spawned ones
            # import them again: 0.6 s more at the start and 0.3 s at the close, of a run of
            # 2.5 s); the tasks are placed where their data lies, not stolen by idle workers.
            # No dashboard; the scheduler's HTTP server (metrics, health) on a free port.
            dask.config.set({"distributed.worker.multiprocessing-method": "fork",
                             "distributed.scheduler.work-stealing": False,
                             "distributed.scheduler.worker-saturation": SATURATION})
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              host="127.0.0.1", dashboard_address=None,
                              scheduler_kwargs=LOOPBACK_HTTP,
                              silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
                run(settings, client, workers)
    except ClusterLost as error:
        print(f"zumedo.dask: {error}", file=sys.stderr)
        return 1
    except (KilledWorker, CommClosedError) as error:
        # Named by its task: the text of a KilledWorker depends on the scheduler's records.
        task = getattr(error, "task", None)
        print("zumedo.dask: a worker was lost" + (f" running {task}" if task else ""),
              file=sys.stderr)
        return 1
    except (OSError, ValueError, TypeError, MemoryError, RuntimeError) as error:
        print(f"zumedo.dask: {error}", file=sys.stderr)
        return 1
    return 0


def exit_now(status):
    """Ends the process once its streams are written out, without Python's teardown: that of
    the modules and threads of distributed took 0.3-0.4 s of the 1.8 s that a small input
    takes with a cluster of 4 workers. By now the cluster is closed and the output in place."""
    logging.shutdown()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError) as error:
            if status == 0:
                status = 1
                try:
                    os.write(2, f"zumedo.dask: {error}\n".encode(errors="replace"))
                except OSError:
                    pass
    os._exit(status)


if __name__ == "__main__":
    exit_now(main(sys.argv[1:]))
