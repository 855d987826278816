#!/usr/bin/env python3
"""Download and upload rates of tarvix32 beside vsftpd's, both on loopback, measured with curl in
one run and interleaved, so that both see the same machine; the rate that plain 4096-byte sends
reach on this machine (the server's transfers step that way); then many parallel downloads from
tarvix32 against one. Rates are transfer-only: size / (time_total - time_starttransfer).

    bench/transfer_bench.py [--program build/tarvix32] [--megabytes 1024] [--runs 5] [--parallel 32]
"""

import argparse
import os
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_peers  # noqa: E402


def download(server, name):
    return bench_peers.curl(["-o", "/dev/null", server.url(name)])


def upload(server, source, name, landing):
    result = bench_peers.curl(["-T", source, server.url(name)])
    size = os.path.getsize(landing)
    os.unlink(landing)
    bench_peers.ensure(size == os.path.getsize(source),
                       "upload to %s landed %d bytes of %d" % (name, size, os.path.getsize(source)))
    return result


def rate(result):
    size, seconds, _ = result
    return size / max(seconds, 1e-9)


def step_ceiling(path):
    """The file sent over loopback in 16384-byte reads and 4096-byte sends, as the server's
    transfers step, by a plain blocking sender (in Python, so a low estimate): about the most
    those steps allow."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    reader = subprocess.Popen(["bash", "-c", "cat </dev/tcp/127.0.0.1/%d >/dev/null" % port])
    connection, _ = listener.accept()
    listener.close()
    sent = 0
    start = time.monotonic()
    with open(path, "rb") as source:
        while True:
            chunk = source.read(16384)
            if not chunk:
                break
            view = memoryview(chunk)
            for offset in range(0, len(chunk), 4096):
                connection.sendall(view[offset:offset + 4096])
            sent += len(chunk)
    connection.close()
    reader.wait()
    return sent / (time.monotonic() - start)


def parallel_downloads(server, name, count, size):
    """Starts count downloads at once; returns the aggregate rate over the wall time of all."""
    command = ["curl", "-s", "-S", "--disable-epsv", "-o", "/dev/null", "-w", "%{size_download}",
               server.url(name)]
    start = time.monotonic()
    clients = [subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
               for _ in range(count)]
    received = 0
    for client in clients:
        out, err = client.communicate()
        bench_peers.ensure(client.returncode == 0, "parallel download failed: %s" % err.decode())
        received += int(out)
    wall = time.monotonic() - start
    bench_peers.ensure(received == count * size,
                       "parallel downloads got %d bytes of %d" % (received, count * size))
    return received / wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=bench_peers.default_program())
    parser.add_argument("--megabytes", type=int, default=1024, help="file size in MiB")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--parallel", type=int, default=32)
    options = parser.parse_args()
    size = options.megabytes << 20

    tarvix = bench_peers.TarvixServer(options.program)
    vsftpd = None
    try:
        vsftpd = bench_peers.VsftpdServer()
        source = os.path.join(tarvix.drive, "big.bin")
        bench_peers.make_file(source, size)
        # One inode for both servers: both read the same cached pages.
        os.link(source, os.path.join(vsftpd.root, "big.bin"))
        os.chmod(source, 0o644)
        download(tarvix, "big.bin")

        rates = {key: [] for key in ("tarvix down", "vsftpd down", "tarvix up", "vsftpd up")}
        for run in range(options.runs):
            steps = [
                ("tarvix down", lambda: download(tarvix, "big.bin")),
                ("vsftpd down", lambda: download(vsftpd, "big.bin")),
                ("tarvix up", lambda: upload(tarvix, source, "upload.bin",
                                             os.path.join(tarvix.drive, "upload.bin"))),
                ("vsftpd up", lambda: upload(vsftpd, source, "up/upload.bin",
                                             os.path.join(vsftpd.uploads, "upload.bin"))),
            ]
            # Alternate who goes first, so that neither always meets a warmer machine.
            if run % 2:
                steps = [steps[1], steps[0], steps[3], steps[2]]
            for key, step in steps:
                rates[key].append(rate(step()))
            print("run %d: " % (run + 1)
                  + ", ".join("%s %s" % (key, bench_peers.rate_text(values[-1]).strip())
                              for key, values in rates.items()), flush=True)

        median = {key: statistics.median(values) for key, values in rates.items()}
        print("\n%d MiB file, median of %d runs, transfer-only rates (MB = 10^6 bytes):"
              % (options.megabytes, options.runs))
        for direction in ("down", "up"):
            ours, theirs = median["tarvix " + direction], median["vsftpd " + direction]
            print("  %-8s tarvix %s   vsftpd %s   ratio %.2f (aim >= 0.80)"
                  % ("download" if direction == "down" else "upload",
                     bench_peers.rate_text(ours), bench_peers.rate_text(theirs), ours / theirs))

        ceiling = statistics.median(step_ceiling(source) for _ in range(3))
        print("  plain 4096-byte sends of the same file: %s (about the most the steps allow);"
              " tarvix's download reaches %.2f of it, vsftpd's is %.2f x it"
              % (bench_peers.rate_text(ceiling), median["tarvix down"] / ceiling,
                 median["vsftpd down"] / ceiling))

        if options.parallel > 1:
            one = median["tarvix down"]
            many = parallel_downloads(tarvix, "big.bin", options.parallel, size)
            theirs = parallel_downloads(vsftpd, "big.bin", options.parallel, size)
            print("  %d parallel downloads: tarvix %s together, %.2f x one download (aim >= 1.00);"
                  " vsftpd %s together"
                  % (options.parallel, bench_peers.rate_text(many), many / one,
                     bench_peers.rate_text(theirs)))
    finally:
        tarvix.stop()
        if vsftpd is not None:
            vsftpd.stop()


if __name__ == "__main__":
    main()
