# SPDX-License-Identifier: MIT
"""The bag API for bench/dask.sh: the lines of a file as a Dask bag of two partitions a worker,
sorted by zumedo.dask.sort (-e) on a local cluster of its own, each output partition written
to a part file by its worker.

    python3 bench/dask_bag.py FILE FOLDER WORKERS
"""
import logging
import os
import sys


def write(lines, path):
    with open(path, "wb") as out:
        if lines:
            out.write(b"\n".join(lines) + b"\n")


def main(path, folder, workers):
    import dask
    import dask.bag
    from dask import delayed
    from dask.bytes import read_bytes
    from distributed import Client, LocalCluster

    import zumedo.dask

    dask.config.set({"distributed.worker.multiprocessing-method": "fork",
                     "distributed.scheduler.work-stealing": False})
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
            Client(cluster):
        size = os.path.getsize(path)
        _, blocks = read_bytes(path, delimiter=b"\n", blocksize=-(-size // (2 * workers)),
                               sample=False)
        lines = dask.bag.from_delayed([delayed(bytes.split)(block, b"\n")
                                       for block in blocks[0]])
        parts = zumedo.dask.sort(lines, "utf8").to_delayed()
        os.makedirs(folder, exist_ok=True)
        dask.compute(*[delayed(write)(part, os.path.join(folder, "part-%05d" % j))
                       for j, part in enumerate(parts)])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
