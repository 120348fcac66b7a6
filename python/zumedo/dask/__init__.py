# SPDX-License-Identifier: MIT
"""Sorts and counts Dask bags of lines in zumedo's order, as the program does.

sort(lines, notation="utf8", *, reverse=False, column=None, delimiter=None, separator=None,
     keys=None, threads=None, ignore_case=False, ignore_accents=False, ignore_punctuation=False,
     numeric=False, reverse_letters=False) -> dask.bag.Bag
count(lines, notation="utf8", *, reverse=False, column=None, delimiter=None, separator=None,
      keys=None, threads=None, ignore_case=False, ignore_accents=False, ignore_punctuation=False,
      numeric=False, reverse_letters=False) -> dask.bag.Bag

`separator` and `keys` order the lines of a table by their fields, as zumedo.sort_key takes
them (the program's --field-separator and --key); CSV and a header are the program's alone.

A line is bytes (taken as it is) or str (written in the notation's bytes first, as the module
does); one "\\n" at its end is dropped. Blank lines (empty, or a lone "\\r") are left out, and
in UTF-8 a byte-order mark at the start of the input's first line is written before the first
output line, as the program does (an input of the mark alone gives the mark as the one item).
The bags that come out hold bytes, each line as the program writes it, without its "\\n";
their partitions, read in order, are the program's output.

The sort is a range partitioning in the library (zumedo.sort_run and the calls after it): each
input partition is sorted into a run, bytes that hold its lines in caret form, sorted; a sample
of every run gives the bounds of the output partitions; each run is cut at the bounds where it
lies, and each output partition merges the pieces that fall to it. Only runs and their pieces
move between workers. The command python3 -m zumedo.dask takes the same path over byte ranges
of files (plan_runs).

Each partition is sorted on `threads` threads of the library (threads_of_cluster: by default,
when a distributed client is current as the bag is made, each machine's processors over the
worker threads there; else 1).
"""
import operator
import os

try:
    import dask.bag
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph
except ImportError as _error:
    raise ImportError(f"zumedo.dask needs Dask, which is not installed ({_error}): install the "
                      "package with its extra, pip install 'zumedo[dask]', or Debian's "
                      "python3-dask python3-distributed", name=_error.name) from _error

import zumedo

__all__ = ["sort", "count", "plan_runs", "threads_of_cluster"]

_BOM = b"\xef\xbb\xbf"
_ALIASES = {"utf-8": "utf8", "latin-3": "latin3", "iso-8859-3": "latin3"}
_FOX = dict(zip("ĉĝĥĵŝŭĈĜĤĴŜŬ", b"\xd4\xd5\xdf\xd9\xd6\xdc\xac\xad\xa2\xa1\xae\xa6"))
# Entries that each run gives for the bounds, per output partition.
_SAMPLES_PER_PARTITION = 32


class _Part(list):
    """A list of lines that distributed pickles whole: it sends a plain list of bytes item by
    item, which is many times slower."""


def _notation(notation):
    if not isinstance(notation, str):
        raise TypeError(f"notation must be str, not {type(notation).__name__}")
    name = _ALIASES.get(notation, notation)
    if name not in zumedo.NOTATIONS:
        raise ValueError(f"unknown notation {notation!r}; one of {', '.join(zumedo.NOTATIONS)}")
    return name


def _as_bytes(line, notation):
    """The bytes of a line: a str written in the notation's bytes."""
    if isinstance(line, bytes):
        return line
    if isinstance(line, str):
        if notation in ("caret", "x"):
            return line.encode("ascii")
        if notation == "latin3":
            return line.encode("iso8859_3")
        if notation == "fox":
            return bytes(_FOX[c] if c in _FOX else ord(c.encode("ascii")) for c in line)
        return line.encode("utf-8")
    if isinstance(line, (bytearray, memoryview)):
        return bytes(line)
    raise TypeError(f"a line must be str or bytes, not {type(line).__name__}")


def _run_of(data, options, starts_input, has_lines, known_first=False):
    """A task's sorted share: the run of its lines; unless `known_first` says whether it begins
    the input (`starts_input`), also, when it may (a bag's partition after the first), the run
    with the mark of its first line taken off; and whether it holds any line (blank ones too).
    With `known_first`, `data` is a writable buffer, sorted in place."""
    if known_first:
        return zumedo.sort_run(data, starts_input=starts_input, in_place=True, **options), None, \
            has_lines
    other = None
    if not starts_input and options["notation"] == "utf8" and bytes(data[:3]) == _BOM:
        other = zumedo.sort_run(data, starts_input=True, **options)
    return zumedo.sort_run(data, starts_input=starts_input, **options), other, has_lines


def _sort_lines(lines, index, options):
    """A bag partition's lines sorted into a run; its lines end at the newlines joined in."""
    if not isinstance(lines, list):
        lines = list(lines)
    try:
        data = b"\n".join(lines)
    except TypeError:
        data = b"\n".join(_as_bytes(line, options["notation"]) for line in lines)
    return _run_of(data, options, index == 0, len(lines) > 0)


def _sample(sorted_share, quantiles):
    run, _, has_lines = sorted_share
    return zumedo.sample_run(run, quantiles), has_lines


def _bounds(samples, outputs):
    """The run of the bounds of the output partitions, and the first share that holds a line
    (the one that begins the input)."""
    merged = zumedo.merge_runs([sample for sample, _ in samples])
    bounds = zumedo.sample_run(merged, [j / outputs for j in range(1, outputs)])
    first = next((i for i, (_, has_lines) in enumerate(samples) if has_lines), None)
    return bounds, first


def _cut(sorted_share, bounds, index, outputs):
    """The share's run cut into one piece per output partition (None for those that an empty
    input leaves without a bound)."""
    run, other, _ = sorted_share
    limits, first = bounds
    if other is not None and index == first:
        run = other
    pieces = zumedo.cut_run(run, limits)
    return pieces + (None,) * (outputs - len(pieces))


def _pieces_of(pieces):
    return [piece for piece in pieces if piece is not None]


def _merge_lines(index, *pieces):
    out = zumedo.write_runs(_pieces_of(pieces), starts_output=index == 0).split(b"\n")
    if out[-1] == b"":
        out.pop()
    return _Part(out)


def plan_runs(dsk, sorts, token, outputs, finish):
    """Adds to the graph `dsk` the tasks after the sorts: the keys `sorts` give the sorted
    shares of the input in order (as _run_of does); each is sampled, cut at the bounds and
    split into its pieces, each task named after the share, so that it runs where the share
    lies and only the pieces move. Output partition j is the task ("zumedo-merge-" + token, j)
    that calls finish(j, *pieces). Returns the name of the merges."""
    per_run = _SAMPLES_PER_PARTITION * outputs
    quantiles = [(k + 0.5) / per_run for k in range(per_run)]
    sample = "zumedo-sample-" + token
    bounds = ("zumedo-bounds-" + token, 0)
    cut = "zumedo-cut-" + token
    piece = "zumedo-piece-" + token
    merge = "zumedo-merge-" + token
    for i, key in enumerate(sorts):
        dsk[(sample, i)] = (_sample, key, quantiles)
    dsk[bounds] = (_bounds, [(sample, i) for i in range(len(sorts))], outputs)
    for i, key in enumerate(sorts):
        dsk[(cut, i)] = (_cut, key, bounds, i, outputs)
        for j in range(outputs):
            dsk[(piece, i, j)] = (operator.getitem, (cut, i), j)
    for j in range(outputs):
        dsk[(merge, j)] = (finish, j) + tuple((piece, i, j) for i in range(len(sorts)))
    return merge


def _processors():
    """The processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def threads_of_cluster(client):
    """The threads of the library that a task of the cluster of `client` sorts on, so that the
    tasks that run at once take the processors of their machine and no more: on each machine
    its processors over the worker threads there, the fewest of any machine, at least 1."""
    workers = client.scheduler_info()["workers"]

    def host_of(address):
        return workers.get(address, {}).get("host") or address.rpartition(":")[0]

    slots = {}
    for address, worker in workers.items():
        host = host_of(address)
        slots[host] = slots.get(host, 0) + max(1, int(worker.get("nthreads") or 1))
    if not slots:
        return 1
    processors = {}
    for address, count in client.run(_processors).items():
        host = host_of(address)
        processors[host] = min(processors.get(host, count), count)
    return max(1, min(processors.get(host, 1) // slots[host] for host in slots))


def _default_threads(threads):
    if threads is not None:
        if isinstance(threads, bool) or not isinstance(threads, int):
            raise TypeError(f"threads must be int, not {type(threads).__name__}")
        if threads < 1:
            raise ValueError("threads must be 1 or more")
        return threads
    try:
        from distributed import default_client
        client = default_client()
    except (ImportError, ValueError):
        return 1
    return threads_of_cluster(client)


def _check_options(notation, reverse, column, delimiter, separator=None, keys=None,
                   comparison=None):
    """The options as sort_run takes them; raises as sort_key does for a bad one. `comparison`
    holds ignore_case, ignore_accents, ignore_punctuation, numeric and reverse_letters."""
    if keys is not None and not isinstance(keys, (int, str)):
        keys = list(keys)
    options = {"notation": notation, "reverse": bool(reverse), "column": column,
               "delimiter": delimiter, "separator": separator, "keys": keys}
    options.update({name: bool(value) for name, value in (comparison or {}).items()})
    zumedo.sort_key(b"", **options)
    return options


def _range_sorted(lines, options):
    # The threads sort each partition in the same order: they are left out of its name.
    token = tokenize(lines, {k: v for k, v in options.items() if k != "threads"})
    partitions = lines.npartitions
    sort_name = "zumedo-sort-" + token
    dsk = {(sort_name, i): (_sort_lines, (lines.name, i), i, options)
           for i in range(partitions)}
    merge = plan_runs(dsk, [(sort_name, i) for i in range(partitions)], token, partitions,
                      _merge_lines)
    graph = HighLevelGraph.from_collections(merge, dsk, dependencies=[lines])
    return dask.bag.Bag(graph, merge, partitions)


def sort(lines, notation="utf8", *, reverse=False, column=None, delimiter=None, separator=None,
         keys=None, threads=None, ignore_case=False, ignore_accents=False,
         ignore_punctuation=False, numeric=False, reverse_letters=False):
    """A bag of the lines of the bag `lines` in zumedo's order, as the program writes them with
    the same options (reverse: -i, column: -nn, delimiter: -dc, separator: --field-separator,
    keys: --key, as zumedo.sort_key takes them, ignore_case: --ignore-case, ignore_accents:
    --ignore-accents, ignore_punctuation: --ignore-punctuation, numeric: --numeric,
    reverse_letters: --reverse-letters); equal
    lines keep their input order. Each partition sorts on `threads` threads (None: as the
    module's text says)."""
    options = _check_options(_notation(notation), reverse, column, delimiter, separator, keys,
                             {"ignore_case": ignore_case, "ignore_accents": ignore_accents,
                              "ignore_punctuation": ignore_punctuation, "numeric": numeric,
                              "reverse_letters": reverse_letters})
    return _range_sorted(lines, dict(options, output="all", threads=_default_threads(threads)))


def count(lines, notation="utf8", *, reverse=False, column=None, delimiter=None, separator=None,
          keys=None, threads=None, ignore_case=False, ignore_accents=False,
          ignore_punctuation=False, numeric=False, reverse_letters=False):
    """A bag of the groups of equal lines of the bag `lines`, in zumedo's order, each written
    as the program's -k writes it: the count right-aligned in five columns, a space and the
    group's first line in input order. Lines are equal when their sort keys are. As in the
    program, `column` plays no part (it is checked, then ignored); `delimiter` orders the
    groups, as -dc does with -k. With `keys`, lines are equal when their keys are, and the
    group's first line is written. Each partition sorts on `threads` threads, as in sort. The
    comparison's options are sort's: with ignore_case, `Kato` and `kato` are one group."""
    options = _check_options(_notation(notation), reverse, column, delimiter, separator, keys,
                             {"ignore_case": ignore_case, "ignore_accents": ignore_accents,
                              "ignore_punctuation": ignore_punctuation, "numeric": numeric,
                              "reverse_letters": reverse_letters})
    return _range_sorted(lines, dict(options, column=None, output="counted",
                                     threads=_default_threads(threads)))
