"""What a hostile client sends, against the real program: each case asserts the reply, that
nothing else happened (files, the log), and that the session still answers."""

import os
import re
import secrets
import socket
import stat
import unittest

from ftp_helpers import (DataConnection, ServerCase, connect_from, download, listing_lines,
                         passive_address, upload)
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

    def test_the_log_file_is_made_for_the_operator_alone(self):
        self.assertEqual(stat.S_IMODE(os.stat(self.path("tarvix.log")).st_mode), 0o600)


LOCAL_PATH_LIMIT = 511
BOB_HOME = "c:\\home\\bob"


def folder_names(root, length):
    """Names below bob's home, the first `root`, that make a local path of exactly `length`
    characters, each short enough for any file system."""
    names = [root]
    size = len(BOB_HOME) + 1 + len(root)
    while size < length:
        name = "d" * min(90, length - size - 1)
        names.append(name)
        size += 1 + len(name)
    assert size == length
    return names


class LongPaths(ServerCase):
    """A current folder built name by name until a path below it no longer fits a local path:
    what would name a cut path is refused whole, and a folder at the limit is shown whole."""

    sections = ("[USER=bob]\r\nPassword=" + crypt_password("secret", "ab") + "\r\n"
                "HomeDir=c:\\home\\bob\r\nAccess1=c:\\home\\bob,RWMCDLP\r\n")

    def enter(self, client, names):
        """MKD and CWD name by name; returns the folder's host path."""
        for name in names:
            reply = client.command("MKD " + name)
            self.assertTrue(reply.startswith("257 "), reply)
            self.assertTrue(client.command("CWD " + name).startswith("250 "), name)
        return self.path("home/bob/" + "/".join(names))

    def test_paths_beyond_the_limit_are_refused_and_the_cut_names_stay(self):
        client = self.control("bob", "secret")
        folder = self.enter(client, folder_names("over", LOCAL_PATH_LIMIT - 6))
        # Each name below is one of five characters (which still fits) and more: the first
        # five name what a cut path would reach.
        with open(os.path.join(folder, "f.txt"), "wb") as out:
            out.write(b"the original")
        with open(os.path.join(folder, "o"), "wb") as out:
            out.write(b"to be renamed")
        os.mkdir(os.path.join(folder, "ggggg"))
        before = sorted(os.listdir(folder))

        cases = [
            # (command, how it runs, the reply)
            ("STOR f.txt.bak", upload, "550 Cannot create file f.txt.bak"),
            ("APPE f.txt.bak", upload, "550 Cannot create file f.txt.bak"),
            ("STOU", upload, "550 Cannot create unique file name"),
            ("RETR f.txt.bak", download, "550 File f.txt.bak not found"),
            ("SIZE f.txt.bak", None, "550 f.txt.bak: no such file"),
            ("MDTM f.txt.bak", None, "550 f.txt.bak: no such file"),
            ("DELE f.txt.bak", None, "550 File f.txt.bak not found"),
            ("RNFR f.txt.bak", None, "550 File f.txt.bak not found"),
            ("MKD hhhhhhh", None, "550 Cannot create directory hhhhhhh"),
            ("RMD gggggsub", None, "550 Directory gggggsub not found"),
            ("CWD gggggsub", None, "550 Directory gggggsub not found"),
            ("SITE EXEC pppppp", None, "501 Cannot EXEC command line (error=2)"),
        ]
        for command, run, expected in cases:
            with self.subTest(command):
                if run is upload:
                    self.assertEqual(upload(client, command, b"new bytes"), (expected, ""))
                elif run is download:
                    self.assertEqual(download(client, command), (expected, None, ""))
                else:
                    self.assertEqual(client.command(command), expected)
        self.assertEqual(client.command("RNFR o"), "350 Command OK - waiting for name")
        self.assertEqual(client.command("RNTO mmmmmx"), "553 Cannot rename to mmmmmx")
        first, listing, last = download(client, "NLST f.txt.bak")
        self.assertEqual((first[:4], listing, last),
                         ("150 ", b"f.txt.bak not found\r\n", "226 Transfer complete"))

        self.assertEqual(sorted(os.listdir(folder)), before)
        with open(os.path.join(folder, "f.txt"), "rb") as kept:
            self.assertEqual(kept.read(), b"the original")
        self.assertEqual(client.command("PWD"), '257 "/c:/home/bob/%s" is working directory'
                         % "/".join(folder_names("over", LOCAL_PATH_LIMIT - 6)))

    def test_a_folder_at_the_limit_is_shown_and_listed_whole(self):
        client = self.control("bob", "secret")
        names = folder_names("at", LOCAL_PATH_LIMIT)
        view = "/c:/home/bob/" + "/".join(names)
        folder = self.enter(client, names[:-1])
        self.assertEqual(client.command("MKD " + names[-1]), '257 "%s" directory created' % view)
        self.assertEqual(client.command("CWD " + names[-1]), "250 Directory changed to " + view)
        self.assertEqual(client.command("PWD"), '257 "%s" is working directory' % view)
        folder = os.path.join(folder, names[-1])
        with open(os.path.join(folder, "a.txt"), "wb") as out:
            out.write(b"inside")
        first, listing, last = download(client, "NLST")
        self.assertEqual((first[:4], last), ("150 ", "226 Transfer complete"))
        self.assertEqual(listing_lines(listing), ["a.txt"])
        # Nothing more fits below it.
        self.assertEqual(upload(client, "STOR x", b"x"), ("550 Cannot create file x", ""))
        self.assertEqual(os.listdir(folder), ["a.txt"])
        self.assertEqual(client.command("CWD ."), "250 Directory changed to " + view)
        self.assertEqual(client.command("CDUP"),
                         "250 Directory changed to " + view[:view.rindex("/")])


CANNOT_CHANGE_USER = "503 Cannot change user while transferring data"


class LoginDuringTransfer(ServerCase):
    """A login changed while a transfer runs would move the transfer to the other account."""

    sections = ACCOUNTS + (
        "[USER=quota]\r\nPassword=" + crypt_password("q", "ab") + "\r\n"
        "HomeDir=c:\\home\\quota\r\nAccess1=c:\\home\\quota,RWMCDL\r\nRelPaths=YES\r\n"
        "QuotaEnable=YES\r\nQuotaMaxCurrent=100000000,0\r\n")
    BIG = 24 << 20

    @classmethod
    def prepare(cls, folder):
        os.makedirs(folder.drive_file("home/quota"))
        with open(folder.drive_file("home/quota/big.bin"), "wb") as big:
            big.write(os.urandom(1 << 20) * (cls.BIG >> 20))

    def refuse_login_changes(self, client):
        for line in ("USER bob", "PASS secret", "REIN"):
            self.assertEqual(client.command(line), CANNOT_CHANGE_USER, line)

    def test_during_an_upload(self):
        client = self.control("quota", "q")
        data = DataConnection(client)
        client.putcmd("STOR up.bin")
        data.open()
        self.assertTrue(client.reply().startswith("150"))
        content = os.urandom(300000)
        data.socket.sendall(content[:100000])
        self.refuse_login_changes(client)
        data.send_all(content[100000:])
        self.assertEqual(client.reply(),
                         "226 Transfer complete - file up.bin received successfully")
        self.assertEqual(self.read("home/quota/up.bin"), content)
        self.assertFalse(os.path.exists(self.path("home/bob/up.bin")))
        self.assertIn("QuotaMaxCurrent=100000000,300000", self.folder.read_ini())
        self.assertEqual(client.command("USER bob"), "331 User name OK, send password",
                         "after the transfer the login may change")

    def test_during_a_download_and_while_it_waits(self):
        client = self.control("quota", "q")
        address = passive_address(client)
        client.putcmd("RETR big.bin")
        self.refuse_login_changes(client)  # waiting for its connection
        data = connect_from(address)
        self.assertTrue(client.reply().startswith("150"))
        self.refuse_login_changes(client)  # bytes flowing
        received = 0
        while True:
            chunk = data.recv(1 << 16)
            if not chunk:
                break
            received += len(chunk)
        data.close()
        self.assertEqual(received, self.BIG)
        self.assertEqual(client.reply(), "226 Transfer complete - file big.bin sent successfully")
        self.assertEqual(client.command("NOOP"), "200 Command OK")
        self.assertEqual(client.command("PWD"), '257 "/" is working directory',
                         "still the confined login that started it")


class MessageFileLinks(ServerCase):
    """Message files are opened as a download would be: a host link beside them that leads out
    of a confined user's home is not followed."""

    extra_global = "DirChangeMesFile=.message\r\n"
    sections = (
        "[USER=Anonymous]\r\nHomeDir=c:\\pub\r\nAccess1=c:\\pub,RLP\r\nRelPaths=YES\r\n"
        "[USER=carol]\r\nPassword=" + crypt_password("c", "ab") + "\r\n"
        "HomeDir=c:\\home\\carol\r\nAccess1=c:\\home\\carol,RLP\r\nRelPaths=YES\r\n"
        "LoginMesFile=c:\\home\\carol\\welcome.txt\r\n"
        "[USER=dave]\r\nPassword=" + crypt_password("d", "ab") + "\r\n"
        "HomeDir=c:\\home\\dave\r\nAccess1=c:\\home\\dave,RLP\r\nRelPaths=YES\r\n"
        "LoginMesFile=c:\\messages\\welcome.txt\r\n")

    @classmethod
    def prepare(cls, folder):
        secret = folder.drive_file("secret.txt")
        with open(secret, "w") as out:
            out.write("TOP SECRET\n")
        for sub in ("pub/linked", "pub/plain", "pub/inner", "home/carol", "home/dave",
                    "messages"):
            os.makedirs(folder.drive_file(sub))
        with open(folder.drive_file("pub/plain/.message"), "w") as out:
            out.write("welcome to plain\n")
        with open(folder.drive_file("messages/welcome.txt"), "w") as out:
            out.write("named by the operator\n")
        os.symlink(secret, folder.drive_file("pub/linked/.message"))
        os.symlink(folder.drive_file("pub/plain/.message"), folder.drive_file("pub/inner/.message"))
        os.symlink(secret, folder.drive_file("home/carol/welcome.txt"))

    def test_links_out_of_the_home_are_not_followed(self):
        anonymous = self.control("anonymous", "me@example.org")
        cases = [
            # (directory, the reply's lines)
            ("linked", ["250 Directory changed to /linked"]),
            ("/plain", ["250-welcome to plain", "250 Directory changed to /plain"]),
            ("/inner", ["250-welcome to plain", "250 Directory changed to /inner"]),
        ]
        for directory, lines in cases:
            with self.subTest(directory):
                self.assertEqual(anonymous.command("CWD " + directory).split("\n"), lines)
        anonymous.command("CWD /linked")
        data = DataConnection(anonymous)
        self.assertEqual(anonymous.command("RETR .message"), "550 File /linked/.message not found",
                         "as the download of the same name")
        data.close()
        self.assertEqual(anonymous.command("NOOP"), "200 Command OK")

    def test_login_message_files(self):
        for user, password, lines in [
                ("carol", "c", ["230 User CAROL logged in"]),
                ("dave", "d", ["230-named by the operator", "230 User DAVE logged in"])]:
            with self.subTest(user):
                client = self.control(None)
                client.command("USER " + user)
                self.assertEqual(client.command("PASS " + password).split("\n"), lines)


class PrivilegedPorts(ServerCase):
    sections = ACCOUNTS

    def test_port_never_names_a_port_below_1024(self):
        client = self.control("bob", "secret")
        for port, reply in [(1, "501 Refused - data port below 1024"),
                            (22, "501 Refused - data port below 1024"),
                            (1023, "501 Refused - data port below 1024"),
                            (1024, "200 PORT Command OK")]:
            with self.subTest(port):
                self.assertEqual(client.command("PORT 127,0,0,1,%d,%d" % (port // 256, port % 256)),
                                 reply)
        self.assertEqual(client.command("NOOP"), "200 Command OK")


class ControlCharacters(ServerCase):
    """Bytes a client sends that would steer the operator's terminal or forge a log line."""

    extra_global = "Logfile=c:\\tarvix.log\r\nLogFTPCommands=YES\r\nLogFTPReplies=YES\r\n"
    sections = ACCOUNTS

    def test_control_bytes_reach_the_log_escaped(self):
        cases = [
            # (what, bytes sent, the reply, text the log shows)
            ("terminal sequences in USER", b"USER \x1b]0;owned\x07\x1b[2J\r\n",
             "331 User name OK, send password", rb"USER \x1b]0;owned\x07\x1b[2J"),
            ("a lone LF in USER", b"USER ab\ncd\r\n", "331 User name OK, send password",
             b"USER abcd"),
            ("a file name", b"USER anonymous\r\nPASS me@x.org\r\nRETR a\x1b[1mb\x7f.txt\r\n",
             "550 File /c:/pub/a\x1b[1mb\x7f.txt not found", rb"RETR a\x1b[1mb\x7f.txt"),
            ("an anonymous password", b"USER anonymous\r\nPASS \x1b[2Jme@x.org\x08\r\n",
             "230 User ANONYMOUS logged in", rb"password: \x1b[2JME@X.ORG\x08"),
        ]
        for what, sent, reply, shown in cases:
            with self.subTest(what):
                client = self.control(None)
                watch = LogWatch(self)
                client.sock.sendall(sent)
                replies = []
                while not replies or not replies[-1].startswith(reply[:3] + " "):
                    replies.append(client.reply())
                self.assertEqual(replies[-1], reply)
                self.assertEqual(client.command("NOOP"), "200 Command OK")
                self.assertIsNotNone(self.server.wait_for_line(re.escape(shown.decode("latin-1"))))
                for where, text in watch.both().items():
                    self.assertIn(shown, text, where)
                    lines = text.split(b"\r\n") if where == "log file" else text.split(b"\n")
                    for line in lines:
                        self.assertFalse(re.search(rb"[\x00-\x1f\x7f]", line), (where, line))
                        if line:
                            self.assertRegex(line, rb"^\[\d\] ", "no line of a client's own")


if __name__ == "__main__":
    unittest.main()
