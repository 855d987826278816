"""Servers for the benchmarks, each on loopback with a free port and a temporary folder of its own:
tarvix32 (or TARVIX20) with TARVIX naming a folder that holds TARVIX.INI and dosdevices/c: linked to
a temporary drive, and vsftpd serving anonymous read/write from its own root. Nothing outside the
temporary folders is touched.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def default_program():
    return os.environ.get("TARVIX_PROGRAM") or os.path.join(REPOSITORY, "build", "tarvix32")


def wait_for_greeting(port, process, seconds=15):
    """Waits until the server answers 220 on its control port."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("server ended at start with code %d" % process.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as control:
                if control.recv(512).startswith(b"220"):
                    return
        except OSError:
            pass
        time.sleep(0.1)
    raise RuntimeError("server did not answer on port %d" % port)


def stop_server(server):
    """Ends a server's process (SIGTERM, killed after 15 seconds), closes its screen log and
    removes its folder."""
    process = server.process
    if process is not None and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    server.log.close()
    shutil.rmtree(server.folder, ignore_errors=True)


def make_file(path, size):
    """A file of the given size with varied (not compressible, not sparse) contents."""
    block = os.urandom(1 << 20)
    with open(path, "wb") as out:
        left = size
        while left > 0:
            out.write(block[:min(left, len(block))])
            left -= len(block)


class TarvixServer:
    """tarvix32 serving its temporary drive C: to the user "bench" (any password, every right);
    extra_lines are appended to TARVIX.INI (more sections), arguments to the command line."""

    def __init__(self, program=None, extra_lines=(), arguments=()):
        self.program = os.path.abspath(program or default_program())
        if not os.access(self.program, os.X_OK):
            raise RuntimeError("no program at %s (build it first, or pass --program)" % self.program)
        if os.path.exists(os.path.join(os.path.dirname(self.program), "TARVIX.INI")):
            raise RuntimeError("a TARVIX.INI beside the program would be used instead of ours")
        self.folder = tempfile.mkdtemp(prefix="tarvix-bench-")
        self.drive = os.path.join(self.folder, "drive")
        os.makedirs(self.drive)
        os.makedirs(os.path.join(self.folder, "dosdevices"))
        os.symlink(self.drive, os.path.join(self.folder, "dosdevices", "c:"))
        self.port = free_port()
        self.ini = os.path.join(self.folder, "TARVIX.INI")
        lines = [
            "[GLOBAL]", "Version=2.1.0.3", "PortNr=%d" % self.port, "Logging=NO",
            "LogIPNames=NO", "LogFTPCommands=NO", "LogFTPReplies=NO",
            "[USER=bench]", "Password=", "HomeDir=c:\\", "Access1=c:\\,RWMCDLEP",
        ]
        lines += list(extra_lines)
        with open(self.ini, "w") as ini:
            ini.write("\r\n".join(lines) + "\r\n")
        self.log = open(os.path.join(self.folder, "screen.log"), "wb")
        environment = dict(os.environ, TARVIX=self.folder, QT_QPA_PLATFORM="offscreen")
        # -u: closing never asks about connected users.
        self.process = None
        try:
            self.process = subprocess.Popen([self.program, "-u"] + list(arguments), env=environment,
                                            cwd=self.folder,
                                            stdout=self.log, stderr=subprocess.STDOUT)
            wait_for_greeting(self.port, self.process)
        except BaseException:
            self.stop()
            raise

    def url(self, name, user="bench"):
        return "ftp://%s:x@127.0.0.1:%d/%s" % (user, self.port, name)

    def ini_text(self):
        with open(self.ini) as ini:
            return ini.read()

    def stop(self):
        stop_server(self)


VSFTPD_CONF = """listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
no_anon_password=YES
ftp_username=games
anon_root={root}
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
local_enable=NO
nopriv_user=nobody
secure_chroot_dir={empty}
pasv_enable=YES
pasv_address=127.0.0.1
seccomp_sandbox=NO
tcp_wrappers=NO
xferlog_enable=NO
max_clients=2000
max_per_ip=2000
"""


class VsftpdServer:
    """vsftpd in the foreground, anonymous; downloads from its root, uploads into "up/"."""

    def __init__(self):
        self.program = shutil.which("vsftpd") or "/usr/sbin/vsftpd"
        if not os.access(self.program, os.X_OK):
            raise RuntimeError("vsftpd is not installed (apt-get install vsftpd)")
        self.folder = tempfile.mkdtemp(prefix="vsftpd-bench-")
        os.chmod(self.folder, 0o755)
        # vsftpd refuses a root that its ftp user could write to.
        self.root = os.path.join(self.folder, "root")
        self.empty = os.path.join(self.folder, "empty")
        self.uploads = os.path.join(self.root, "up")
        for folder, mode in ((self.root, 0o755), (self.empty, 0o755), (self.uploads, 0o777)):
            os.makedirs(folder)
            os.chmod(folder, mode)
        self.port = free_port()
        conf = os.path.join(self.folder, "vsftpd.conf")
        with open(conf, "w") as out:
            out.write(VSFTPD_CONF.format(port=self.port, root=self.root, empty=self.empty))
        self.log = open(os.path.join(self.folder, "vsftpd.log"), "wb")
        self.process = None
        try:
            self.process = subprocess.Popen([self.program, conf], stdout=self.log,
                                            stderr=subprocess.STDOUT)
            wait_for_greeting(self.port, self.process)
        except BaseException:
            self.stop()
            raise

    def url(self, name):
        return "ftp://anonymous:x@127.0.0.1:%d/%s" % (self.port, name)

    def stop(self):
        stop_server(self)


def curl(arguments):
    """Runs one curl transfer; returns (bytes, transfer-only seconds, total seconds)."""
    command = ["curl", "-s", "-S", "--disable-epsv", "-w",
               "%{size_download} %{size_upload} %{time_starttransfer} %{time_total}"]
    result = subprocess.run(command + arguments, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("curl %s failed: %s" % (" ".join(arguments), result.stderr.strip()))
    down, up, start, total = result.stdout.split()
    size = int(float(down)) or int(float(up))
    return size, float(total) - float(start), float(total)


def rate_text(bytes_per_second):
    return "%8.1f MB/s" % (bytes_per_second / 1e6)


def ensure(condition, text):
    if not condition:
        sys.exit(text)
