"""What a hostile client sends, against the real program: each case asserts the reply, that
nothing else happened (files, the log), and that the session still answers."""

import os
import secrets
import unittest

from ftp_helpers import ServerCase
from tarvix_fixture import crypt_password

LONG_DIR = "d" * 200
# The first 341 characters of "STOR /<200>/<131>.txt.bak" name this existing file.
CUT_NAME = LONG_DIR + "/" + "f" * 131 + ".txt"
LONG_NAME = CUT_NAME + ".bak"


ACCOUNTS = ("[USER=Anonymous]\r\nHomeDir=c:\\pub\r\nAccess1=c:\\pub,RL\r\n"
            "[USER=bob]\r\nPassword=" + crypt_password("secret", "ab") + "\r\n"
            "HomeDir=c:\\home\\bob\r\nAccess1=c:\\home\\bob,RWMCDL\r\n")


class LogWatch:
    """What the log file and the screen (standard output) got from one point on."""

    def __init__(self, case):
        self.case = case
        self.log_start = os.path.getsize(case.path("tarvix.log"))
        self.screen_start = len(case.server.screen())

    def log_text(self):
        with open(self.case.path("tarvix.log"), "rb") as log:
            log.seek(self.log_start)
            return log.read()

    def screen_text(self):
        return "\n".join(self.case.server.screen()[self.screen_start:]).encode("latin-1",
                                                                              "replace")

    def both(self):
        return {"log file": self.log_text(), "standard output": self.screen_text()}


class CommandLines(ServerCase):
    sections = ACCOUNTS
    extra_global = "Logfile=c:\\tarvix.log\r\nLogFTPCommands=YES\r\nLogFTPReplies=YES\r\n"

    @classmethod
    def prepare(cls, folder):
        os.makedirs(folder.drive_file("home/bob/" + LONG_DIR))

    def setUp(self):
        self.write("home/bob/victim.txt", b"keep me")
        self.write("home/bob/" + CUT_NAME, b"the original")
        self.write("home/bob/other.txt", b"other")
        self.kept = {name: self.read("home/bob/" + name)
                     for name in ("victim.txt", CUT_NAME, "other.txt")}

    def assert_nothing_else_happened(self, client):
        for name, content in self.kept.items():
            self.assertEqual(self.read("home/bob/" + name), content, name[-20:])
        self.assertEqual(sorted(os.listdir(self.path("home/bob/" + LONG_DIR))),
                         [os.path.basename(CUT_NAME)])
        self.assertEqual(sorted(os.listdir(self.path("home/bob"))),
                         sorted([LONG_DIR, "other.txt", "victim.txt"]))
        self.assertEqual(client.command("NOOP"), "200 Command OK", "the session still answers")

    def test_lines_beyond_the_limits_are_refused_whole(self):
        password = "P" + secrets.token_hex(300)
        cases = [
            # (what, logged in, raw bytes sent, replies in order, texts the log must not hold)
            ("an overlong line with a command in its tail", True,
             b"NOOP " + b"a" * 507 + b"DELE victim.txt\r\n",
             ["500 Command line too long"], [b"DELE"]),
            ("a line of 512 characters", True, b"NOOP " + b"b" * 507 + b"\r\n",
             ["500 Command line too long"], [b"bbbb"]),
            ("a line of 511 characters is still read whole", True,
             b"NOOP " + b"c" * 506 + b"\r\n", ["501 Syntax error - argument too long"], []),
            ("a 345-character STOR with the cut name existing", True,
             ("STOR " + LONG_NAME + "\r\n").encode(),
             ["501 Syntax error - argument too long"], []),
            ("a 345-character DELE", True, ("DELE " + LONG_NAME + "\r\n").encode(),
             ["501 Syntax error - argument too long"], []),
            ("a 345-character RNFR, then RNTO", True,
             ("RNFR " + LONG_NAME + "\r\nRNTO moved.txt\r\n").encode(),
             ["501 Syntax error - argument too long",
              "503 Bad sequence - need RNFR first"], []),
            ("RNFR, then a 345-character RNTO", True,
             ("RNFR other.txt\r\nRNTO " + LONG_NAME + "\r\n").encode(),
             ["350 Command OK - waiting for name",
              "501 Syntax error - argument too long"], []),
            ("a user name beyond 39 characters that starts with an account's", False,
             b"USER bob" + b" " * 40 + b"mallory\r\n",
             ["501 Syntax error - argument too long"], []),
            ("an overlong PASS", False,
             ("USER bob\r\nPASS " + password + "\r\n").encode(),
             ["331 User name OK, send password", "500 Command line too long"],
             [password[i:i + 6].encode() for i in range(0, len(password) - 6)]),
            ("a PASS beyond 259 characters", False,
             ("USER bob\r\nPASS " + password[:300] + "\r\n").encode(),
             ["331 User name OK, send password", "501 Syntax error - argument too long"],
             [password[i:i + 6].encode() for i in range(0, 294)]),
        ]
        for what, logged_in, sent, replies, never_logged in cases:
            with self.subTest(what):
                client = self.control("bob", "secret") if logged_in else self.control(None)
                watch = LogWatch(self)
                client.sock.sendall(sent)
                for expected in replies:
                    self.assertEqual(client.reply(), expected)
                self.assert_nothing_else_happened(client)
                for where, text in watch.both().items():
                    for secret in never_logged:
                        self.assertNotIn(secret, text, where)

    def test_a_refused_password_leaves_the_login_waiting_for_the_right_one(self):
        client = self.control(None)
        self.assertEqual(client.command("USER bob"), "331 User name OK, send password")
        client.sock.sendall(b"PASS " + b"s" * 600 + b"\r\n")
        self.assertEqual(client.reply(), "500 Command line too long")
        self.assertEqual(client.command("PASS secret"), "230 User BOB logged in")

    def test_a_megabyte_without_a_line_end_is_one_refused_line(self):
        client = self.control("bob", "secret")
        watch = LogWatch(self)
        client.sock.sendall(b"DELE victim.txt " * 65536)
        other = self.control("bob", "secret")
        self.assertEqual(other.command("NOOP"), "200 Command OK", "the server serves others")
        client.sock.sendall(b"\r\n")
        self.assertEqual(client.reply(), "500 Command line too long")
        self.assert_nothing_else_happened(client)
        log = watch.log_text()
        self.assertNotIn(b"DELE", log)
        self.assertEqual(log.count(b"500 Command line too long"), 1, log[-2000:])


if __name__ == "__main__":
    unittest.main()
