# SPDX-License-Identifier: MIT
"""Waits until a worker of the scheduler ADDRESS runs a task whose key holds PREFIX, then
prints that worker's address and ends; status 1 when none does within SECONDS.

    python3 watch.py ADDRESS PREFIX SECONDS

Run in a host of the cluster (tests/cluster/hosts.py), it tells the faults when to strike:
while the ranges are sorted (zumedo-sort-) or while the parts are merged and written
(zumedo-merge-)."""
import sys
import time

import distributed

# Seconds between two looks at the scheduler: well under the time a task takes.
POLL_SECONDS = 0.02


def main(address, prefix, seconds):
    deadline = time.monotonic() + seconds
    with distributed.Client(address, timeout=30) as client:
        print("watching", flush=True)
        while time.monotonic() < deadline:
            for worker, keys in sorted(client.processing().items()):
                if any(prefix in str(key) for key in keys):
                    print(worker, flush=True)
                    return 0
            time.sleep(POLL_SECONDS)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], float(sys.argv[3])))
