# SPDX-License-Identifier: MIT
"""Sorts and counts Dask bags of lines in zumedo's order, as the program does.

sort(lines, notation="utf8", *, reverse=False, column=None, delimiter=None) -> dask.bag.Bag
count(lines, notation="utf8", *, reverse=False, column=None, delimiter=None) -> dask.bag.Bag

A line is bytes (taken as it is) or str (written in the notation's bytes first, as the module
does); one "\\n" at its end is dropped. Blank lines (empty, or a lone "\\r") are left out, and
in UTF-8 a byte-order mark at the start of the first partition is written before the first
output line, as the program does. The bags that come out hold bytes, each line as the program
writes it, without its "\\n"; their partitions, read in order, are the program's output.

The sort is a range partitioning: each input partition makes the keys of its lines and sorts
them, a sample of the keys of every partition gives the bounds of the output partitions, each
input partition cuts its sorted records at those bounds, and each output partition merges the
pieces that fall to it. A record's key is the line's sort key followed by its partition number
(4 bytes) and its position there (8 bytes), big-endian: sort keys are prefix-free, so equal
lines keep their input order and every key is distinct.
"""
import bisect
import heapq
import struct

import dask.bag
from dask import delayed
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

import zumedo

__all__ = ["sort", "count"]

_BOM = b"\xef\xbb\xbf"
_ALIASES = {"utf-8": "utf8", "latin-3": "latin3", "iso-8859-3": "latin3"}
_FOX = dict(zip("ĉĝĥĵŝŭĈĜĤĴŜŬ", b"\xd4\xd5\xdf\xd9\xd6\xdc\xac\xad\xa2\xa1\xae\xa6"))
# Keys that each input partition gives for the bounds, per output partition.
_SAMPLES_PER_PARTITION = 32


class _Part(list):
    """A list of lines that distributed pickles whole: it sends a plain list of bytes item by
    item, which is many times slower."""


class _Records:
    """Sorted records of a partition, pickled whole. `bom`: whether a byte-order mark began the
    input (for the records of the first partition)."""
    __slots__ = ("items", "bom")

    def __init__(self, items, bom=False):
        self.items = items
        self.bom = bom


def _notation(notation):
    if not isinstance(notation, str):
        raise TypeError(f"notation must be str, not {type(notation).__name__}")
    name = _ALIASES.get(notation, notation)
    if name not in zumedo.NOTATIONS:
        raise ValueError(f"unknown notation {notation!r}; one of {', '.join(zumedo.NOTATIONS)}")
    return name


def _as_bytes(line, notation):
    """The bytes of a line without its "\\n": a str written in the notation's bytes."""
    if isinstance(line, str):
        if notation in ("caret", "x"):
            line = line.encode("ascii")
        elif notation == "latin3":
            line = line.encode("iso8859_3")
        elif notation == "fox":
            line = bytes(_FOX[c] if c in _FOX else ord(c.encode("ascii")) for c in line)
        else:
            line = line.encode("utf-8")
    elif isinstance(line, (bytearray, memoryview)):
        line = bytes(line)
    elif not isinstance(line, bytes):
        raise TypeError(f"a line must be str or bytes, not {type(line).__name__}")
    return line[:-1] if line.endswith(b"\n") else line


def _written(line, notation):
    """A line as the program writes it: through the caret form into its notation, and in the
    x-convention with each x in the case it came in."""
    out = zumedo.from_caret(zumedo.to_caret(line, notation), notation)
    if notation == "x" and out != line:
        out = bytes(88 if came == 88 and went == 120 else went for came, went in zip(line, out))
    return out


def _lines_of(lines, index, notation):
    """(position, bytes) of the lines of a partition that the program keeps, and whether a
    byte-order mark began the input."""
    bom = False
    kept = []
    for position, line in enumerate(lines):
        line = _as_bytes(line, notation)
        if position == 0 and index == 0 and notation == "utf8" and line.startswith(_BOM):
            bom = True
            line = line[len(_BOM):]
        if line and line != b"\r":
            kept.append((position, line))
    return kept, bom


def _sorted_records(lines, index, notation, options):
    kept, bom = _lines_of(lines, index, notation)
    records = [(zumedo.sort_key(line, notation, **options) + struct.pack(">IQ", index, position),
                line) for position, line in kept]
    records.sort()
    return _Records(records, bom)


def _counted_records(lines, index, notation, options):
    """(key, count, (partition, position) of the first line, first line) of each group of the
    partition, by key."""
    kept, bom = _lines_of(lines, index, notation)
    groups = {}
    for position, line in kept:
        key = zumedo.sort_key(line, notation, **options)
        group = groups.get(key)
        if group is None:
            groups[key] = [1, (index, position), line]
        else:
            group[0] += 1
    return _Records(sorted((key, n, first, line) for key, (n, first, line) in groups.items()), bom)


def _sample(records, count):
    records = records.items
    if not records:
        return []
    step = max(1, len(records) // count)
    return [record[0] for record in records[step // 2::step]]


def _bounds(samples, partitions):
    keys = sorted(key for sample in samples for key in sample)
    if not keys:
        return []
    return [keys[i * len(keys) // partitions] for i in range(1, partitions)]


def _cut(records, bounds):
    """The sorted records of a partition cut into one piece per output partition: piece j has
    the keys above bound j-1 and up to bound j, so that equal keys fall into one piece."""
    records = records.items
    keys = [record[0] for record in records]
    cuts = [0] + [bisect.bisect_right(keys, bound) for bound in bounds] + [len(records)]
    return tuple(_Records(records[cuts[j]:cuts[j + 1]]) for j in range(len(cuts) - 1))


def _bom_of(records):
    return records.bom


def _with_bom(out, bom):
    if bom and out:
        out[0] = _BOM + out[0]
    return out


def _merge_sorted(notation, bom, *pieces):
    out = [_written(line, notation) for _, line in heapq.merge(*(p.items for p in pieces))]
    return _Part(_with_bom(out, bom))


def _merge_counted(notation, bom, *pieces):
    out = []
    key = total = earliest = None
    for record in heapq.merge(*(p.items for p in pieces)):
        if record[0] != key:
            if key is not None:
                out.append(b"%5d %s" % (total, _written(earliest[1], notation)))
            key, total, earliest = record[0], 0, (record[2], record[3])
        total += record[1]
        earliest = min(earliest, (record[2], record[3]))
    if key is not None:
        out.append(b"%5d %s" % (total, _written(earliest[1], notation)))
    return _Part(_with_bom(out, bom))


def _check_options(notation, reverse, column, delimiter):
    """The options as sort_key takes them; raises as sort_key does for a bad one."""
    options = {"reverse": bool(reverse), "column": column, "delimiter": delimiter}
    zumedo.sort_key(b"", notation, **options)
    return options


def _range_sorted(lines, notation, options, prepare, merge):
    parts = lines.to_delayed()
    partitions = len(parts)
    prepared = [delayed(prepare, pure=True)(part, i, notation, options)
                for i, part in enumerate(parts)]
    samples = [delayed(_sample, pure=True)(p, _SAMPLES_PER_PARTITION * partitions)
               for p in prepared]
    bounds = delayed(_bounds, pure=True)(samples, partitions)
    cut = [delayed(_cut, pure=True)(p, bounds) for p in prepared]
    # Only the first output partition can begin with the byte-order mark.
    bom = delayed(_bom_of, pure=True)(prepared[0])
    # The merges are the bag's partitions themselves: dask.bag.from_delayed would make aliases
    # of them, through which distributed sends the lines as a plain list.
    name = "zumedo-" + merge.__name__.strip("_") + "-" + tokenize(lines, notation, options)
    merged = [delayed(merge, pure=True)(notation, bom if j == 0 else False, *[c[j] for c in cut],
                                        dask_key_name=(name, j))
              for j in range(partitions)]
    graph = HighLevelGraph.merge(*[m.dask for m in merged])
    return dask.bag.Bag(graph, name, partitions)


def sort(lines, notation="utf8", *, reverse=False, column=None, delimiter=None):
    """A bag of the lines of the bag `lines` in zumedo's order, as the program writes them with
    the same options (reverse: -i, column: -nn, delimiter: -dc); equal lines keep their input
    order."""
    notation = _notation(notation)
    options = _check_options(notation, reverse, column, delimiter)
    return _range_sorted(lines, notation, options, _sorted_records, _merge_sorted)


def count(lines, notation="utf8", *, reverse=False, column=None, delimiter=None):
    """A bag of the groups of equal lines of the bag `lines`, in zumedo's order, each written
    as the program's -k writes it: the count right-aligned in five columns, a space and the
    group's first line in input order. Lines are equal when their sort keys are. As in the
    program, `column` plays no part (it is checked, then ignored); `delimiter` orders the
    groups, as -dc does with -k."""
    notation = _notation(notation)
    _check_options(notation, reverse, column, delimiter)
    options = {"reverse": bool(reverse), "delimiter": delimiter}
    return _range_sorted(lines, notation, options, _counted_records, _merge_counted)
