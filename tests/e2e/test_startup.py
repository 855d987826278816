"""Where the program finds TARVIX.INI, what it does when it finds none or cannot make one, and
how it starts when the port is taken or security is off. Each case runs a copy of the program
in a folder of its own, so a file made "beside the program" never lands in the build folder."""

import configparser
import ftplib
import os
import re
import socket
import stat
import tempfile
import unittest

from tarvix_fixture import (TarvixFolder, TarvixProcess, free_port, ini_text, program_copy)

CANNOT = "CANNOT ACCESS/CREATE TARVIX.INI FILE! - NO FTP ACCESS"
NOT_FOUND = "TARVIX.INI not found, creating new one"


def parse_ini(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return {section: dict(parser[section]) for section in parser.sections()}


class Place:
    """A case's folders: the program's own, TARVIX's, an empty current folder."""

    def __init__(self):
        self.base = tempfile.mkdtemp(prefix="tarvix-start-")
        self.program_folder = os.path.join(self.base, "program")
        self.program = program_copy(self.program_folder)
        # C: beside the program, in case the file is made there.
        self.beside = TarvixFolder(parent=os.path.join(self.base, "beside"))
        os.symlink(os.path.join(self.beside.folder, "dosdevices"),
                   os.path.join(self.program_folder, "dosdevices"))
        self.other = TarvixFolder(parent=os.path.join(self.base, "other"))
        self.empty = os.path.join(self.base, "empty")
        os.makedirs(self.empty)

    def beside_ini(self):
        return os.path.join(self.program_folder, "TARVIX.INI")

    def cleanup(self):
        import shutil
        shutil.rmtree(self.base, ignore_errors=True)


class WhereTheFileIsFound(unittest.TestCase):
    def test_search_order(self):
        # Each case: how to lay out the files, then what the run must show.
        cases = {
            "beside the program wins over TARVIX": dict(beside=True, tarvix=True, cwd=False, path=False,
                                                       served="beside"),
            "TARVIX's folder": dict(beside=False, tarvix=True, cwd=True, path=False, served="tarvix"),
            "the current folder": dict(beside=False, tarvix=False, cwd=True, path=True, served="cwd"),
            "a folder of PATH": dict(beside=False, tarvix=False, cwd=False, path=True, served="path"),
        }
        for name, case in cases.items():
            with self.subTest(name):
                place = Place()
                self.addCleanup(place.cleanup)
                ports = {key: free_port() for key in ("beside", "tarvix", "cwd", "path")}
                if case["beside"]:
                    with open(place.beside_ini(), "w", newline="") as ini:
                        ini.write(ini_text(ports["beside"]))
                folders = {}
                for key in ("tarvix", "cwd", "path"):
                    folders[key] = TarvixFolder(ini_text(ports[key]),
                                                parent=os.path.join(place.base, key))
                env = {"PATH": (folders["path"].folder + ":" if case["path"] else "") +
                               os.environ.get("PATH", "/usr/bin:/bin")}
                server = TarvixProcess(place.program,
                                       tarvix=folders["tarvix"].folder if case["tarvix"] else None,
                                       cwd=folders["cwd"].folder if case["cwd"] else place.empty,
                                       env=env)
                try:
                    served = ports[case["served"]]
                    self.assertTrue(server.wait_listening(served), server.screen())
                    self.assertIsNotNone(server.wait_for_line(
                        "FTP Server on-line: .* port number %d$" % served), server.screen())
                    self.assertIsNone(server.wait_for_line(NOT_FOUND, timeout=0))
                finally:
                    self.assertEqual(server.stop(), 0)
                if not case["beside"]:
                    self.assertFalse(os.path.exists(place.beside_ini()))

    def test_nowhere_makes_a_new_file_beside_the_program(self):
        place = Place()
        self.addCleanup(place.cleanup)
        server = TarvixProcess(place.program, cwd=place.empty, env={"PATH": "/usr/bin:/bin"})
        try:
            self.assertIsNotNone(server.wait_for_line(NOT_FOUND), server.screen())
            self.assertIsNotNone(server.wait_for_line("Starting FTP Server"), server.screen())
            mode = stat.S_IMODE(os.stat(place.beside_ini()).st_mode)
            self.assertEqual(mode, 0o600)
            self.assertEqual(parse_ini(place.beside_ini()), {"GLOBAL": {"Version": "2.1.0.3"}})
        finally:
            server.stop()

    def test_a_folder_where_it_cannot_be_made(self):
        place = Place()
        self.addCleanup(place.cleanup)
        # Not even root can make a file below a plain file.
        plain = os.path.join(place.base, "plain")
        with open(plain, "w") as blocker:
            blocker.write("x")
        server = TarvixProcess(place.program, tarvix=os.path.join(plain, "sub"), cwd=place.empty,
                               env={"PATH": "/usr/bin:/bin"})
        try:
            self.assertIsNotNone(server.wait_for_line(CANNOT), server.screen())
            lines = server.screen()
            self.assertLess(lines.index(NOT_FOUND), lines.index(CANNOT))
            self.assertIsNotNone(server.wait_for_line("Starting FTP Server"), server.screen())
        finally:
            self.assertEqual(server.stop(), 0)
        self.assertFalse(os.path.exists(place.beside_ini()))
        self.assertTrue(os.path.isfile(plain))


class StartingTheServer(unittest.TestCase):
    def test_port_already_in_use(self):
        holder = socket.socket()
        holder.bind(("0.0.0.0", 0))
        holder.listen(1)
        self.addCleanup(holder.close)
        port = holder.getsockname()[1]
        folder = TarvixFolder(ini_text(port))
        self.addCleanup(folder.cleanup)
        # A faster clock shortens the ten seconds of listen retries.
        server = TarvixProcess(tarvix=folder.folder, env={"TARVIX_CLOCK_SPEED": "20"})
        try:
            line = server.wait_for_line("SERVER IS NOT LISTENING", timeout=30)
            self.assertEqual(line, "SERVER IS NOT LISTENING: Port number %d is already in use!" % port)
        finally:
            self.assertEqual(server.stop(), 0)
        self.assertTrue(server.screen()[-1].endswith(" - FTP server going down..."), server.screen())

    def test_port_of_the_systems_choice(self):
        folder = TarvixFolder(ini_text(0))
        self.addCleanup(folder.cleanup)
        server = TarvixProcess(tarvix=folder.folder)
        try:
            line = server.wait_for_line("^FTP Server on-line: ")
            self.assertIsNotNone(line, server.screen())
            found = re.fullmatch(r"FTP Server on-line: IP-number \S+, port number (\d+)", line)
            self.assertIsNotNone(found, line)
            port = int(found.group(1))
            self.assertNotEqual(port, 0)
            ftp = ftplib.FTP()
            self.assertTrue(ftp.connect("127.0.0.1", port, timeout=10).startswith("220"))
            self.assertTrue(ftp.login().startswith("230"))
            ftp.quit()
        finally:
            self.assertEqual(server.stop(), 0)

    def test_security_off(self):
        port = free_port()
        folder = TarvixFolder(ini_text(port, "Security=OFF\r\n"))
        self.addCleanup(folder.cleanup)
        server = TarvixProcess(tarvix=folder.folder)
        try:
            self.assertTrue(server.wait_listening(port), server.screen())
            self.assertIsNotNone(server.wait_for_line(
                "^SECURITY SWITCHED OFF! - NO ACCESS RESTRICTIONS$"), server.screen())
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", port, timeout=10)
            self.assertTrue(ftp.login("bob", "not his password").startswith("230"))
            ftp.quit()
        finally:
            self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
