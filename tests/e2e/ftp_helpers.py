"""FTP client steps shared by the end-to-end tests: a control connection that hands back every
reply as text (ftplib raises on 4xx and 5xx), and data connections in both modes, so that tests
can compare the server's exact replies and do what ordinary clients never do (reset, connect
from another address, stop reading)."""

import ftplib
import os
import re
import socket
import struct
import time
import unittest

from tarvix_fixture import TarvixFolder, TarvixProcess, free_port, ini_text

TIMEOUT = 10


class Control(ftplib.FTP):
    """A control connection to the server under test, logged in when a user is given."""

    def __init__(self, port, user=None, password="x", host="127.0.0.1"):
        super().__init__(timeout=TIMEOUT)
        self.greeting = self.connect(host, port)
        if user is not None:
            reply = self.command("USER " + user)
            if reply.startswith("331"):
                reply = self.command("PASS " + password)
            if not reply.startswith("230"):
                raise AssertionError("login of %s refused: %s" % (user, reply))

    def command(self, line):
        """Sends one line and returns the whole reply (continuation lines included)."""
        self.putcmd(line)
        return self.reply()

    def reply(self):
        return self.getmultiline()

    def close_quietly(self):
        try:
            self.close()
        except OSError:
            pass


def passive_address(control):
    reply = control.command("PASV")
    found = re.match(r"227 Entering Passive Mode \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", reply)
    if not found:
        raise AssertionError("PASV answered: " + reply)
    numbers = [int(n) for n in found.groups()]
    return "%d.%d.%d.%d" % tuple(numbers[:4]), numbers[4] * 256 + numbers[5]


def connect_from(address, source="127.0.0.1"):
    data = socket.socket()
    try:
        data.settimeout(TIMEOUT)
        data.bind((source, 0))
        data.connect(address)
    except OSError:
        data.close()
        raise
    return data


class DataConnection:
    """One data connection, passive (PASV, then we connect) or active (PORT, then the server
    connects to our listener). open() runs after the transfer command has been sent."""

    def __init__(self, control, passive=True):
        self.passive = passive
        self.socket = None
        if passive:
            self.address = passive_address(control)
        else:
            self.listener = socket.socket()
            self.listener.settimeout(TIMEOUT)
            self.listener.bind(("127.0.0.1", 0))
            self.listener.listen(1)
            port = self.listener.getsockname()[1]
            reply = control.command("PORT 127,0,0,1,%d,%d" % (port // 256, port % 256))
            if not reply.startswith("200"):
                raise AssertionError("PORT answered: " + reply)

    def open(self):
        if self.passive:
            self.socket = connect_from(self.address)
        else:
            self.socket, _ = self.listener.accept()
            self.socket.settimeout(TIMEOUT)
            self.listener.close()
        return self.socket

    def receive_all(self):
        chunks = []
        while True:
            chunk = self.socket.recv(1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
        self.socket.close()
        return b"".join(chunks)

    def send_all(self, data):
        self.socket.sendall(data)
        self.socket.close()

    def reset(self):
        """Closes with a reset (linger 0) instead of the normal end of stream."""
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.socket.close()

    def close(self):
        for item in (self.socket, getattr(self, "listener", None)):
            if item is not None:
                item.close()


def restart(control, offset):
    if offset is not None:
        reply = control.command("REST %d" % offset)
        if not reply.startswith("350"):
            raise AssertionError("REST answered: " + reply)


def start_data(control, command, passive, rest):
    """Sends `command` with its data connection opened as the mode wants (a passive one before
    the reply, an active one after a 150); returns (connection, first reply), the connection
    closed again on a refusal. A REST offset goes right before the command."""
    data = DataConnection(control, passive)
    restart(control, rest)
    control.putcmd(command)
    if passive:
        data.open()
        first = control.reply()
    else:
        first = control.reply()
        if first.startswith("150"):
            data.open()
    if not first.startswith("150"):
        data.close()
    return data, first


def download(control, command, passive=True, rest=None):
    """Runs a download or listing; returns (first reply, bytes, final reply). On a refusal the
    bytes are None and the final reply is empty."""
    data, first = start_data(control, command, passive, rest)
    if not first.startswith("150"):
        return first, None, ""
    content = data.receive_all()
    return first, content, control.reply()


def upload(control, command, content, passive=True, rest=None):
    """Runs an upload; returns (first reply, final reply)."""
    data, first = start_data(control, command, passive, rest)
    if not first.startswith("150"):
        return first, ""
    data.send_all(content)
    return first, control.reply()


def listing_lines(content):
    """The lines of a listing, each checked to end with CR LF."""
    text = content.decode("latin-1")
    assert text.endswith("\r\n"), repr(text[-20:])
    lines = text.split("\r\n")[:-1]
    return lines


class ServerCase(unittest.TestCase):
    """One running program per test class. A class gives its account sections (TARVIX.INI text
    after GLOBAL's standard keys), extra GLOBAL keys, the program's extra environment, a file-size
    limit to run it under, and prepare(folder) to fill the drive."""

    sections = ""
    extra_global = ""
    environment = {}
    file_size_limit = None

    @classmethod
    def prepare(cls, folder):
        pass

    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.folder = TarvixFolder()
        cls.drive = cls.folder.drive
        cls.prepare(cls.folder)
        cls.folder.write_ini(ini_text(cls.port, "LogIPNames=NO\r\n" + cls.extra_global,
                                      cls.sections))
        cls.server = TarvixProcess(tarvix=cls.folder.folder, env=cls.environment,
                                   file_size_limit=cls.file_size_limit)
        if not cls.server.wait_listening(cls.port):
            cls.server.stop()
            cls.folder.cleanup()
            raise AssertionError("the server did not listen: %r" % cls.server.screen())

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.folder.cleanup()

    def control(self, user="bob", password="x"):
        client = Control(self.port, user, password)
        self.addCleanup(client.close_quietly)
        return client

    def path(self, relative):
        return os.path.join(self.drive, relative)

    def write(self, relative, content):
        with open(self.path(relative), "wb") as out:
            out.write(content)

    def read(self, relative):
        with open(self.path(relative), "rb") as source:
            return source.read()

    def size(self, relative):
        """The file's size, or -1 while there is none."""
        try:
            return os.path.getsize(self.path(relative))
        except OSError:
            return -1

    def wait_until(self, condition, what, timeout=30):
        """Fails the test when condition() has not come true within the time-out."""
        end = time.monotonic() + timeout
        while not condition():
            if time.monotonic() >= end:
                self.fail("%s did not happen within %s seconds" % (what, timeout))
            time.sleep(0.02)

    def wait_handled(self, ftp):
        """Returns once the server has done all that came before a NOOP on `ftp` (it serves one
        thing at a time, in order)."""
        self.assertTrue(ftp.command("NOOP").startswith("200"))

    def assert_replies(self, ftp, steps):
        """Each (command, reply) in turn: the command on `ftp` meets that reply."""
        for command, expected in steps:
            with self.subTest(command):
                self.assertEqual(ftp.command(command), expected)

    def start_transfer(self, ftp, command):
        """A passive data connection with `command` running on it (its 150 reply read)."""
        data = DataConnection(ftp)
        ftp.putcmd(command)
        data.open()
        reply = ftp.reply()
        self.assertTrue(reply.startswith("150"), reply)
        return data

    def wait_for_screen(self, pattern, timeout=30):
        line = self.server.wait_for_line(pattern, timeout)
        self.assertIsNotNone(line, "no screen line matches %r" % pattern)
        return line
