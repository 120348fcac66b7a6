# SPDX-License-Identifier: MIT
"""python3 -m zumedo.dask on hosts of their own (tests/cluster/hosts.py), through faults: a
worker killed while it sorts and another while it writes, a link cut for longer than Dask's
timeouts, workers that start late or join mid-run, the scheduler killed, every worker lost.

    python3 faults.py PROGRAM [--size=MB] [--repeat=N] [--rows=NAME,...] [--options=SET;...]
                      [--keep-going]

Each row runs with every option set (plain, -k, -v, -i, -e) on one generated input of MB
megabytes (default 40) in a folder DIR that an earlier run filled. A row that can finish must
give the program's output byte for byte (compared whole, and its line count and SHA-256
printed); one that cannot must end with status 1, a message that names the cause, DIR as it
was and nothing left beside it. Either way no part may be torn or doubled and no attempt's
file left. At the end the hosts must have left nothing behind: no namespace, process or
folder. Prints a table of the rows; status 0 when all pass, 1 when one fails, 77 (skipped)
where the hosts cannot be made, with the reason.
"""
import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hosts  # noqa: E402

SKIPPED = 77
# The folder of the input and the outputs: the pid in its name tells a later run whether it is
# left by a process killed with SIGKILL.
FOLDER_PREFIX = "zumedo-faults."
WORKERS = 3
OPTION_SETS = [[], ["-k"], ["-v"], ["-i"], ["-e"]]
# Each task sorts on two threads: three workers take six of the machine's processors.
THREADS = 2
# Ranges of 1 MiB: a few dozen tasks, so that a fault finds some of them still to run.
RANGE_SIZE = "1M"
# Seconds a link stays cut: past twice the worker's time to live, so that the scheduler
# removes it for its missing heartbeats (hosts.WORKER_TTL).
CUT_SECONDS = 10
# Seconds the workers start after the command, in the row of late workers.
LATE_SECONDS = 3
# Seconds the command waits without a worker before it fails.
NO_WORKERS_TIMEOUT = 5
# Seconds a run may take at most, fault and recovery included.
RUN_TIMEOUT = 300


def generated_input(path, megabytes, seed=41):
    """Lines of Esperanto words in UTF-8: words with letters beyond ASCII, the same word with
    numbers after it, repeated lines (for -k and -v), lines that differ in case only, blank
    lines, a CR at the end of some, and a byte-order mark at the start."""
    rng = random.Random(seed)
    syllables = ["a", "bo", "ĉe", "da", "ĝi", "ĥo", "ja", "ĵu", "ka", "le", "mo", "no", "pa",
                 "ro", "ŝi", "tu", "ŭa", "vi", "zo", "Ĉa", "Ŝo", "E", "kv", "str"]
    words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 5))).encode()
             for _ in range(20000)]
    pool = []
    for word in words:
        pool.append(word)
        pool.append(word + b" %d" % rng.randint(1, 500))
        pool.append(word.upper())
    pool += [b"", b"\r", b"sama linio\r"]
    target = megabytes * 1_000_000
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf")
        written = 0
        while written < target:
            block = b"\n".join(rng.choices(pool, k=50000)) + b"\n"
            f.write(block)
            written += len(block)


def program_output(program, folder, options, names):
    # (Without -e the program says on stderr that the input has UTF-8 letters.)
    result = subprocess.run([program, *options, *names], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True,
                            timeout=300)
    return result.stdout


def digest(data):
    lines = data.count(b"\n")
    return f"{lines} lines, sha256 {hashlib.sha256(data).hexdigest()[:16]}"


def earlier_output(out):
    """DIR as an earlier run left it: a part that the new run must replace and a file that no
    run touches."""
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    with open(os.path.join(out, "part-00000"), "wb") as f:
        f.write(b"earlier\n")
    with open(os.path.join(out, "notes"), "wb") as f:
        f.write(b"kept\n")


def folder_state(out):
    state = {}
    for name in sorted(os.listdir(out)):
        with open(os.path.join(out, name), "rb") as f:
            state[name] = f.read()
    return state


class Case:
    """One run of the command on the hosts, with its fault."""

    def __init__(self, net, folder, options, copies):
        self.net = net
        self.folder = folder
        self.options = options
        self.inputs = ["input.txt"] * copies
        self.out = os.path.join(folder, "out")
        self.command = None
        self.watcher = None
        self.struck_in_time = None
        # The scheduler's log before this run, and what it must say during the run.
        self.log_start = len(net.log("scheduler"))
        self.scheduler_says = []

    def struck(self):
        """Notes whether the run was still going when the fault struck."""
        self.struck_in_time = self.command.poll() is None

    def start_command(self):
        args = [self.net.python, "-m", "zumedo.dask", f"--scheduler={self.net.scheduler_address}",
                f"--threads={THREADS}", f"--range-size={RANGE_SIZE}",
                f"--no-workers-timeout={NO_WORKERS_TIMEOUT}", *self.options, *self.inputs,
                "--output=out"]
        self.command = subprocess.Popen(["ip", "netns", "exec", self.net.client.namespace, *args],
                                        cwd=self.folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=self.net.environment, start_new_session=True)
        self.net.track(self.net.client, self.command)

    def start_watcher(self, prefix):
        """A watcher of the tasks whose key holds `prefix`, connected before the run starts."""
        self.watcher = subprocess.Popen(
            ["ip", "netns", "exec", self.net.client.namespace, self.net.python,
             os.path.join(HERE, "watch.py"), self.net.scheduler_address, prefix,
             str(RUN_TIMEOUT)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=self.net.environment, start_new_session=True)
        self.net.track(self.net.client, self.watcher)
        line = self.watcher.stdout.readline()
        if line != b"watching\n":
            raise RuntimeError("the watcher did not start: " +
                               self.watcher.stderr.read().decode(errors="replace")[-2000:])

    def struck_worker(self, removed=False):
        """The host of the worker that the watcher saw run a task of its phase; `removed`: the
        scheduler must remove that worker during the run."""
        line = self.watcher.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError("the watcher saw no task of its phase (the run was over?)")
        if removed:
            self.scheduler_says.append(f"Remove worker <WorkerState '{line}'")
        address = line.rpartition(":")[0].removeprefix("tcp://")
        return next(host for host in self.net.workers if host.address == address)

    def finish(self):
        try:
            stdout, stderr = self.command.communicate(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            hosts._kill_group(self.command)
            stdout, stderr = self.command.communicate()
            return None, stderr.decode(errors="replace") + "\n(killed: no end after " \
                f"{RUN_TIMEOUT} s)"
        return self.command.returncode, stderr.decode(errors="replace")


# The rows: what each does to the hosts once the command runs, and whether the run can end
# with the whole output.
def kill_while_sorting(case):
    case.start_watcher("zumedo-sort-")
    case.start_command()
    host = case.struck_worker(removed=True)
    case.net.kill(host)
    case.struck()
    return f"killed {host.name}"


def kill_while_writing(case):
    case.start_watcher("zumedo-merge-")
    case.start_command()
    host = case.struck_worker(removed=True)
    case.net.kill(host)
    case.struck()
    return f"killed {host.name}"


def cut_link(case):
    case.start_watcher("zumedo-sort-")
    case.start_command()
    host = case.struck_worker(removed=True)
    case.scheduler_says.append("Worker failed to heartbeat")
    case.net.cut(host)
    case.struck()
    time.sleep(CUT_SECONDS)
    case.net.restore(host)
    return f"cut {host.name} for {CUT_SECONDS} s"


def late_workers(case):
    case.start_command()
    time.sleep(LATE_SECONDS)
    case.struck()
    case.net.start_workers(wait=False)
    return f"workers started {LATE_SECONDS} s after the command"


def join_mid_run(case):
    case.start_watcher("zumedo-sort-")
    case.start_command()
    case.struck_worker()
    case.net.start_workers(case.net.workers[-1:], wait=False)
    case.net.wait_for_workers(WORKERS)
    case.struck()
    return f"{case.net.workers[-1].name} joined while the ranges were sorted"


def kill_scheduler(case):
    case.start_watcher("zumedo-sort-")
    case.start_command()
    case.struck_worker()
    case.net.kill(case.net.scheduler)
    case.struck()
    return "killed the scheduler"


def kill_every_worker(case):
    case.start_watcher("zumedo-sort-")
    case.start_command()
    case.struck_worker()
    for host in case.net.workers:
        case.net.kill(host)
    case.struck()
    return "killed every worker"


# (name, the workers up before the command, the fault, None for a whole output or the words
# that the message of a failed run must hold, the copies of the input that the command is
# given as its files: three where the fault takes a second or more to strike, a worker's
# start)
ROWS = [
    ("worker killed while sorting", WORKERS, kill_while_sorting, None, 1),
    ("worker killed while writing parts", WORKERS, kill_while_writing, None, 1),
    ("link cut past the timeouts and restored", WORKERS, cut_link, None, 1),
    ("workers that start late", 0, late_workers, None, 1),
    ("a worker that joins mid-run", WORKERS - 1, join_mid_run, None, 3),
    ("scheduler killed", WORKERS, kill_scheduler, "the connection to the scheduler", 1),
    ("every worker lost", WORKERS, kill_every_worker, "every worker was lost", 1),
]


def check(case, expected, status, message, failure_words, before):
    """What is wrong with the run's outcome, or None."""
    if not case.struck_in_time:
        return "the run had ended before the fault struck"
    said = case.net.log("scheduler")[case.log_start:]
    for words in case.scheduler_says:
        if words not in said:
            return f"the scheduler's log has no {words!r}"
    left_beside = [name for name in os.listdir(case.folder) if name.startswith(".out.")]
    if left_beside:
        return f"left beside DIR: {left_beside}"
    if failure_words is None:
        if status != 0:
            return f"status {status}: {message.strip()[-1500:]}"
        state = folder_state(case.out)
        if state.get("notes") != b"kept\n":
            return "the file notes in DIR was not kept"
        names = [name for name in state if name != "notes"]
        if names != [f"part-{i:05d}" for i in range(len(names))]:
            return f"DIR holds {names}"
        got = b"".join(state[name] for name in names)
        if got != expected:
            return f"output {digest(got)}, the program's {digest(expected)}"
        return None
    if status != 1:
        return f"status {status}, not 1: {message.strip()[-1500:]}"
    if failure_words not in message:
        return f"no message with {failure_words!r}: {message.strip()[-1500:]}"
    if folder_state(case.out) != before:
        return f"DIR changed: {sorted(folder_state(case.out))}"
    return None


def run_row(net, folder, program_outputs, row, options):
    name, up, fault, failure_words, copies = row
    earlier_output(os.path.join(folder, "out"))
    before = folder_state(os.path.join(folder, "out"))
    case = Case(net, folder, options, copies)
    started = time.monotonic()
    try:
        net.start_scheduler()
        if up:
            net.start_workers(net.workers[:up])
        what = fault(case)
        status, message = case.finish()
    finally:
        for host in net.hosts:
            net.kill(host)
    seconds = time.monotonic() - started
    expected = program_outputs(options, copies)
    problem = check(case, expected, status, message, failure_words, before)
    if failure_words is None and problem is None:
        outcome = f"the program's output, {digest(expected)}"
    elif problem is None:
        outcome = f"status 1: {message.strip().splitlines()[-1]}"
    else:
        outcome = f"FAILED: {problem}"
    return problem is None, f"| {name} | {' '.join(options) or 'plain'} | {what} | {outcome} " \
        f"| {seconds:.1f} |"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--size", type=int, default=40, help="megabytes of input")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--rows", help="names of rows, comma-separated (default: all)")
    parser.add_argument("--options", help="option sets, ';'-separated (default: all)")
    parser.add_argument("--keep-going", action="store_true")
    args = parser.parse_args(argv)
    rows = ROWS if not args.rows else [row for row in ROWS if row[0] in args.rows.split(",")]
    option_sets = OPTION_SETS if args.options is None else \
        [entry.split() for entry in args.options.split(";")]
    if not rows:
        print(f"no row named {args.rows}", file=sys.stderr)
        return 2
    try:
        hosts.check_available()
        if subprocess.run([sys.executable, "-c", "import distributed, zumedo.dask"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            raise hosts.Unavailable(f"{sys.executable} cannot import distributed and zumedo.dask "
                                    "(Debian: python3-distributed; PYTHONPATH to the module)")
    except hosts.Unavailable as error:
        print(f"skipped: the hosts cannot be made here: {error}")
        return SKIPPED
    program = os.path.abspath(args.program)
    hosts.remove_stale_folders(FOLDER_PREFIX)
    folder = tempfile.mkdtemp(prefix=f"{FOLDER_PREFIX}{os.getpid()}.")
    failures = 0
    net = None
    try:
        generated_input(os.path.join(folder, "input.txt"), args.size)
        known = {}

        def program_outputs(options, copies):
            key = (" ".join(options), copies)
            if key not in known:
                known[key] = program_output(program, folder, options, ["input.txt"] * copies)
            return known[key]

        print(f"input: {os.path.getsize(os.path.join(folder, 'input.txt'))} bytes; "
              f"{WORKERS} worker hosts, a scheduler host and a client host", flush=True)
        print("| fault | options | what was done | outcome | seconds |\n|---|---|---|---|---|",
              flush=True)
        with hosts.Network(WORKERS) as net:
            for _ in range(args.repeat):
                for row in rows:
                    for options in option_sets:
                        passed, line = run_row(net, folder, program_outputs, row, options)
                        print(line, flush=True)
                        if not passed:
                            failures += 1
                            for host in net.hosts[:-1]:
                                tail = net.log(host.name)[-3000:]
                                print(f"--- {host.name}.log (end)\n{tail}", file=sys.stderr)
                            if not args.keep_going:
                                return 1
    except KeyboardInterrupt:
        print("interrupted: the hosts are removed", file=sys.stderr)
        failures += 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if net is not None:
            left = net.leftovers()
            if left or os.path.exists(folder):
                print(f"left behind: {left}", file=sys.stderr)
                failures += 1
            else:
                print("nothing left behind: no namespace, process or folder of the hosts")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
