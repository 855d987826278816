"""Many sessions at once: holds N sessions logged in on tarvix32 and on vsftpd in the same run,
measures the NOOP latency over all of them (p50, p99) and the memory per session: the server's
resident memory growth divided by N for tarvix32 (one process), the sum of the proportional set
sizes of vsftpd's per-session processes divided by N for vsftpd. Prints the ratios.

    python3 bench/connections.py [--program build/tarvix32] [--counts 300,1000] [--rounds 3] [--log]

Run by hand; the servers use free loopback ports and temporary folders only.
"""

import argparse
import os
import random
import resource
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=default_program())
    parser.add_argument("--counts", default="300,1000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--log", action="store_true",
                        help="keep the default screen log (a line per connection and login)")
    options = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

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
