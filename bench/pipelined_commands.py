"""A flood of pipelined commands: one client sends N HELP lines at once and reads the replies as
fast as it can, while a second client (a process of its own) sends one NOOP after another.
Prints the time for all N
replies, the time per command, the second client's worst and 99th-percentile NOOP round trips
meanwhile, for
tarvix32 and vsftpd in the same run, and the ratios (twice the flood should take about twice
the time; the other client should never wait long).

    python3 bench/pipelined_commands.py [--program build/tarvix32] [--counts 10000,20000] [--rounds 3]

Run by hand; the servers use free loopback ports and temporary folders only.
"""

import argparse
import multiprocessing
import socket
import sys
import threading
import time

from bench_peers import TarvixServer, VsftpdServer, default_program


def login(port, user, password):
    control = socket.create_connection(("127.0.0.1", port), timeout=60)
    control.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = control.makefile("rb")

    def reply():
        line = reader.readline()
        while line[3:4] == b"-" or not line[:3].isdigit():
            line = reader.readline()
        return line

    reply()
    control.sendall(b"USER %s\r\n" % user.encode())
    if reply().startswith(b"331"):
        control.sendall(b"PASS %s\r\n" % password.encode())
        if not reply().startswith(b"230"):
            raise RuntimeError("login refused")
    return control, reader, reply


def ping(port, user, password, started, stop, results):
    """The second client, in a process of its own so that the flood's reader never delays it:
    one NOOP after another until told to stop; puts the round trips (seconds)."""
    other, _, other_reply = login(port, user, password)
    started.set()
    times = []
    while not stop.is_set():
        start = time.perf_counter()
        other.sendall(b"NOOP\r\n")
        other_reply()
        times.append(time.perf_counter() - start)
    other.close()
    results.put(times)


def flood(port, user, password, count):
    """Seconds until the last of `count` HELP replies has arrived; the other client's worst and
    99th-percentile NOOP seconds meanwhile."""
    control, reader, _ = login(port, user, password)
    started, stop, results = multiprocessing.Event(), multiprocessing.Event(), multiprocessing.Queue()
    pinger = multiprocessing.Process(target=ping,
                                     args=(port, user, password, started, stop, results))
    pinger.start()
    started.wait(30)
    lines = b"HELP\r\n" * count
    start = time.perf_counter()
    sender = threading.Thread(target=control.sendall, args=(lines,))
    sender.start()
    ends = 0
    while ends < count:
        line = reader.readline()
        if not line:
            raise RuntimeError("connection closed after %d replies" % ends)
        if line.startswith(b"214 "):
            ends += 1
    seconds = time.perf_counter() - start
    stop.set()
    times = sorted(results.get(timeout=60))
    pinger.join()
    sender.join()
    control.close()
    return seconds, times[-1], times[int(len(times) * 0.99)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=default_program())
    parser.add_argument("--counts", default="10000,20000")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    counts = [int(n) for n in arguments.counts.split(",")]

    servers = [("tarvix32", lambda: TarvixServer(arguments.program), "bench", "x")]
    servers.append(("vsftpd", VsftpdServer, "anonymous", "x"))
    results = {}
    for name, make, user, password in servers:
        try:
            server = make()
        except RuntimeError as error:
            print("%-8s skipped: %s" % (name, error))
            continue
        try:
            for count in counts:
                runs = [flood(server.port, user, password, count) for _ in range(arguments.rounds)]
                best = min(seconds for seconds, _, _ in runs)
                worst_noop = max(noop for _, noop, _ in runs)
                p99_noop = max(p99 for _, _, p99 in runs)
                results[(name, count)] = (best, worst_noop)
                print("%-8s %6d HELP: %7.3f s for all replies (%5.1f us each), "
                      "other client's NOOP worst %6.1f ms, p99 %5.1f ms" %
                      (name, count, best, best / count * 1e6, worst_noop * 1e3, p99_noop * 1e3))
        finally:
            server.stop()
    for name in ("tarvix32", "vsftpd"):
        if (name, counts[0]) in results and (name, counts[-1]) in results:
            print("%-8s time for %d / time for %d: %.2f (%.2f would be linear)" %
                  (name, counts[-1], counts[0], results[(name, counts[-1])][0] /
                   results[(name, counts[0])][0], counts[-1] / counts[0]))
    for count in counts:
        if ("tarvix32", count) in results and ("vsftpd", count) in results:
            print("tarvix32 / vsftpd at %6d: time %.2f, worst NOOP %.2f" %
                  (count, results[("tarvix32", count)][0] / results[("vsftpd", count)][0],
                   results[("tarvix32", count)][1] / max(results[("vsftpd", count)][1], 1e-6)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
