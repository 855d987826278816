"""The real program on a loopback port, driven by ftplib and curl."""

import ftplib
import os
import re
import signal
import subprocess
import unittest

from tarvix_fixture import (STAMP, VERSION_TEXT, TarvixFolder, TarvixProcess, free_port,
                            ini_text)


class FtpSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.folder = TarvixFolder(ini_text(cls.port, "Logfile=c:\\tarvix.log\r\n"))
        with open(cls.folder.drive_file("pub/readme.txt"), "w") as readme:
            readme.write("hello\n")
        cls.server = TarvixProcess(tarvix=cls.folder.folder)
        if not cls.server.wait_listening(cls.port):
            cls.server.stop()
            raise AssertionError("the server did not listen: %r" % cls.server.screen())

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.folder.cleanup()

    def connect(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.port, timeout=10)
        return ftp

    def test_greeting_and_anonymous_login(self):
        ftp = self.connect()
        self.assertTrue(ftp.getwelcome().startswith("220"), ftp.getwelcome())
        self.assertTrue(ftp.login("anonymous", "guest@example.org").startswith("230"))
        self.assertTrue(ftp.voidcmd("NOOP").startswith("200"))
        self.assertTrue(ftp.quit().startswith("221"))

    def test_named_login_and_refused_password(self):
        ftp = self.connect()
        self.assertTrue(ftp.login("bob", "secret").startswith("230"))
        self.assertTrue(ftp.pwd().endswith("home/bob"), ftp.pwd())
        ftp.quit()
        ftp = self.connect()
        with self.assertRaises(ftplib.error_perm) as refused:
            ftp.login("bob", "wrong")
        self.assertTrue(str(refused.exception).startswith("530"), refused.exception)
        ftp.close()

    def test_curl_logs_in(self):
        result = subprocess.run(
            ["curl", "-s", "-v", "--max-time", "20", "-u", "bob:secret", "-Q", "NOOP",
             "-I", "ftp://127.0.0.1:%d/" % self.port],
            capture_output=True, text=True)
        self.assertIn("< 230", result.stderr)
        self.assertIn("< 200", result.stderr)


class LogFileOfARun(unittest.TestCase):
    """The log file from the first line to the last after SIGTERM."""

    def start_logging(self, user, password):
        """A server with a log file, and a client logged in to it: (folder, server, client)."""
        port = free_port()
        folder = TarvixFolder(ini_text(port, "Logfile=c:\\tarvix.log\r\n"))
        self.addCleanup(folder.cleanup)
        server = TarvixProcess(tarvix=folder.folder)
        self.assertTrue(server.wait_listening(port), server.screen())
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", port, timeout=10)
        ftp.login(user, password)
        return folder, server, ftp

    def test_first_and_last_lines(self):
        folder, server, ftp = self.start_logging("anonymous", "guest@example.org")
        ftp.quit()
        self.assertEqual(server.stop(signal.SIGTERM), 0)

        with open(folder.drive_file("tarvix.log"), newline="") as log:
            text = log.read()
        lines = text.split("\r\n")
        self.assertEqual(lines[-1], "")  # every line ends with CR LF
        lines = lines[:-1]
        self.assertRegex(lines[0], r"^\[1\] " + STAMP + r" - Starting FTP Server\.\.\.  \(" +
                         re.escape(VERSION_TEXT) + r"\)$")
        self.assertRegex(lines[-1], r"^\[1\] " + STAMP + r" - FTP server going down\.\.\.$")
        self.assertTrue(any("ANONYMOUS logged in" in line for line in lines), lines)
        # The placement is written back at the close.
        self.assertIn("StartIconic=No", folder.read_ini())

    def test_interrupt_closes_the_same_way(self):
        folder, server, ftp = self.start_logging("bob", "secret")
        # A client still connected does not stop a signal's close: no question is asked.
        self.assertEqual(server.stop(signal.SIGINT), 0)
        ftp.close()
        with open(folder.drive_file("tarvix.log"), newline="") as log:
            lines = log.read().split("\r\n")[:-1]
        self.assertTrue(lines[-1].endswith(" - FTP server going down..."), lines)


if __name__ == "__main__":
    unittest.main()
