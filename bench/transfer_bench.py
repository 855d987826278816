#!/usr/bin/env python3
"""Download and upload rates of tarvix32 beside vsftpd's, both on loopback, measured with curl in
one run and interleaved, so that both see the same machine; beside them, in the same runs and
measured by curl the same way, the rates that the server's fixed transfer steps reach when done
the plain way (bench_fixed_steps behind just enough FTP for curl: 16384-byte file chunks
each read or written at its offset, the file found afresh by its name once a millisecond, as the
server's file layer does, their 4096-byte socket steps reaching the host as
cheaply as the server's socket layer hands them over: a chunk's steps in one host send, receives
from 512 KB host reads); then many parallel downloads against
one (several parallel runs, each also set beside single downloads made right before and after
it), from tarvix32, from the plain steps in one thread and from vsftpd. Rates are transfer-only:
for curl, size / (time_total - time_starttransfer).

    bench/transfer_bench.py [--program build/tarvix32] [--megabytes 1024] [--runs 5] [--parallel 32]
                            [--parallel-runs 3]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_peers  # noqa: E402


def download(server, name):
    return bench_peers.curl(["-o", "/dev/null", server.url(name)])


def upload(server, source, name, landing):
    """server None: name is the whole URL."""
    result = bench_peers.curl(["-T", source, server.url(name) if server else name])
    size = os.path.getsize(landing)
    os.unlink(landing)
    bench_peers.ensure(size == os.path.getsize(source),
                       "upload to %s landed %d bytes of %d" % (name, size, os.path.getsize(source)))
    return result


def rate(result):
    size, seconds, _ = result
    return size / max(seconds, 1e-9)


def fixed_steps_program(program):
    """bench_fixed_steps from the build folder that holds the program."""
    path = os.path.join(os.path.dirname(os.path.abspath(program)), "bench", "bench_fixed_steps")
    bench_peers.ensure(os.access(path, os.X_OK),
                       "no %s: build the bench programs in the program's build folder" % path)
    return path


def fixed_steps(binary, *arguments):
    """Runs one bench_fixed_steps transfer; returns its rate in bytes per second."""
    result = subprocess.run([binary] + list(arguments), capture_output=True, text=True)
    bench_peers.ensure(result.returncode == 0,
                       "bench_fixed_steps %s failed: %s" % (arguments[0], result.stderr.strip()))
    words = result.stdout.split()
    bench_peers.ensure(len(words) >= 2 and words[0] == "rate",
                       "bench_fixed_steps printed %r" % result.stdout)
    return float(words[1])


def plain_steps(binary, source, folder, upload_name=None):
    """One curl session with bench_fixed_steps speaking just enough FTP: the file downloaded, or
    uploaded into folder as upload_name; returns the transfer-only rate as curl measured it."""
    server = subprocess.Popen([binary, "ftp", source, folder], stdout=subprocess.PIPE, text=True)
    try:
        words = server.stdout.readline().split()
        bench_peers.ensure(len(words) == 2 and words[0] == "port",
                           "bench_fixed_steps ftp printed %r" % words)
        url = "ftp://bench:x@127.0.0.1:%s/" % words[1]
        if upload_name is None:
            result = bench_peers.curl(["-o", "/dev/null", url + "big.bin"])
        else:
            result = upload(None, source, url + upload_name, os.path.join(folder, upload_name))
    finally:
        if server.wait(30) != 0:
            bench_peers.ensure(False, "bench_fixed_steps ftp failed")
    return rate(result)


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
    parser.add_argument("--parallel-runs", type=int, default=3)
    options = parser.parse_args()
    size = options.megabytes << 20

    steps_program = fixed_steps_program(options.program)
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

        keys = ("tarvix down", "vsftpd down", "steps down", "tarvix up", "vsftpd up", "steps up")
        rates = {key: [] for key in keys}
        for run in range(options.runs):
            downloads = [
                ("tarvix down", lambda: rate(download(tarvix, "big.bin"))),
                ("vsftpd down", lambda: rate(download(vsftpd, "big.bin"))),
                ("steps down", lambda: plain_steps(steps_program, source, tarvix.folder)),
            ]
            uploads = [
                ("tarvix up", lambda: rate(upload(tarvix, source, "upload.bin",
                                                  os.path.join(tarvix.drive, "upload.bin")))),
                ("vsftpd up", lambda: rate(upload(vsftpd, source, "up/upload.bin",
                                                  os.path.join(vsftpd.uploads, "upload.bin")))),
                ("steps up", lambda: plain_steps(steps_program, source, tarvix.folder,
                                                 "plain_upload.bin")),
            ]
            # Alternate the order, so that none always meets a warmer machine.
            if run % 2:
                downloads.reverse()
                uploads.reverse()
            for key, step in downloads + uploads:
                rates[key].append(step())
            print("run %d: " % (run + 1)
                  + ", ".join("%s %s" % (key, bench_peers.rate_text(rates[key][-1]).strip())
                              for key in keys), flush=True)

        median = {key: statistics.median(values) for key, values in rates.items()}
        print("\n%d MiB file, median of %d runs, transfer-only rates (MB = 10^6 bytes)."
              % (options.megabytes, options.runs))
        print("\"plain steps\": the server's fixed steps (16384-byte file chunks, the file found"
              " afresh by its name once a millisecond,\n 4096-byte socket steps reaching the host"
              " as the server's socket layer hands them over)\n done the plain way (each chunk read"
              " into a buffer and sent at once), behind just enough FTP for curl\n to measure them"
              " as it measures the servers.")
        for direction in ("down", "up"):
            ours, theirs = median["tarvix " + direction], median["vsftpd " + direction]
            plain = median["steps " + direction]
            # Each run's own ratio as well: the machine's pace moves between runs more than
            # between two neighbouring transfers of one run.
            own = statistics.median(a / b for a, b in zip(rates["tarvix " + direction],
                                                          rates["vsftpd " + direction]))
            print("  %-8s tarvix %s   vsftpd %s   ratio %.2f, median of the runs' own ratios"
                  " %.2f (aim >= 0.80)"
                  % ("download" if direction == "down" else "upload",
                     bench_peers.rate_text(ours), bench_peers.rate_text(theirs), ours / theirs,
                     own))
            print("           plain steps %s: %.2f of vsftpd;"
                  " tarvix reaches %.2f of the plain steps"
                  % (bench_peers.rate_text(plain).strip(), plain / theirs, ours / plain))

        if options.parallel > 1:
            count = options.parallel
            # The machine's pace moves within seconds here, so each parallel run is also set
            # beside single downloads made right before and right after it.
            pairs = []
            for _ in range(options.parallel_runs):
                before = rate(download(tarvix, "big.bin"))
                together = parallel_downloads(tarvix, "big.bin", count, size)
                after = rate(download(tarvix, "big.bin"))
                pairs.append((together, (before + after) / 2))
            many = statistics.median(together for together, _ in pairs)
            own_parallel = statistics.median(together / beside for together, beside in pairs)
            plain = fixed_steps(steps_program, "parallel", source, str(count))
            # Its own peers are plain readers, not curl: set beside one download to such a reader.
            plain_one = statistics.median(fixed_steps(steps_program, "download", source)
                                          for _ in range(3))
            theirs = parallel_downloads(vsftpd, "big.bin", count, size)
            print("  %d parallel downloads: tarvix %s together (median of %d runs), %.2f x one"
                  " download (aim >= 1.00),\n           median of the runs' own ratios to the"
                  " downloads beside them %.2f (%s); vsftpd %s together"
                  % (count, bench_peers.rate_text(many), len(pairs), many / median["tarvix down"],
                     own_parallel,
                     ", ".join("%.2f" % (together / beside) for together, beside in pairs),
                     bench_peers.rate_text(theirs)))
            print("           plain steps, one thread serving all %d (epoll, one chunk per"
                  " connection and turn, plain readers):\n           %s together, %.2f x one"
                  " download to such a reader"
                  % (count, bench_peers.rate_text(plain).strip(), plain / plain_one))

    finally:
        tarvix.stop()
        if vsftpd is not None:
            vsftpd.stop()


if __name__ == "__main__":
    main()
