"""Many sessions at once: holds N sessions logged in on tarvix32 and on vsftpd in the same run,
measures the NOOP latency over all of them (p50, p99) and the memory per session: the server's
resident memory growth divided by N for tarvix32 (one process), the sum of the proportional set
sizes of vsftpd's per-session processes divided by N for vsftpd. Prints the ratios.

With --burst N, N clients instead connect at the same moment: each reads the greeting, sends USER
and PASS as soon as it may, and the time until all are logged in is measured (a client not logged
in within --deadline seconds counts as failed); right after, all send NOOP at once, then each once
more one after another, and the latencies of both are measured.

    python3 bench/connections.py [--program build/tarvix32] [--counts 300,1000] [--rounds 3] [--log]
    python3 bench/connections.py --burst 1000 [--deadline 30]

Run by hand; the servers use free loopback ports and temporary folders only.
"""

import argparse
import os
import random
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from bench_peers import VsftpdServer, default_program, free_port, wait_for_greeting


class TarvixMany:
    """tarvix32 without user limits, the user "bench" with any password, nothing logged."""

    def __init__(self, program, logging):
        self.folder = tempfile.mkdtemp(prefix="tarvix-connections-")
        drive = os.path.join(self.folder, "drive")
        os.makedirs(drive)
        os.makedirs(os.path.join(self.folder, "dosdevices"))
        os.symlink(drive, os.path.join(self.folder, "dosdevices", "c:"))
        self.port = free_port()
        quiet = [] if logging else ["LogSystemMes=NO", "LogSecurityMes=NO", "LogIPNames=NO"]
        lines = (["[GLOBAL]", "Version=2.1.0.3", "PortNr=%d" % self.port, "MaxNrUsers=-1",
                  "MaxNrAnonymous=-1", "Logging=NO"] + quiet +
                 ["[USER=bench]", "Password=", "HomeDir=c:\\", "Access1=c:\\,RL"])
        with open(os.path.join(self.folder, "TARVIX.INI"), "w") as ini:
            ini.write("\r\n".join(lines) + "\r\n")
        environment = dict(os.environ, TARVIX=self.folder, QT_QPA_PLATFORM="offscreen")
        self.log = open(os.path.join(self.folder, "screen.log"), "wb")
        self.process = subprocess.Popen([os.path.abspath(program), "-u", "-h"], env=environment,
                                        cwd=self.folder, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        wait_for_greeting(self.port, self.process)
        self.user, self.password = "bench", "x"

    def memory_kb(self):
        return status_kb(self.process.pid, "VmRSS")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def pss_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class Control:
    """One control connection read line by line."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.buffer = b""

    def reply(self):
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                if len(line) >= 4 and line[:3].isdigit() and line[3:4] == b" ":
                    return line.decode("latin-1").rstrip("\r")
            data = self.socket.recv(4096)
            if not data:
                raise ConnectionError("connection closed")
            self.buffer += data

    def command(self, text):
        self.socket.sendall(text.encode() + b"\r\n")
        return self.reply()


def log_in(port, user, password):
    control = Control(port)
    greeting = control.reply()
    if not greeting.startswith("220"):
        raise RuntimeError("greeting: " + greeting)
    control.command("USER " + user)
    answer = control.command("PASS " + password)
    if not answer.startswith("230"):
        raise RuntimeError("login: " + answer)
    return control


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def measure(name, server, count, rounds, memory_before, memory_after):
    before = memory_before()
    sessions = []
    started = time.monotonic()
    for _ in range(count):
        sessions.append(log_in(server.port, server.user, server.password))
    login_seconds = time.monotonic() - started
    time.sleep(0.5)
    per_session = (memory_after() - before) / count
    latencies = []
    for _ in range(rounds):
        random.shuffle(sessions)
        for control in sessions:
            start = time.perf_counter()
            answer = control.command("NOOP")
            latencies.append((time.perf_counter() - start) * 1000)
            if not answer.startswith("200"):
                raise RuntimeError("NOOP: " + answer)
    for control in sessions:
        control.socket.close()
    result = dict(name=name, count=len(sessions), p50=percentile(latencies, 0.5),
                  p99=percentile(latencies, 0.99), kb=per_session, login=login_seconds)
    print("%-8s N=%5d logged in %5d in %5.2fs  NOOP p50 %6.2f ms  p99 %6.2f ms  %7.1f KB/session"
          % (name, count, result["count"], login_seconds, result["p50"], result["p99"], per_session))
    return result


class BurstClient:
    """One control connection of a burst, driven by the selector: greeting, USER, PASS, NOOP."""

    def __init__(self, port, user, password):
        self.socket = socket.socket()
        self.socket.setblocking(False)
        self.socket.connect_ex(("127.0.0.1", port))
        self.buffer = b""
        self.lines = ["USER " + user, "PASS " + password]
        self.logged_in = None  # seconds after the start
        self.sent_at = None
        self.failed = None

    def replies(self):
        """The final lines of the replies that are complete in what has arrived."""
        try:
            data = self.socket.recv(65536)
        except BlockingIOError:
            return []
        except OSError as error:
            self.failed = str(error)
            return []
        if not data:
            self.failed = "closed"
            return []
        self.buffer += data
        finals = []
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            if len(line) >= 4 and line[:3].isdigit() and line[3:4] == b" ":
                finals.append(line.decode("latin-1").rstrip("\r"))
        return finals

    def send(self, line):
        self.sent_at = time.perf_counter()
        self.socket.send(line.encode() + b"\r\n")


def drive(clients, done, on_reply, deadline):
    """Runs the selector over the clients until done() or the deadline (monotonic seconds)."""
    selector = selectors.DefaultSelector()
    for client in clients:
        selector.register(client.socket, selectors.EVENT_READ, client)
    try:
        while not done() and time.monotonic() < deadline:
            for key, _ in selector.select(timeout=0.2):
                client = key.data
                for reply in client.replies():
                    on_reply(client, reply)
                if client.failed:
                    selector.unregister(client.socket)
    finally:
        selector.close()


def burst(name, server, count, deadline_seconds):
    started = time.monotonic()
    clients = [BurstClient(server.port, server.user, server.password) for _ in range(count)]
    logged = []

    def login_step(client, reply):
        if client.logged_in is not None:
            return
        if reply.startswith("230"):
            client.logged_in = time.monotonic() - started
            logged.append(client)
        elif reply[:3] in ("220", "331") and client.lines:
            client.send(client.lines.pop(0))
        else:
            client.failed = reply

    drive(clients, lambda: len(logged) + sum(1 for c in clients if c.failed) >= count,
          login_step, started + deadline_seconds)
    login_seconds = max(c.logged_in for c in logged) if logged else float("nan")

    def measure_noop(together):
        latencies = []

        def noop_reply(client, reply):
            if reply.startswith("200"):
                latencies.append((time.perf_counter() - client.sent_at) * 1000)
            else:
                client.failed = reply

        if together:
            for client in logged:
                client.send("NOOP")
            drive(logged, lambda: len(latencies) >= len(logged), noop_reply,
                  time.monotonic() + deadline_seconds)
        else:
            for client in logged:
                before = len(latencies)
                client.send("NOOP")
                drive([client], lambda: len(latencies) > before, noop_reply,
                      time.monotonic() + 5)
        return latencies

    together = measure_noop(True)
    one_by_one = measure_noop(False)
    for client in clients:
        client.socket.close()
    failures = [c.failed for c in clients if c.failed]
    result = dict(logged=len(logged), seconds=login_seconds,
                  p50=percentile(together, 0.5) if together else float("nan"),
                  p99=percentile(together, 0.99) if together else float("nan"),
                  single99=percentile(one_by_one, 0.99) if one_by_one else float("nan"))
    print("%-8s burst N=%d: logged in %4d in %6.2f s; NOOP all at once p50 %7.2f ms p99 %7.2f ms;"
          " one by one p99 %6.2f ms%s"
          % (name, count, result["logged"], login_seconds, result["p50"], result["p99"],
             result["single99"], "; failures: %d (%s)" % (len(failures), failures[0])
             if failures else ""))
    sys.stdout.flush()
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=default_program())
    parser.add_argument("--counts", default="300,1000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--log", action="store_true",
                        help="keep the default screen log (a line per connection and login)")
    parser.add_argument("--burst", type=int, default=0,
                        help="clients connecting at the same moment (instead of --counts)")
    parser.add_argument("--deadline", type=float, default=30.0,
                        help="seconds a burst's clients get to log in")
    options = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    if options.burst:
        tarvix = TarvixMany(options.program, options.log)
        try:
            ours = burst("tarvix", tarvix, options.burst, options.deadline)
        finally:
            tarvix.stop()
        vsftpd = VsftpdServer()
        vsftpd.user, vsftpd.password = "anonymous", "bench@example.org"
        try:
            theirs = burst("vsftpd", vsftpd, options.burst, options.deadline)
        finally:
            vsftpd.stop()
        print("burst N=%d ratios tarvix/vsftpd: logged in %.2f, seconds %.2f, NOOP p99 %.2f"
              % (options.burst, ours["logged"] / max(theirs["logged"], 1),
                 ours["seconds"] / theirs["seconds"], ours["p99"] / theirs["p99"]))
        return

    for count in [int(text) for text in options.counts.split(",")]:
        tarvix = TarvixMany(options.program, options.log)
        try:
            ours = measure("tarvix", tarvix, count, options.rounds, tarvix.memory_kb,
                           tarvix.memory_kb)
        finally:
            tarvix.stop()
        vsftpd = VsftpdServer()
        vsftpd.user, vsftpd.password = "anonymous", "bench@example.org"
        sessions_pss = lambda: sum(pss_kb(pid) for pid in descendants(vsftpd.process.pid))
        try:
            theirs = measure("vsftpd", vsftpd, count, options.rounds, lambda: 0, sessions_pss)
        finally:
            vsftpd.stop()
        print("N=%d ratios tarvix/vsftpd: NOOP p50 %.2f, p99 %.2f, memory per session %.2f"
              % (count, ours["p50"] / theirs["p50"], ours["p99"] / theirs["p99"],
                 ours["kb"] / theirs["kb"] if theirs["kb"] else float("nan")))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
