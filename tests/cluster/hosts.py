# SPDX-License-Identifier: MIT
"""Hosts on one machine for zumedo.dask: each host a network namespace with an interface on a
common bridge, a Dask scheduler in one, workers in others, and the command run from another.

    with hosts.Network(workers=3) as net:        # namespaces, links, addresses
        net.start_scheduler(); net.start_workers()
        net.in_host(net.client, [sys.executable, "-m", "zumedo.dask",
                                 "--scheduler=" + net.scheduler_address, "in.txt", "--output=out"])
        net.kill(net.workers[0]); net.cut(net.workers[1]); net.restore(net.workers[1])

The bridge lives in a namespace of its own (the switch) and every link is a veth pair made
there, with its other end moved into its host: the machine's own namespace gets no link, no
route and no rule, and the addresses (10.188.0.0/24) are seen by these namespaces only. A cut
link is an nftables table in the host's namespace that drops everything but loopback.
Everything is made by the Network and removed when it closes, on success, failure, SIGINT or
SIGTERM: every process in its namespaces is killed, the namespaces are deleted (which deletes
their links), and its temporary folder is removed. A Network left by a process killed with
SIGKILL is removed by the next one (its namespaces and folder carry the pid that made them).

All hosts see the same file system, as an NFS mount would show it.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PREFIX = "zumedo-c"
FOLDER_PREFIX = "zumedo-cluster."
SUBNET = "10.188.0"
SCHEDULER_PORT = 8786
# Dask's timeouts in every process of a Network, so that a cut link or a lost host is noticed
# in seconds rather than minutes: a worker that sends no heartbeat for WORKER_TTL is removed
# (the scheduler looks every WORKER_TTL: within twice that, before TCP_TIMEOUT), a connection
# that cannot be made in CONNECT_TIMEOUT fails, and one that sees no answer for TCP_TIMEOUT is
# closed (distributed takes 11 s at least: its keep-alive sends 10 probes).
WORKER_TTL = "4s"
CONNECT_TIMEOUT = "5s"
TCP_TIMEOUT = "12s"


class Unavailable(Exception):
    """The machine cannot make the hosts (not root, no ip or nft, no namespaces)."""


def run(*args, check=True):
    return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=check, timeout=60)


def namespaces():
    listed = run("ip", "netns", "list", check=False).stdout.decode()
    return [line.split()[0] for line in listed.splitlines() if line.strip()]


def our_namespaces(pid=None):
    """The namespaces of the Network of process `pid` (None: of any process)."""
    pattern = re.compile(re.escape(PREFIX) + (str(pid) if pid else r"(\d+)") + r"-")
    return [name for name in namespaces() if pattern.match(name)]


def check_available():
    if os.geteuid() != 0:
        raise Unavailable("network namespaces need root (ip netns add)")
    for tool, package in (("ip", "iproute2"), ("nft", "nftables")):
        if not shutil.which(tool):
            raise Unavailable(f"no {tool} (Debian: {package})")
    probe = f"{PREFIX}{os.getpid()}-probe"
    made = run("ip", "netns", "add", probe, check=False)
    if made.returncode != 0:
        raise Unavailable("ip netns add fails here: " + made.stderr.decode().strip())
    try:
        nft = run("ip", "netns", "exec", probe, "nft", "list", "ruleset", check=False)
        if nft.returncode != 0:
            raise Unavailable("nft fails in a namespace: " + nft.stderr.decode().strip())
    finally:
        run("ip", "netns", "del", probe, check=False)


def alive(pid):
    """Whether process `pid` runs (a zombie, killed and not yet reaped, does not)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except OSError:
        return False


def remove_stale():
    """Removes the namespaces and folders of Networks whose process is gone."""
    for name in our_namespaces():
        pid = int(re.match(re.escape(PREFIX) + r"(\d+)-", name).group(1))
        if not alive(pid):
            kill_namespace(name)
    remove_stale_folders(FOLDER_PREFIX)


def remove_stale_folders(prefix):
    """Removes the temporary folders named `prefix` PID "." ... whose process is gone."""
    pattern = re.compile(re.escape(prefix) + r"(\d+)\.")
    for name in os.listdir(tempfile.gettempdir()):
        found = pattern.match(name)
        if found and not alive(int(found.group(1))):
            shutil.rmtree(os.path.join(tempfile.gettempdir(), name), ignore_errors=True)


def pids_in(namespace):
    listed = run("ip", "netns", "pids", namespace, check=False).stdout.decode()
    return [int(pid) for pid in listed.split()]


def kill_namespace(namespace):
    for _ in range(50):
        pids = pids_in(namespace)
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    run("ip", "netns", "del", namespace, check=False)


class Host:
    """A namespace, its address and the processes started in it."""

    def __init__(self, name, namespace, address):
        self.name = name
        self.namespace = namespace
        self.address = address
        self.processes = []

    def __repr__(self):
        return f"{self.name} ({self.address})"


def _raise_interrupt(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


class Network:
    def __init__(self, workers, python=sys.executable, environment=None, short_timeouts=True,
                 worker_args=()):
        """`workers` hosts for workers; `short_timeouts`: Dask's timeouts as above, else its
        own; `worker_args`: more arguments of each dask worker."""
        self.pid = os.getpid()
        self.python = python
        self.count = workers
        self.worker_args = list(worker_args)
        self.environment = dict(os.environ, **(environment or {}))
        self.environment["PYTHONDONTWRITEBYTECODE"] = "1"
        # Every task that is ready goes to a worker at once, as the README says to start a
        # scheduler: with queuing, distributed 2022.12 was seen to leave queued tasks unsent
        # after a worker was lost.
        self.environment["DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION"] = "inf"
        if short_timeouts:
            self.environment.update({
                "DASK_DISTRIBUTED__SCHEDULER__WORKER_TTL": WORKER_TTL,
                "DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT": CONNECT_TIMEOUT,
                "DASK_DISTRIBUTED__COMM__TIMEOUTS__TCP": TCP_TIMEOUT})
        self.folder = None
        self.hosts = []
        self.switch = None
        self.saved_handlers = {}
        self.started = []

    # --- the network

    def __enter__(self):
        for signum in (signal.SIGINT, signal.SIGTERM):
            self.saved_handlers[signum] = signal.signal(signum, _raise_interrupt)
        try:
            self.make()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def make(self):
        remove_stale()
        self.folder = tempfile.mkdtemp(prefix=f"{FOLDER_PREFIX}{self.pid}.")
        base = f"{PREFIX}{self.pid}-"
        self.switch = base + "switch"
        run("ip", "netns", "add", self.switch)
        run("ip", "-n", self.switch, "link", "add", "br0", "type", "bridge")
        run("ip", "-n", self.switch, "link", "set", "br0", "up")
        names = ["scheduler"] + [f"worker{i}" for i in range(1, self.count + 1)] + ["client"]
        for number, name in enumerate(names, 1):
            host = Host(name, base + name, f"{SUBNET}.{number}")
            run("ip", "netns", "add", host.namespace)
            self.hosts.append(host)
            port = f"port{number}"
            run("ip", "-n", self.switch, "link", "add", port, "type", "veth", "peer", "name",
                "eth0", "netns", host.namespace)
            run("ip", "-n", self.switch, "link", "set", port, "master", "br0", "up")
            run("ip", "-n", host.namespace, "addr", "add", host.address + "/24", "dev", "eth0")
            run("ip", "-n", host.namespace, "link", "set", "eth0", "up")
            run("ip", "-n", host.namespace, "link", "set", "lo", "up")
        self.scheduler = self.hosts[0]
        self.workers = self.hosts[1:-1]
        self.client = self.hosts[-1]

    def close(self):
        """Kills every process of the hosts, deletes the namespaces and the folder."""
        for host in self.hosts:
            for process in host.processes:
                _kill_group(process)
        for name in our_namespaces(self.pid):
            kill_namespace(name)
        for process in self.started:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self.hosts = []
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        for signum, handler in self.saved_handlers.items():
            signal.signal(signum, handler)
        self.saved_handlers = {}

    def leftovers(self):
        """What is left of this Network after close: namespaces, processes, the folder."""
        left = [f"namespace {name}" for name in our_namespaces(self.pid)]
        left += [f"process {process.pid}" for process in self.started if process.poll() is None]
        if self.folder and os.path.exists(self.folder):
            left.append(f"folder {self.folder}")
        return left

    # --- processes

    @property
    def scheduler_address(self):
        return f"tcp://{self.scheduler.address}:{SCHEDULER_PORT}"

    def start(self, host, args, log_name):
        """Starts `args` in the namespace of `host`, in a process group of its own, its output
        into a log file of the Network's folder."""
        log = open(os.path.join(self.folder, log_name), "ab")
        try:
            process = subprocess.Popen(["ip", "netns", "exec", host.namespace, *args],
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                       env=self.environment, start_new_session=True)
        finally:
            log.close()
        self.track(host, process)
        return process

    def track(self, host, process):
        """Counts `process`, started in `host`, among those that close kills."""
        host.processes.append(process)
        self.started.append(process)

    def start_scheduler(self):
        self.start(self.scheduler, [self.python, "-m", "distributed.cli.dask_scheduler",
                                    "--host", self.scheduler.address, "--port",
                                    str(SCHEDULER_PORT), "--no-dashboard",
                                    # its HTTP server (health, metrics) on its own address
                                    "--dashboard-address", f"{self.scheduler.address}:8787"],
                   "scheduler.log")
        self.wait_for_port(self.scheduler, SCHEDULER_PORT)

    def start_worker(self, host):
        directory = os.path.join(self.folder, host.name)
        os.makedirs(directory, exist_ok=True)
        self.start(host, [self.python, "-m", "distributed.cli.dask_worker",
                          self.scheduler_address, "--host", host.address, "--nthreads", "1",
                          "--nworkers", "1", "--no-dashboard", "--local-directory", directory,
                          "--name", host.name, *self.worker_args], host.name + ".log")

    def start_workers(self, hosts=None, wait=True):
        hosts = self.workers if hosts is None else hosts
        for host in hosts:
            self.start_worker(host)
        if wait:
            self.wait_for_workers(len(hosts))

    def in_host(self, host, args, timeout=600, **kwargs):
        """Runs `args` in the namespace of `host` to its end."""
        return subprocess.run(["ip", "netns", "exec", host.namespace, *args],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.environment, timeout=timeout,
                              **kwargs)

    def wait_for_port(self, host, port, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            listening = self.in_host(host, ["ss", "-Hltn", f"sport = :{port}"]).stdout
            if listening.strip():
                return
            time.sleep(0.1)
        raise RuntimeError(f"nothing listens on {host}:{port} after {timeout} s")

    def wait_for_workers(self, count, timeout=60):
        script = ("import sys, distributed\n"
                  "with distributed.Client(sys.argv[1], timeout=30) as c:\n"
                  "    c.wait_for_workers(int(sys.argv[2]), timeout=float(sys.argv[3]))\n")
        result = self.in_host(self.client, [self.python, "-c", script, self.scheduler_address,
                                            str(count), str(timeout)], timeout=timeout + 30)
        if result.returncode != 0:
            raise RuntimeError(f"fewer than {count} workers after {timeout} s: " +
                               result.stderr.decode(errors="replace")[-2000:])

    def kill(self, host):
        """Kills every process of `host` with SIGKILL, as when the machine goes down."""
        for process in host.processes:
            _kill_group(process)
        for pid in pids_in(host.namespace):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for process in host.processes:
            process.wait(timeout=10)
        host.processes = []

    def cut(self, host):
        """Drops every packet of the host's link, both ways (loopback still works)."""
        rules = ("table inet cut {\n"
                 " chain in { type filter hook input priority 0; policy drop; iif lo accept; }\n"
                 " chain out { type filter hook output priority 0; policy drop; oif lo accept; }\n"
                 "}\n")
        subprocess.run(["ip", "netns", "exec", host.namespace, "nft", "-f", "-"],
                       input=rules.encode(), check=True, timeout=30, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)

    def restore(self, host):
        run("ip", "netns", "exec", host.namespace, "nft", "delete", "table", "inet", "cut")

    def log(self, host_name):
        try:
            with open(os.path.join(self.folder, host_name + ".log"), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""


def _kill_group(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
