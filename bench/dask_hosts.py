# SPDX-License-Identifier: MIT
"""Times python3 -m zumedo.dask with its workers on hosts of their own (network namespaces on
a bridge, tests/cluster/hosts.py) against the same command with a local cluster and the
program on one machine, on one input file, and prints a Markdown table of time and peak
memory.

    python3 bench/dask_hosts.py PROGRAM INPUT [--hosts="1 2 4"] [--local=4] [--runs=N]
                                [--options=-e]

Rows: the program (PROGRAM OPTIONS INPUT > a file), the command with a local cluster of
--local workers (--workers), and the command from a client host to a scheduler host with 1, 2
and 4 worker hosts, one worker process of one Dask thread on each, the scheduler's dashboard
off. A task sorts on the machine's processors over the workers (--threads), in every row of the
command: the hosts are namespaces of one machine and share its processors. Each run's output is
checked against the program's (line count and SHA-256 of the parts, in order). Time is the
wall time of the whole command, the median of --runs; peak memory is the largest resident set
of the program, of the command's process, and of any worker process (VmHWM), in MB.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "cluster"))
import hosts  # noqa: E402


def digest_of(paths):
    """The line count and SHA-256 of the files one after the other."""
    sha = hashlib.sha256()
    lines = 0
    for path in paths:
        with open(path, "rb") as f:
            while True:
                block = f.read(1 << 24)
                if not block:
                    break
                sha.update(block)
                lines += block.count(b"\n")
    return lines, sha.hexdigest()


def parts_of(folder):
    names = sorted(name for name in os.listdir(folder) if name.startswith("part-"))
    return [os.path.join(folder, name) for name in names]


def peak_kb(pids):
    """The largest VmHWM of the processes, in KB (0 for those that are gone)."""
    peak = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
    return peak


def timed(args, cwd, env=None):
    """Runs `args`; its wall time and its peak resident set in KB (GNU time)."""
    with tempfile.NamedTemporaryFile() as peak:
        started = time.monotonic()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *args], cwd=cwd, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        seconds = time.monotonic() - started
        return seconds, int(open(peak.name).read().split()[-1])


def on_hosts(net, count, command, cwd, out):
    """Runs the command from the client host with `count` worker hosts up; its time, its
    peak and the largest peak of a worker."""
    net.start_scheduler()
    net.start_workers(net.workers[:count])
    shutil.rmtree(out, ignore_errors=True)
    try:
        seconds, own = timed(["ip", "netns", "exec", net.client.namespace, *command], cwd,
                             net.environment)
        workers = peak_kb(pid for host in net.workers[:count] for pid in hosts.pids_in(
            host.namespace))
    finally:
        for host in net.hosts:
            net.kill(host)
    return seconds, own, workers


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("input")
    parser.add_argument("--hosts", default="1 2 4")
    parser.add_argument("--local", type=int, default=4)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--options", default="-e")
    args = parser.parse_args(argv)
    try:
        hosts.check_available()
    except hosts.Unavailable as error:
        print(f"dask_hosts.py: the hosts cannot be made here: {error}", file=sys.stderr)
        return 1
    program = os.path.abspath(args.program)
    folder, name = os.path.split(os.path.abspath(args.input))
    options = args.options.split()
    counts = [int(n) for n in args.hosts.split()]
    processors = len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="zumedo-dask-hosts.", dir=folder)
    out = os.path.join(work, "out")
    rows = []
    try:
        expected_file = os.path.join(work, "expected")
        say(f"the program on {name}")
        times, peaks = [], []
        for _ in range(args.runs):
            with open(expected_file, "wb") as f:
                started = time.monotonic()
                with tempfile.NamedTemporaryFile() as peak:
                    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, program,
                                    *options, name], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=f, check=True)
                    peaks.append(int(open(peak.name).read().split()[-1]))
                times.append(time.monotonic() - started)
        expected = digest_of([expected_file])
        os.remove(expected_file)
        program_time = statistics.median(times)
        rows.append((f"zumedo {' '.join(options)}", "one machine", program_time, max(peaks),
                     None))

        def check(what):
            got = digest_of(parts_of(out))
            if got != expected:
                raise SystemExit(f"dask_hosts.py: {what}: {got[0]} lines, sha256 {got[1]}; "
                                 f"the program's {expected[0]} lines, sha256 {expected[1]}")

        command = [sys.executable, "-m", "zumedo.dask"]
        threads = max(1, processors // args.local)
        say(f"the command with a local cluster of {args.local} workers")
        times, peaks = [], []
        for _ in range(args.runs):
            shutil.rmtree(out, ignore_errors=True)
            seconds, peak = timed([*command, f"--workers={args.local}", f"--threads={threads}",
                                   *options, name, f"--output={out}"], folder)
            check("the local cluster")
            times.append(seconds)
            peaks.append(peak)
        local_time = statistics.median(times)
        rows.append((f"python3 -m zumedo.dask {' '.join(options)}",
                     f"local cluster, {args.local} workers, {threads} threads a task",
                     local_time, max(peaks), None))

        # Dask's own timeouts; no memory limit, under which a worker's runs would be spilled
        # to its disk or the worker restarted.
        with hosts.Network(max(counts), short_timeouts=False,
                           worker_args=["--memory-limit", "0"]) as net:
            for count in counts:
                threads = max(1, processors // count)
                say(f"the command on {count} worker hosts")
                times, peaks, worker_peaks = [], [], []
                for _ in range(args.runs):
                    seconds, own, workers = on_hosts(
                        net, count, [*command, f"--scheduler={net.scheduler_address}",
                                     f"--threads={threads}", *options, name, f"--output={out}"],
                        folder, out)
                    check(f"{count} worker hosts")
                    times.append(seconds)
                    peaks.append(own)
                    worker_peaks.append(workers)
                rows.append((f"python3 -m zumedo.dask --scheduler {' '.join(options)}",
                             f"{count} worker host{'s' if count > 1 else ''}, {threads} threads "
                             "a task", statistics.median(times), max(peaks), max(worker_peaks)))
            left = net
        if left.leftovers():
            raise SystemExit(f"dask_hosts.py: left behind: {left.leftovers()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    size = os.path.getsize(os.path.join(folder, name))
    print(f"{name}: {size / 1e9:.2f} GB, {expected[0]} lines; {processors} processors; "
          f"median of {args.runs}")
    print("| command | where | seconds | × zumedo | × local cluster | peak MB, command "
          "| peak MB, a worker |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for what, where, seconds, peak, worker in rows:
        print(f"| {what} | {where} | {seconds:.1f} | {seconds / program_time:.2f} | "
              f"{seconds / local_time:.2f} | {peak // 1024} | "
              f"{'' if worker is None else worker // 1024} |")
    return 0


def say(text):
    print(f"== {text}", file=sys.stderr, flush=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
