# SPDX-License-Identifier: MIT
"""python3 -m zumedo.dask: sorts text files on a Dask cluster, as the program zumedo does.

    python3 -m zumedo.dask [--scheduler=ADDRESS | --workers=N] [-s|-x|-f|-e|-l|-a] [-i] [-k]
                           [-nn] [-dc] [--] INPUT... --output=DIR

The INPUT files (glob patterns allowed) are read as bytes, one after the other, and DIR gets
the output in numbered parts, part-00000, part-00001 ..., whose concatenation is what the
program writes for the same lines: every line in order, or with -k each group once after its
count. Without --scheduler a local cluster of N worker processes (default: the number of
processors, at most 4) on 127.0.0.1 does the work; with it, the workers of that scheduler,
which must see the same files. -h, -? or --help shows this text. Status 0 on success, 1 on a
failure, 2 on a usage error.
"""
import glob
import logging
import os
import sys

USAGE = ("usage: python3 -m zumedo.dask [--scheduler=ADDRESS | --workers=N] [-s|-x|-f|-e|-l|-a] "
         "[-i] [-k] [-nn] [-dc] [--] INPUT... --output=DIR")
NOTATION_FLAGS = {"-s": "caret", "-x": "x", "-f": "fox", "-e": "utf8", "-l": "latin3",
                  "-a": "bytes"}
# The scheduler of a local cluster: no dashboard, and its HTTP server on a free port of the
# loopback address.
LOOPBACK_HTTP = {"dashboard": False, "dashboard_address": "127.0.0.1:0"}
# Bytes of input a partition gets at least.
MIN_BLOCK = 1 << 18


class UsageError(Exception):
    pass


def parse(argv):
    settings = {"scheduler": None, "workers": None, "notation": "caret", "reverse": False,
                "count": False, "column": None, "delimiter": None, "output": None, "inputs": []}
    args = list(argv)
    only_files = False
    while args:
        arg = args.pop(0)
        if only_files or not arg.startswith("-") or arg == "-":
            settings["inputs"].append(arg)
            continue
        name, equals, value = arg.partition("=")
        if arg in ("-h", "-?", "--help"):
            settings["help"] = True
        elif name in ("--scheduler", "--workers", "--output"):
            if not equals:
                if not args:
                    raise UsageError(f"{name} needs a value")
                value = args.pop(0)
            settings[name[2:]] = value
        elif arg == "--":
            only_files = True
        elif arg in NOTATION_FLAGS:
            settings["notation"] = NOTATION_FLAGS[arg]
        elif arg == "-i":
            settings["reverse"] = True
        elif arg == "-k":
            settings["count"] = True
        elif arg[1:].isdigit():
            column = int(arg[1:])
            settings["column"] = column if column > 1 else None
        elif arg.startswith("-d"):
            delimiter = os.fsencode(arg)[2:] or b" "
            if len(delimiter) != 1:
                raise UsageError(f"the delimiter of {arg} is not one byte")
            settings["delimiter"] = delimiter
        else:
            raise UsageError(f"unknown option {arg}")
    if settings.get("help"):
        return settings
    if settings["output"] is None:
        raise UsageError("--output=DIR is missing")
    if not settings["inputs"]:
        raise UsageError("no INPUT named")
    if settings["workers"] is not None:
        if settings["scheduler"] is not None:
            raise UsageError("--workers and --scheduler exclude each other")
        if not settings["workers"].isdigit() or int(settings["workers"]) < 1:
            raise UsageError("--workers takes a number of 1 or more")
        settings["workers"] = int(settings["workers"])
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
        files.extend(found)
    return files


def split_lines(block):
    from zumedo.dask import _Part

    return _Part(block.split(b"\n"))


def write_part(lines, path):
    with open(path, "wb") as out:
        out.writelines(line + b"\n" for line in lines)
    return len(lines)


def run(settings, client, workers):
    import dask
    import dask.bag
    from dask import delayed
    from dask.bytes import read_bytes

    import zumedo.dask

    files = input_files(settings["inputs"])
    total = sum(os.path.getsize(path) for path in files)
    blocksize = max(MIN_BLOCK, -(-total // (4 * workers)))
    _, blocks = read_bytes(files, delimiter=b"\n", blocksize=blocksize, sample=False)
    parts = [delayed(split_lines, pure=True)(block) for per_file in blocks for block in per_file]
    if not parts:
        parts = [delayed(list)()]
    lines = dask.bag.from_delayed(parts)
    function = zumedo.dask.count if settings["count"] else zumedo.dask.sort
    result = function(lines, settings["notation"], reverse=settings["reverse"],
                      column=settings["column"], delimiter=settings["delimiter"])

    output = settings["output"]
    os.makedirs(output, exist_ok=True)
    for name in os.listdir(output):
        if name.startswith("part-"):
            os.remove(os.path.join(output, name))
    writes = [delayed(write_part, pure=True)(part, os.path.join(output, "part-%05d" % j))
              for j, part in enumerate(result.to_delayed())]
    dask.compute(*writes)


def main(argv):
    try:
        settings = parse(argv)
    except UsageError as error:
        print(f"zumedo.dask: {error}\n{USAGE}", file=sys.stderr)
        return 2
    if settings.get("help"):
        print(__doc__.strip())
        return 0
    from distributed import Client, LocalCluster

    try:
        if settings["scheduler"] is not None:
            with Client(settings["scheduler"]) as client:
                workers = max(1, sum(client.nthreads().values()))
                run(settings, client, workers)
        else:
            workers = settings["workers"] or min(4, os.cpu_count() or 1)
            # No dashboard; the scheduler's HTTP server (metrics, health) on a free port.
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              host="127.0.0.1", dashboard_address=None,
                              scheduler_kwargs=LOOPBACK_HTTP,
                              silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
                run(settings, client, workers)
    except (OSError, ValueError, TypeError) as error:
        print(f"zumedo.dask: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
