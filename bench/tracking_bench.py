"""The user-tracking window's cost to the server: the same program (build/bench/bench_tracking_host)
with File > User Info... closed and open (tracking the first session that arrives), each in one
run: 32 parallel downloads (aggregate rate; the aim is open >= 0.8 of closed) and 1000 sessions
logged in at once (NOOP p50/p99 over all of them; the aim is p99 under 50 ms with it open).
Prints each figure and the ratio open/closed.

    python3 bench/tracking_bench.py [--host build/bench/bench_tracking_host] [--size-mb 128]
                                    [--sessions 1000] [--rounds 3]

Run by hand; the servers use free loopback ports and temporary folders only.
"""

import argparse
import os
import resource
import sys

import bench_peers
import connections
import transfer_bench

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def downloads(host, window, size, count):
    server = bench_peers.TarvixServer(host, arguments=["--user-info"] if window else [])
    try:
        bench_peers.make_file(os.path.join(server.drive, "parallel.bin"), size)
        return transfer_bench.parallel_downloads(server, "parallel.bin", count, size)
    finally:
        server.stop()


def sessions(host, window, count, rounds):
    server = bench_peers.TarvixServer(host, arguments=["--user-info"] if window else [])
    server.user, server.password = "bench", "x"
    memory = lambda: connections.status_kb(server.process.pid, "VmRSS")
    try:
        return connections.measure("open" if window else "closed", server, count, rounds, memory,
                                   memory)
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=os.path.join(REPOSITORY, "build", "bench",
                                                       "bench_tracking_host"))
    parser.add_argument("--size-mb", type=int, default=128)
    parser.add_argument("--downloads", type=int, default=32)
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    size = options.size_mb << 20

    closed = downloads(options.host, False, size, options.downloads)
    opened = downloads(options.host, True, size, options.downloads)
    print("%d parallel downloads of %d MB: window closed %s, open %s; open/closed %.2f"
          % (options.downloads, options.size_mb, bench_peers.rate_text(closed),
             bench_peers.rate_text(opened), opened / closed))
    sys.stdout.flush()

    closed = sessions(options.host, False, options.sessions, options.rounds)
    opened = sessions(options.host, True, options.sessions, options.rounds)
    print("%d sessions logged in: NOOP p99 window closed %.2f ms, open %.2f ms (p50 %.2f, %.2f);"
          " open/closed p99 %.2f" % (options.sessions, closed["p99"], opened["p99"], closed["p50"],
                                     opened["p50"], opened["p99"] / closed["p99"]))


if __name__ == "__main__":
    main()
