# SPDX-License-Identifier: MIT
"""A local Dask cluster that stays up, for bench/dask.sh to time the command with --scheduler:
its scheduler's address on standard output, then it waits for SIGTERM, on which it closes the
cluster and its workers.

    python3 bench/dask_cluster.py WORKERS
"""
import logging
import signal
import sys
import time


def stop(signum, frame):
    raise SystemExit(0)


def main(workers):
    signal.signal(signal.SIGTERM, stop)
    import dask
    from distributed import LocalCluster

    dask.config.set({"distributed.worker.multiprocessing-method": "fork",
                     "distributed.scheduler.work-stealing": False})
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=logging.ERROR) as cluster:
        print(cluster.scheduler_address, flush=True)
        while True:
            time.sleep(60)


if __name__ == "__main__":
    main(int(sys.argv[1]))
