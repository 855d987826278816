#!/usr/bin/env python3
"""Upload rate of tarvix32 with the disk quota on against the same upload with it off. With the
quota on every received chunk is charged before it is written, and the usage is written back
into TARVIX.INI. Interleaved, median of the runs, transfer-only rates.

    bench/quota_bench.py [--program build/tarvix32] [--megabytes 256] [--runs 5]
"""

import argparse
import ftplib
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_peers  # noqa: E402

QUOTA_MAX = 4000000000


def upload(server, source, user):
    landing = os.path.join(server.drive, "upload-%s.bin" % user)
    size, seconds, _ = bench_peers.curl(["-T", source, server.url(os.path.basename(landing), user)])
    bench_peers.ensure(os.path.getsize(landing) == os.path.getsize(source),
                       "the upload of %s landed %d bytes" % (user, os.path.getsize(landing)))
    return landing, size / max(seconds, 1e-9)


def stored_usage(server):
    found = re.search(r"\[USER=quota\][^[]*QuotaMaxCurrent=(\d+),(\d+)", server.ini_text(), re.I)
    return int(found.group(2)) if found else None


def delete(server, user, landing):
    """DELE through the server, so that the quota gets the bytes back."""
    client = ftplib.FTP()
    client.connect("127.0.0.1", server.port)
    client.login(user, "x")
    client.delete(os.path.basename(landing))
    client.quit()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=bench_peers.default_program())
    parser.add_argument("--megabytes", type=int, default=256, help="file size in MiB")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    size = options.megabytes << 20
    bench_peers.ensure(size < QUOTA_MAX, "the file must fit the quota of %d bytes" % QUOTA_MAX)

    server = bench_peers.TarvixServer(options.program, [
        "[USER=quota]", "Password=", "HomeDir=c:\\", "Access1=c:\\,RWMCDLEP",
        "QuotaEnable=YES", "QuotaMaxCurrent=%d,0" % QUOTA_MAX])
    try:
        source = os.path.join(server.folder, "source.bin")
        bench_peers.make_file(source, size)
        rates = {"quota off": [], "quota on": []}
        for run in range(options.runs):
            order = [("quota off", "bench"), ("quota on", "quota")]
            if run % 2:
                order.reverse()
            for key, user in order:
                landing, rate = upload(server, source, user)
                if user == "quota":
                    usage = stored_usage(server)
                    bench_peers.ensure(usage == size, "stored usage %s after %d bytes" % (usage, size))
                delete(server, user, landing)
                rates[key].append(rate)
            print("run %d: quota off %s, quota on %s"
                  % (run + 1, bench_peers.rate_text(rates["quota off"][-1]).strip(),
                     bench_peers.rate_text(rates["quota on"][-1]).strip()), flush=True)
        bench_peers.ensure(stored_usage(server) == 0, "DELE did not give the usage back")
        off = statistics.median(rates["quota off"])
        on = statistics.median(rates["quota on"])
        print("\n%d MiB upload, median of %d runs, transfer-only: quota off %s, quota on %s,"
              " ratio %.2f (aim >= 0.50)"
              % (options.megabytes, options.runs, bench_peers.rate_text(off),
                 bench_peers.rate_text(on), on / off))
    finally:
        server.stop()


if __name__ == "__main__":
    main()
