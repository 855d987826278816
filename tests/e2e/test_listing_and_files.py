"""Listings, file and directory commands, SITE EXEC and where users may reach, against the real
program."""

import os
import re
import shutil
import stat
import subprocess
import threading
import time
import unittest

from ftp_helpers import DataConnection, ServerCase, download, listing_lines, upload
from tarvix_fixture import IS_16_BIT

THIS_YEAR = time.localtime().tm_year


def local_time(year, month, day, hour=0, minute=0, second=0):
    return time.mktime((year, month, day, hour, minute, second, 0, 0, -1))


def set_time(path, stamp):
    os.utime(path, (stamp, stamp), follow_symlinks=False)


def line(kind, size, date, name):
    """A listing line as the server writes it."""
    return "%sr%sxr-xr-x  1 User     Group   %10d %s %s" % (kind[0], kind[1], size, date, name)


class ListingsAndFiles(ServerCase):
    extra_global = "LinkFile=links.lnk\r\n"
    sections = (
        "[USER=bob]\r\nPassword=\r\nHomeDir=c:\\ftp\r\nAccess1=c:\\ftp,RWMCDLEP\r\n"
        "[USER=nox]\r\nPassword=\r\nHomeDir=c:\\ftp\r\nAccess1=c:\\ftp,RWMCDLP\r\n"
        # Every right on the whole drive: only the confinement keeps carol at home.
        "[USER=carol]\r\nPassword=\r\nHomeDir=c:\\ftp\\home\\carol\r\nRelPaths=YES\r\n"
        "Access1=c:\\,RWMCDLEP\r\n"
        "[USER=Anonymous]\r\nHomeDir=c:\\ftp\\anon\r\nRelPaths=YES\r\n"
        "Access1=c:\\ftp\\anon\\incoming,W\r\nAccess2=c:\\ftp\\anon,RLP\r\n")

    @classmethod
    def prepare(cls, folder):
        drive = folder.drive

        def make(relative, content=b"", stamp=None, mode=None):
            path = os.path.join(drive, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)
            if mode is not None:
                os.chmod(path, mode)
            if stamp is not None:
                set_time(path, stamp)

        os.makedirs(os.path.join(drive, "ftp", "tree", "pub"))
        os.makedirs(os.path.join(drive, "ftp", "empty"))
        make("ftp/tree/links.lnk", b"CDrom|e:\\\r\n", local_time(2001, 7, 4, 8, 0))
        make("ftp/tree/README.TXT", b"r" * 1234, local_time(1995, 3, 1, 10, 0, 0))
        make("ftp/tree/ro.txt", b"o" * 99, local_time(1996, 12, 31, 12, 0), mode=0o444)
        set_time(os.path.join(drive, "ftp", "tree", "pub"), local_time(THIS_YEAR, 1, 15, 10, 30))
        # Reaching out: a secret beside the home, one outside the drive, and the ways to them.
        make("ftp/secret.txt", b"secret")
        cls.outside = os.path.join(folder.base, "outside")
        os.makedirs(cls.outside)
        with open(os.path.join(cls.outside, "secret2.txt"), "wb") as out:
            out.write(b"secret2")
        make("ftp/home/carol/inside.txt", b"inside")
        make("ftp/home/carol/links.lnk", b"out|c:\\ftp\r\n")
        os.symlink(os.path.join(drive, "ftp"), os.path.join(drive, "ftp/home/carol/escape"))
        os.symlink(cls.outside, os.path.join(drive, "ftp/home/carol/far"))
        os.makedirs(os.path.join(drive, "ftp", "anon", "incoming"))
        os.makedirs(os.path.join(drive, "ftp", "anon", "pub"))
        make("ftp/bin/record.sh", b"#!/bin/sh\npwd > cwd.out\n"
             b"exec 9> fds.out\nfor f in /proc/$$/fd/*; do echo \"$f $(readlink $f)\" >&9; done\n"
             b"for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.out\n", mode=0o755)
        with open(os.path.join(drive, "ftp", "huge.iso"), "wb") as huge:
            huge.truncate(3 << 30)
        set_time(os.path.join(drive, "ftp", "huge.iso"), local_time(2020, 5, 5, 9, 0))
        os.mkfifo(os.path.join(drive, "ftp", "pipe"))

    def listing(self, ftp, command, passive=True):
        first, content, last = download(ftp, command, passive)
        self.assertTrue(first.startswith("150"), first)
        self.assertEqual(last, "226 Transfer complete")
        return listing_lines(content)

    TREE_LIST = [
        "total 5",
        line("lw", 0, "Mar  1  1996", "CDrom -> /e:/"),
        line("-w", 11, "Jul  4  2001", "links.lnk"),
        line("dw", 0, "Jan 15 10:30", "pub"),
        line("-w", 1234, "Mar  1  1995", "readme.txt"),
        line("--", 99, "Dec 31  1996", "ro.txt"),
    ]
    TREE_NLST = ["CDrom", "links.lnk", "pub", "readme.txt", "ro.txt"]

    def test_list_and_nlst_lines(self):
        ftp = self.control()
        cases = [
            ("LIST tree", self.TREE_LIST),
            ("LIST -la tree", self.TREE_LIST),
            ("NLST -l tree", self.TREE_LIST),
            ("NLST tree", self.TREE_NLST),
            ("LIST -a tree", self.TREE_NLST),
            ("LIST tree/*.txt", self.TREE_LIST[4:]),
            ("NLST tree/*.txt", ["readme.txt", "ro.txt"]),
            ("LIST tree/x.zip", ["tree\\x.zip not found"]),
            ("LIST empty", ["total 0"]),
            ("NLST empty", [""]),
        ]
        for command, expected in cases:
            with self.subTest(command):
                self.assertEqual(self.listing(ftp, command), expected)
        # Every line is 57 bytes plus its name, CR LF included.
        self.assertEqual(len(self.TREE_LIST[4]) + 2, 57 + len("readme.txt"))

    def test_listing_longer_than_its_first_count(self):
        # Each link's target is shown one character longer than it is stored ("e:\\" as
        # "/e:/"), and the sizes of 3 GiB files print with ten digits.
        folder = self.path("ftp/many")
        os.makedirs(folder)
        with open(os.path.join(folder, "links.lnk"), "w") as links:
            links.write("".join("l%03d|e:\\\n" % n for n in range(300)))
        set_time(os.path.join(folder, "links.lnk"), local_time(2001, 7, 4, 8, 0))
        for n in range(40):
            with open(os.path.join(folder, "big%02d.iso" % n), "wb") as big:
                big.truncate(3 << 30)
            set_time(os.path.join(folder, "big%02d.iso" % n), local_time(2020, 5, 5, 9, 0))
        lines = self.listing(self.control(), "LIST many/*")
        expected = ([line("lw", 0, "Mar  1  1996", "l%03d -> /e:/" % n) for n in range(300)]
                    + [line("-w", 3 << 30, "May  5  2020", "big%02d.iso" % n) for n in range(40)])
        expected.append(line("-w", 300 * 9, "Jul  4  2001", "links.lnk"))
        self.assertEqual(lines, expected)

    def test_active_listing(self):
        ftp = self.control()
        ftp.command("CWD tree")
        first, content, last = download(ftp, "LIST", passive=False)
        self.assertEqual(first, "150 Opening data connection")
        self.assertEqual(listing_lines(content), self.TREE_LIST)
        self.assertEqual(last, "226 Transfer complete")

    def test_names_are_found_case_blind(self):
        ftp = self.control()
        for name in ("tree/readme.txt", "TREE/ReadMe.Txt"):
            with self.subTest(name):
                _, content, last = download(ftp, "RETR " + name)
                self.assertEqual(content, b"r" * 1234)
                self.assertEqual(last, "226 Transfer complete - file readme.txt sent successfully")

    def test_a_link_is_entered_by_its_whole_name_only(self):
        name = "l" * 49
        os.makedirs(self.path("ftp/named"))
        self.write("ftp/named/links.lnk", (name + "|c:\\ftp\\tree\\pub\r\n").encode())
        steps = [
            # Longer than any link's name can be, and starting with this one's.
            ("CWD /c:/ftp/named/" + name + "x", "550 Directory /c:/ftp/named/%sx not found" % name),
            ("CWD /c:/ftp/named/" + name.upper(), "250 Directory changed to /c:/ftp/tree/pub"),
        ]
        ftp = self.control()
        self.assert_replies(ftp, steps)
        # Nor is a listing's pattern cut to a link's width.
        for pattern, names in (("l*", [name, "links.lnk"]),
                               (name + "?", ["\\c:\\ftp\\named\\%s? not found" % name])):
            with self.subTest(pattern):
                self.assertEqual(self.listing(ftp, "NLST /c:/ftp/named/" + pattern), names)

    def test_long_names(self):
        os.makedirs(self.path("ftp/long"))
        self.write("ftp/long/Long File Name.text", b"long")
        ftp = self.control()
        names = self.listing(ftp, "NLST long")
        self.assertEqual(len(names), 1, names)
        if IS_16_BIT:
            # The DOS form: a short alias, upper case as DOS gives it and shown in lower case.
            self.assertRegex(names[0], r"^[a-z0-9_]{1,6}~[0-9a-z]{1,6}\.tex$")
            self.assertLessEqual(len(names[0].split(".")[0]), 8)
        else:
            self.assertEqual(names, ["long file name.text"])
        _, content, _ = download(ftp, "RETR long/" + names[0])
        self.assertEqual(content, b"long")

    def test_names_beginning_with_a_four_byte_character(self):
        # Their first byte is among the Telnet codes that are trimmed off a command's ends.
        folder = self.path("ftp/wide")
        os.makedirs(folder)
        ftp = self.control()
        ftp.encoding = "utf-8"
        ftp.command("CWD wide")
        file, directory = "\U0001F600.txt", "\U00020000dir"
        _, last = upload(ftp, "STOR " + file, b"smile")
        self.assertEqual(last, "226 Transfer complete - file %s received successfully" % file)
        self.assertEqual(ftp.command("MKD " + directory),
                         '257 "/c:/ftp/wide/%s" directory created' % directory)
        self.assertEqual(sorted(os.listdir(os.fsencode(folder))),
                         sorted(name.encode() for name in (file, directory)))
        # Listings are read as bytes: each name shown as the drive holds it.
        shown = sorted(name.encode().decode("latin-1") for name in (file, directory))
        names = sorted(self.listing(ftp, "NLST"))
        lines = self.listing(ftp, "LIST")
        if IS_16_BIT:
            # DOS has no such characters: both are shown by their aliases, which lead back.
            self.assertEqual(len(names), 2, names)
            self.assertTrue(all("~" in name for name in names), names)
        else:
            self.assertEqual(names, shown)
        self.assertEqual(sorted(line.split(" ")[-1] for line in lines[1:]), names)
        stored = next(name for name in names if name.endswith(".txt")) if IS_16_BIT else file
        _, content, _ = download(ftp, "RETR " + stored)
        self.assertEqual(content, b"smile")

    def test_directory_and_file_commands(self):
        work = self.path("ftp/work")
        os.makedirs(work)
        self.write("ftp/work/a.txt", b"aaa")
        self.write("ftp/work/b.txt", b"bbb")
        os.makedirs(os.path.join(work, "sub"))
        self.write("ftp/work/readonly.txt", b"ro")
        os.chmod(os.path.join(work, "readonly.txt"), 0o444)
        ftp = self.control()
        ftp.command("CWD work")
        steps = [
            ("PWD", '257 "/c:/ftp/work" is working directory'),
            ("MKD new", '257 "/c:/ftp/work/new" directory created'),
            ("MKD new", "550 Cannot create directory /c:/ftp/work/new"),
            ("CWD new", "250 Directory changed to /c:/ftp/work/new"),
            ("CDUP", "250 Directory changed to /c:/ftp/work"),
            ("CWD a.txt", "550 Directory /c:/ftp/work/a.txt not found"),
            ("RMD sub2", "550 Directory /c:/ftp/work/sub2 not found"),
            ("DELE gone.txt", "550 File /c:/ftp/work/gone.txt not found"),
            ("DELE", "501 Syntax error - no filename specified"),
            ("RNTO x.txt", "503 Bad sequence - need RNFR first"),
            ("RNFR sub", "550 File /c:/ftp/work/sub not found"),
            ("RNFR a.txt", "350 Command OK - waiting for name"),
            ("RNTO b.txt", "553 Cannot rename to /c:/ftp/work/b.txt"),
            ("RNTO c.txt", "503 Bad sequence - need RNFR first"),
            ("RNFR a.txt", "350 Command OK - waiting for name"),
            ("RNTO new/c.txt", "250 File renamed to /c:/ftp/work/new/c.txt"),
            ("RMD new", "550 Cannot remove directory /c:/ftp/work/new"),
            ("DELE new/c.txt", "250 File /c:/ftp/work/new/c.txt deleted"),
            ("RMD new", "250 Directory /c:/ftp/work/new removed"),
            ("DELE readonly.txt", "250 File /c:/ftp/work/readonly.txt deleted"),
        ]
        self.assert_replies(ftp, steps)
        self.assertEqual(sorted(os.listdir(work)), ["b.txt", "sub"])
        self.assertEqual(self.read("ftp/work/b.txt"), b"bbb")

    def test_failed_delete_restores_read_only(self):
        folder = self.path("ftp/locked")
        os.makedirs(folder)
        self.write("ftp/locked/ro.txt", b"ro")
        os.chmod(os.path.join(folder, "ro.txt"), 0o444)
        # An immutable folder: even root cannot unlink in it, but may change a file's mode.
        if subprocess.run(["chattr", "+i", folder], capture_output=True).returncode != 0:
            self.skipTest("no immutable attribute on this file system")
        self.addCleanup(subprocess.run, ["chattr", "-i", folder], capture_output=True)
        ftp = self.control()
        self.assertEqual(ftp.command("DELE locked/ro.txt"),
                         "550 Cannot delete file /c:/ftp/locked/ro.txt")
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, "ro.txt")).st_mode), 0o444)

    def test_size_mdtm_allo(self):
        ftp = self.control()
        free = shutil.disk_usage(self.drive).free
        steps = [
            ("SIZE tree/readme.txt", "213 1234"),
            ("SIZE tree/pub", "550 /c:/ftp/tree/pub: no such file"),
            ("SIZE", "501 Syntax error - no filename specified"),
            ("MDTM tree/readme.txt", "213 19950301100000"),
            ("MDTM nothing.txt", "550 /c:/ftp/nothing.txt: no such file"),
            ("ALLO", "501 Syntax error - no size specified"),
        ]
        self.assert_replies(ftp, steps)
        reply = ftp.command("ALLO 1000")
        found = re.match(r"^200 Command OK - (\d+) bytes available on drive C:$", reply)
        self.assertTrue(found, reply)
        # The free space of a large drive is not cut to 32 bits (parallel tests change it a bit).
        self.assertLess(abs(int(found.group(1)) - free), free // 20 + (1 << 30))

    def test_sparse_file_of_three_gigabytes(self):
        ftp = self.control()
        self.assertEqual(ftp.command("SIZE huge.iso"), "213 3221225472")
        self.assertEqual(self.listing(ftp, "LIST huge.iso"),
                         [line("-w", 3 << 30, "May  5  2020", "huge.iso")])
        _, content, last = download(ftp, "RETR huge.iso", rest=(3 << 30) - 72)
        self.assertEqual(content, bytes(72))
        self.assertTrue(last.startswith("226"), last)

    def wait_for_file(self, relative, seconds=5):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if os.path.exists(self.path(relative)) and self.read(relative).endswith(b"\n"):
                return self.read(relative)
            time.sleep(0.05)
        self.fail("%s was not written" % relative)

    def test_site_exec(self):
        ftp = self.control()
        reply = ftp.command('SITE EXEC bin/record.sh one "two words" $(touch${IFS}pwned);x MiXed')
        found = re.match(r"^200 EXEC successfull \(TID=(\d+)\)$", reply)
        self.assertTrue(found, reply)
        self.assertGreaterEqual(int(found.group(1)), 32)
        arguments = self.wait_for_file("ftp/args.out").decode().split("\n")[:-1]
        self.assertEqual(arguments, ["one", "two words", "$(touch${IFS}pwned);x", "MiXed"])
        cwd = self.wait_for_file("ftp/cwd.out").decode().strip()
        self.assertEqual(os.path.realpath(cwd), os.path.realpath(self.path("ftp")))
        self.assertFalse(os.path.exists(self.path("ftp/pwned")))
        # Standard input and output on /dev/null, and none of the server's sockets inherited.
        descriptors = dict(entry.split(" ", 1) for entry in
                           self.read("ftp/fds.out").decode().splitlines())
        descriptors = {int(path.rsplit("/", 1)[1]): target for path, target in descriptors.items()}
        self.assertEqual((descriptors[0], descriptors[1]), ("/dev/null", "/dev/null"))
        self.assertEqual([t for t in descriptors.values() if t.startswith(("socket:", "anon_inode:"))],
                         [])
        steps = [
            ("SITE EXECUTE bin/record.sh", "501 SITE option not supported"),
            ("SITE HELP", "501 SITE option not supported"),
            ("SITE EXEC", "501 Syntax error - no executable specified"),
            ("SITE EXEC bin/nothing.sh", "501 Cannot EXEC command line (error=2)"),
        ]
        self.assert_replies(ftp, steps)
        # Without the execute right.
        self.assertEqual(self.control("nox").command("SITE EXEC bin/record.sh"),
                         "501 Access denied")

    def test_hostile_lines_leave_the_server_serving(self):
        lines = ["RETR " + "../" * 160, "LIST " + "*" * 490, "NLST " + "?" * 400, "MKD " + "a/" * 240,
                 "CWD " + "~/" * 240, "SITE EXEC " + "x" * 490, "SITE EXEC a " + '"' * 400,
                 "PORT 999999999999,1,1,1,1,1", "PORT 127,0,0,1,-1,5", "REST -5",
                 "REST 99999999999999999999", "SIZE " + "\xff" * 10, "MDTM " + "%s%n" * 100,
                 "DELE %n%n%n", "RNFR hostile.txt", "RNTO " + "y" * 490, "ALLO 99999999999999999",
                 "STOU " + "." * 400, "HELP " + "h" * 490, "LIST -" + "l" * 490, "STAT " + "%" * 400,
                 "CWD \x00\x01\x02", "RETR " + "x" * 2000, "USER " + "u" * 2000]
        self.write("ftp/hostile.txt", b"h")
        ftp = self.control()
        for text in lines:
            with self.subTest(text[:20]):
                ftp.putcmd(text)
                ftp.putcmd("NOOP")
                # Whatever the line got (a long one arrives as several), the NOOP is answered.
                for _ in range(10):
                    if ftp.reply() == "200 Command OK":
                        break
                else:
                    self.fail("no answer to NOOP after %r" % text[:40])
        self.assertIsNone(self.server.process.poll())
        self.assertEqual(self.listing(self.control(), "NLST tree"), self.TREE_NLST)

    def test_confined_user_stays_at_home(self):
        ftp = self.control("carol")
        self.assertEqual(ftp.command("PWD"), '257 "/" is working directory')
        _, content, _ = download(ftp, "RETR inside.txt")
        self.assertEqual(content, b"inside")
        attempts = ["../../secret.txt", "/../secret.txt", "/c:/ftp/secret.txt",
                    "c:\\ftp\\secret.txt", "c:/ftp/secret.txt", "out/secret.txt",
                    "escape/secret.txt", "far/secret2.txt"]
        for name in attempts:
            with self.subTest(name):
                first, content, _ = download(ftp, "RETR " + name)
                self.assertIsNone(content, "got %r" % content)
                self.assertTrue(first.startswith("550"), first)
        for directory in ("..", "../..", "/c:/ftp", "c:\\", "out", "escape", "far"):
            with self.subTest(directory):
                ftp.command("CWD " + directory)
                self.assertEqual(ftp.command("PWD"), '257 "/" is working directory')
                ftp.command("CWD /")
        for directory in ("escape", "far", "out"):
            with self.subTest("LIST " + directory):
                _, content, _ = download(ftp, "NLST " + directory)
                self.assertNotIn(b"secret", content or b"")

    def test_a_folder_swapped_for_a_link_during_a_download_leaks_nothing(self):
        secret_inside_drive = self.path("ftp/swap-secret")
        secret_outside_drive = os.path.join(self.outside, "swap-secret")
        cases = [("bob", "ftp/swapb", "swapb", secret_outside_drive),
                 ("carol", "ftp/home/carol/swapc", "swapc", secret_inside_drive)]
        for user, folder, client_folder, secret in cases:
            with self.subTest(user):
                os.makedirs(self.path(folder))
                with open(os.path.join(self.path(folder), "data.bin"), "wb") as data:
                    data.truncate(64 << 20)
                os.makedirs(secret, exist_ok=True)
                with open(os.path.join(secret, "data.bin"), "wb") as data:
                    data.write(b"S" * (8 << 20))
                ftp = self.control(user)
                data = self.start_transfer(ftp, "RETR %s/data.bin" % client_folder)
                received = data.socket.recv(1 << 16)
                os.rename(self.path(folder), self.path(folder + "-old"))
                os.symlink(secret, self.path(folder))
                try:
                    received += data.receive_all()
                except ConnectionResetError:
                    data.close()  # the download ended as failed, with a hard close
                self.assertNotIn(b"S", received)
                self.assertIn(ftp.reply()[:3], ("226", "426"))

    def test_a_folder_swapped_for_a_link_during_an_upload_touches_nothing_there(self):
        cases = [("bob", "ftp/swapub", "swapub", os.path.join(self.outside, "swap-up")),
                 ("carol", "ftp/home/carol/swapuc", "swapuc", self.path("ftp/swap-up"))]
        for user, folder, client_folder, target in cases:
            with self.subTest(user):
                os.makedirs(self.path(folder))
                os.makedirs(target, exist_ok=True)
                # A file of the same name out there must be neither written, cut nor deleted.
                with open(os.path.join(target, "up.bin"), "wb") as victim:
                    victim.write(b"victim")
                ftp = self.control(user)
                data = self.start_transfer(ftp, "STOR %s/up.bin" % client_folder)
                data.socket.sendall(b"u" * 100000)
                self.wait_until(lambda: self.size(folder + "/up.bin") > 0, "the first bytes stored")
                os.rename(self.path(folder), self.path(folder + "-old"))
                os.symlink(target, self.path(folder))
                try:
                    data.send_all(b"u" * (4 << 20))
                except (ConnectionResetError, BrokenPipeError):
                    data.close()  # the upload ended as failed, with a hard close
                self.assertIn(ftp.reply()[:3], ("226", "426"))
                self.wait_handled(ftp)
                with open(os.path.join(target, "up.bin"), "rb") as victim:
                    self.assertEqual(victim.read(), b"victim")

    def test_anonymous_stores_only_in_the_writable_folder(self):
        ftp = self.control("anonymous", "guest@example.org")
        _, last = upload(ftp, "STOR /incoming/up.txt", b"up")
        self.assertTrue(last.startswith("226"), last)
        self.assertEqual(self.read("ftp/anon/incoming/up.txt"), b"up")
        for name in ("/up.txt", "/pub/up.txt", "../up.txt"):
            with self.subTest(name):
                first, _ = upload(ftp, "STOR " + name, b"no")
                self.assertEqual(first, "550 Access denied")
        self.assertEqual(sorted(os.listdir(self.path("ftp/anon"))), ["incoming", "pub"])

    def test_fifo_is_refused_at_once_while_others_are_served(self):
        other = self.control()
        data = self.start_transfer(other, "RETR huge.iso")
        received = [0]

        def drain():
            for _ in range(2000):  # about 130 MB, then stop
                chunk = data.socket.recv(1 << 16)
                if not chunk:
                    break
                received[0] += len(chunk)
            data.close()

        reader = threading.Thread(target=drain)
        reader.start()
        ftp = self.control()
        for command, expected in (("RETR pipe", "550 File /c:/ftp/pipe not found"),
                                  ("SIZE pipe", "550 /c:/ftp/pipe: no such file")):
            with self.subTest(command):
                start = time.monotonic()
                if command.startswith("RETR"):
                    reply, content, _ = download(ftp, command)
                else:
                    reply = ftp.command(command)
                self.assertEqual(reply, expected)
                self.assertLess(time.monotonic() - start, 2)
        # Writing to it does not hang the server either.
        start = time.monotonic()
        first, last = upload(ftp, "STOR pipe", b"into the pipe")
        self.assertLess(time.monotonic() - start, 2)
        self.assertEqual(first, "550 Cannot create file pipe")
        reply = ftp.command("NOOP")
        self.assertTrue(reply.startswith("200"), reply)
        reader.join(30)
        self.assertGreater(received[0], 1 << 20)
        self.assertLess(time.monotonic() - start, 30)


if __name__ == "__main__":
    unittest.main()
