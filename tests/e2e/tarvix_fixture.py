"""Shared helpers for the end-to-end tests: a temporary TARVIX folder with TARVIX.INI and
dosdevices/c: linked to a temporary drive, a free loopback port, and the real program started
without a display and stopped with a signal."""

import ctypes
import ctypes.util
import os
import random
import re
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

BUILD_DIR = os.environ.get("TARVIX_BUILD_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")
PROGRAM = os.environ.get("TARVIX_PROGRAM") or os.path.join(BUILD_DIR, "tarvix32")
IS_16_BIT = os.path.basename(PROGRAM) == "TARVIX20"
VERSION_TEXT = "Version 2.1 (16-bit)" if IS_16_BIT else "Version 2.1 (32-bit)"

# "[1] Sat 19Dec26 11:23:45 - text"
STAMP = r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun) \d\d(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\d\d \d\d:\d\d:\d\d"


def crypt_password(password, salt):
    """The traditional DES crypt(3) hash that TARVIX.INI stores."""
    library = ctypes.CDLL(ctypes.util.find_library("crypt") or "libcrypt.so.1")
    library.crypt.restype = ctypes.c_char_p
    library.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    return library.crypt(password.encode(), salt.encode()).decode()


def is_free(port):
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_port():
    """A free port outside the range the system hands out for outgoing connections and PASV
    listeners, so that no parallel test's connection takes it before the server listens; the
    port below it is free too, since active transfers connect from there."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
        first, last = (int(n) for n in ports.read().split())
    ranges = [r for r in ((10001, first), (last + 2, 65536)) if r[1] - r[0] > 1000]
    for _ in range(1000):
        if not ranges:
            break
        port = random.randrange(*random.choice(ranges))
        if is_free(port) and is_free(port - 1):
            return port
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def ini_text(port, extra_global="", sections=None):
    """A configuration serving c:\\pub to anonymous and c:\\home\\bob to bob (password secret)."""
    if sections is None:
        sections = ("[USER=Anonymous]\r\nHomeDir=c:\\pub\r\nAccess1=c:\\pub,RL\r\n"
                    "[USER=bob]\r\nPassword=" + crypt_password("secret", "ab") + "\r\n"
                    "HomeDir=c:\\home\\bob\r\nAccess1=c:\\home\\bob,RWMCDL\r\n")
    return ("[GLOBAL]\r\nVersion=2.1.0.3\r\nPortNr=%d\r\n" % port + extra_global + sections)


class TarvixFolder:
    """A temporary folder holding TARVIX.INI and dosdevices/c: -> a temporary drive."""

    def __init__(self, ini=None, parent=None):
        self.base = parent or tempfile.mkdtemp(prefix="tarvix-e2e-")
        self.folder = os.path.join(self.base, "tarvix")
        self.drive = os.path.join(self.base, "drive")
        for path in (self.folder, self.drive, os.path.join(self.folder, "dosdevices")):
            os.makedirs(path, exist_ok=True)
        for sub in ("pub", "home/bob"):
            os.makedirs(os.path.join(self.drive, sub), exist_ok=True)
        link = os.path.join(self.folder, "dosdevices", "c:")
        os.symlink(self.drive, link)
        if os.path.realpath(link) == "/":
            raise RuntimeError("C: would be the host's root directory")
        self.ini_path = os.path.join(self.folder, "TARVIX.INI")
        if ini is not None:
            self.write_ini(ini)

    def write_ini(self, text):
        with open(self.ini_path, "w", newline="") as ini:
            ini.write(text)

    def read_ini(self):
        with open(self.ini_path, newline="") as ini:
            return ini.read()

    def drive_file(self, relative):
        return os.path.join(self.drive, relative)

    def cleanup(self):
        shutil.rmtree(self.base, ignore_errors=True)


def program_copy(folder):
    """A copy of the program in its own folder, so "beside the program" is never the build."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, os.path.basename(PROGRAM))
    shutil.copy2(PROGRAM, target)
    return target


class TarvixProcess:
    """The program running headless; its screen log is read from its standard output. A
    file_size_limit runs it as under an administrator's `ulimit -f` (in bytes): every file it
    writes, TARVIX.INI and log files too, must stay below it. The signal a write past the limit
    raises comes to the program at its default, so the program must ignore it itself."""

    def __init__(self, program=PROGRAM, tarvix=None, args=("-h",), cwd=None, env=None,
                 file_size_limit=None):
        environment = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TARVIX"):
            environment.pop(name, None)
        self.runtime = tempfile.mkdtemp(prefix="tarvix-runtime-")
        environment["XDG_RUNTIME_DIR"] = self.runtime
        if tarvix is not None:
            environment["TARVIX"] = tarvix
        environment.update(env or {})
        beside = os.path.join(os.path.dirname(os.path.abspath(program)), "TARVIX.INI")
        if os.path.abspath(program) == os.path.abspath(PROGRAM) and os.path.exists(beside):
            raise RuntimeError("a TARVIX.INI beside the built program would be used: " + beside)
        self.lines = []
        self._lock = threading.Lock()
        limit = None
        if file_size_limit is not None:
            def limit():
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        self.process = subprocess.Popen([program] + list(args), cwd=cwd or self.runtime,
                                        env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, errors="replace",
                                        preexec_fn=limit)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self._lock:
                self.lines.append(line.rstrip("\n"))

    def screen(self):
        with self._lock:
            return list(self.lines)

    def wait_for_line(self, pattern, timeout=15):
        """The first screen line that matches, or None when it has not come in time."""
        expression = re.compile(pattern)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for line in self.screen():
                if expression.search(line):
                    return line
            if self.process.poll() is not None and not self._reader.is_alive():
                break
            time.sleep(0.05)
        return None

    def wait_listening(self, port, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1) as client:
                    client.recv(1024)
                    return True
            except OSError:
                time.sleep(0.1)
        return False

    def stop(self, sig=signal.SIGTERM, timeout=20):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        self._reader.join(timeout=5)
        self.process.stdout.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        return code
