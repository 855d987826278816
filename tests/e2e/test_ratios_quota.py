"""Ratio credit, free files and the disk quota end to end, with the figures written back into
TARVIX.INI; and a client verification library answering a login that the file refuses."""

import os
import re
import shutil
import time
import unittest

from ftp_helpers import Control, DataConnection, ServerCase, download, upload
from tarvix_fixture import free_port
from tarvix_fixture import BUILD_DIR, IS_16_BIT, TarvixFolder, TarvixProcess, ini_text

NO_CREDIT = "550 Sorry, insufficient credit for download - upload first"


def account(name, home, *keys):
    lines = ["[USER=%s]" % name, "Password=", "HomeDir=" + home, "Access1=%s,RWMCDLP" % home]
    return "\r\n".join(lines + list(keys)) + "\r\n"


def ratio_account(name, kind, up, down, *keys):
    return account(name, "c:\\r", "RatiosEnable=YES", "Ratios=" + kind, "RatioUp=%d" % up,
                   "RatioDown=%d" % down, *keys)


def quota_account(name, maximum, current):
    return account(name, "c:\\q\\" + name, "QuotaEnable=YES",
                   "QuotaMaxCurrent=%d,%d" % (maximum, current))


def sections_of(text):
    """{section name in lower case: [(key, value), ...]} and how often each header appears."""
    sections, counts, current = {}, {}, None
    for raw in text.splitlines():
        found = re.match(r"^\[(.*)\]$", raw.strip())
        if found:
            current = found.group(1).lower()
            counts[current] = counts.get(current, 0) + 1
            sections.setdefault(current, [])
        elif "=" in raw and current is not None:
            key, value = raw.split("=", 1)
            sections[current].append((key.strip().lower(), value.strip()))
    return sections, counts


class RatiosAndQuota(ServerCase):
    sections = (
        ratio_account("fps", "FilesPerSession", 1, 2)
        + ratio_account("bps", "BytesPerSession", 1, 1)
        + ratio_account("fo", "FilesOverall", 1, 2, "LoginMesFile=")
        + ratio_account("fo2", "FilesOverall", 1, 1, "RatiosCredit=1")
        + ratio_account("bo", "BytesOverall", 1, 1, "RatiosCredit=5000")
        + ratio_account("boinf", "BytesOverall", 1, 1, "RatiosCredit=inf")
        + "[RATIOS]\r\nFree1=*.nfo\r\n"
        + quota_account("q1", 100000, 0)
        + quota_account("q2", 100000, 0)
        + quota_account("q3", 1000, 5000)
        + quota_account("q4", 100000, 0)
        + quota_account("q5", 100000, 0)
        + quota_account("q6", 100000, 400)
        + quota_account("q7", 100000, 0)
        + ratio_account("fo3", "FilesOverall", 1, 1, "RatiosCredit=1"))

    @classmethod
    def prepare(cls, folder):
        for relative, size in (("r/f1000.bin", 1000), ("r/f5000.bin", 5000), ("r/info.nfo", 10),
                               ("r/base3000.bin", 3000)):
            path = folder.drive_file(relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(os.urandom(size))
        for name in ("q1", "q2", "q3", "q4", "q5", "q6", "q7"):
            os.makedirs(folder.drive_file("q/" + name))

    def stored(self, user, key):
        sections, counts = sections_of(self.folder.read_ini())
        self.assertEqual(counts.get("user=" + user), 1, "one section of " + user)
        values = [value for k, value in sections["user=" + user] if k == key.lower()]
        return values[-1] if values else None

    def retr(self, ftp, name):
        first, content, last = download(ftp, "RETR " + name)
        return last if content is not None else first

    def stor(self, ftp, name, size, command="STOR", rest=None):
        _, last = upload(ftp, "%s %s" % (command, name), os.urandom(size), rest=rest)
        return last

    def test_files_per_session(self):
        ftp = self.control("fps")
        self.assertEqual(self.retr(ftp, "f1000.bin"), NO_CREDIT)
        self.assertTrue(self.retr(ftp, "info.nfo").startswith("226"), "free files cost nothing")
        self.assertTrue(self.stor(ftp, "fps-up.bin", 10).startswith("226"))
        status = ftp.command("STAT").split("\n")
        self.assertIn("    Using UL/DL ratio 1/2, counting files per session", status)
        self.assertIn("    Current UL/DL ratio credit 2 files", status)
        # One upload with RatioDown 2 / RatioUp 1 earns two downloads.
        self.assertTrue(self.retr(ftp, "f1000.bin").startswith("226"))
        self.assertTrue(self.retr(ftp, "f5000.bin").startswith("226"))
        self.assertEqual(self.retr(ftp, "f1000.bin"), NO_CREDIT)
        self.assertIsNone(self.stored("fps", "RatiosCredit"), "per-session credit is not stored")
        # The next session starts from nothing again, and an empty upload earns nothing.
        ftp = self.control("fps")
        self.assertTrue(self.stor(ftp, "fps-empty.bin", 0).startswith("226"))
        self.assertEqual(self.retr(ftp, "f1000.bin"), NO_CREDIT)

    def test_bytes_per_session_credit_is_the_bytes_moved(self):
        ftp = self.control("bps")
        self.assertTrue(self.stor(ftp, "bps-up.bin", 1000).startswith("226"))
        self.assertTrue(self.retr(ftp, "f1000.bin").startswith("226"))
        self.assertEqual(self.retr(ftp, "f1000.bin"), NO_CREDIT)
        # Appending 500 bytes to a 3000-byte file earns 500, not the file's 3500.
        for command, rest in (("APPE", None), ("STOR", 3000)):
            with self.subTest(command):
                shutil.copy(self.path("r/base3000.bin"), self.path("r/bps-grow.bin"))
                ftp = self.control("bps")
                self.assertTrue(self.stor(ftp, "bps-grow.bin", 500, command, rest).startswith("226"))
                self.assertEqual(os.path.getsize(self.path("r/bps-grow.bin")), 3500)
                self.assertEqual(self.retr(ftp, "f1000.bin"), NO_CREDIT)

    def test_files_overall_credit_is_stored_in_the_users_section(self):
        ftp = self.control("fo")
        self.assertEqual(self.retr(ftp, "f1000.bin"), NO_CREDIT)
        self.assertTrue(self.stor(ftp, "fo-up.bin", 10).startswith("226"))
        self.assertEqual(self.stored("fo", "RatiosCredit"), "2.000000")
        self.assertTrue(self.retr(ftp, "f1000.bin").startswith("226"))
        self.assertEqual(self.stored("fo", "RatiosCredit"), "1.000000")
        # Another session of the same user spends what is left.
        other = self.control("fo")
        self.assertTrue(self.retr(other, "f1000.bin").startswith("226"))
        self.assertEqual(self.stored("fo", "RatiosCredit"), "0.000000")
        self.assertEqual(self.retr(ftp, "f1000.bin"), NO_CREDIT)

    def test_a_download_that_never_starts_gives_its_charge_back(self):
        ftp = self.control("fo2")
        data = DataConnection(ftp)
        ftp.putcmd("RETR f1000.bin")
        self.assertEqual(ftp.command("ABOR"), "226 Aborted OK")
        data.close()
        self.assertEqual(self.stored("fo2", "RatiosCredit"), "1.000000")
        self.assertTrue(self.retr(ftp, "f1000.bin").startswith("226"))
        self.assertEqual(self.stored("fo2", "RatiosCredit"), "0.000000")

    def test_a_download_that_fails_to_connect_gives_its_charge_back(self):
        ftp = self.control("fo3")
        # A free port: the server's connect is refused.
        closed = free_port()
        reply = ftp.command("PORT 127,0,0,1,%d,%d" % (closed // 256, closed % 256))
        self.assertTrue(reply.startswith("200"), reply)
        ftp.putcmd("RETR f1000.bin")
        self.assertTrue(ftp.reply().startswith("150"))
        self.assertRegex(ftp.reply(), r"^4[25]\d ")
        self.assertEqual(self.stored("fo3", "RatiosCredit"), "1.000000")

    def test_bytes_overall(self):
        ftp = self.control("bo")
        self.assertTrue(self.retr(ftp, "f5000.bin").startswith("226"))
        self.assertEqual(self.stored("bo", "RatiosCredit"), "0.000000")
        self.assertEqual(self.retr(ftp, "f1000.bin"), NO_CREDIT)
        self.assertTrue(self.stor(ftp, "bo-up.bin", 1234).startswith("226"))
        self.assertEqual(self.stored("bo", "RatiosCredit"), "1234.000000")
        # A credit that is not a plain number counts as none.
        self.assertEqual(self.retr(self.control("boinf"), "f1000.bin"), NO_CREDIT)

    def usage(self, user):
        return self.stored(user, "QuotaMaxCurrent")

    def test_quota_refuses_uploads_beyond_the_maximum(self):
        ftp = self.control("q1")
        self.assertTrue(self.stor(ftp, "a.bin", 60000).startswith("226"))
        self.assertEqual(self.usage("q1"), "100000,60000")
        status = ftp.command("STAT").split("\n")
        self.assertIn("    Maximum disk quota limited to 97 Kbytes", status)
        self.assertIn("    Used disk quota 58 Kbytes, available 39 Kbytes", status)
        self.assertEqual(self.stor(ftp, "b.bin", 60000),
                         "452 Sorry, insufficient disk quota - receive file b.bin aborted")
        self.assertFalse(os.path.exists(self.path("q/q1/b.bin")))
        self.assertEqual(self.usage("q1"), "100000,60000")
        self.assertEqual(ftp.command("DELE a.bin"), "250 File /c:/q/q1/a.bin deleted")
        self.assertEqual(self.usage("q1"), "100000,0")

    def test_usage_follows_the_stored_bytes(self):
        ftp = self.control("q5")
        steps = [
            ("STOR", 60000, None, 60000),
            # Replacing a file gives its old size back first.
            ("STOR", 60000, None, 60000),
            ("APPE", 10000, None, 70000),
            # A restarted upload keeps its first bytes charged.
            ("STOR", 10000, 20000, 30000),
        ]
        for command, size, rest, usage in steps:
            with self.subTest(command=command, rest=rest):
                self.assertTrue(self.stor(ftp, "a.bin", size, command, rest).startswith("226"))
                self.assertEqual(os.path.getsize(self.path("q/q5/a.bin")), usage)
                self.assertEqual(self.usage("q5"), "100000,%d" % usage)

    def test_two_sessions_of_one_user_share_the_quota(self):
        first, second = self.control("q2"), self.control("q2")
        self.assertTrue(self.stor(first, "a.bin", 50000).startswith("226"))
        self.assertTrue(self.stor(second, "b.bin", 50000).startswith("226"))
        self.assertEqual(self.usage("q2"), "100000,100000")
        self.assertTrue(self.stor(first, "c.bin", 1).startswith("452"))

    def test_usage_above_the_maximum_refuses_every_upload(self):
        self.assertTrue(self.stor(self.control("q3"), "a.bin", 10).startswith("452"))
        self.assertEqual(self.usage("q3"), "1000,5000")

    def read_only_ini(self):
        os.chmod(self.folder.ini_path, 0o444)
        self.addCleanup(os.chmod, self.folder.ini_path, 0o644)

    def test_a_record_that_cannot_be_written_is_told_never_lost_silently(self):
        problem = "PROBLEM: Cannot write QuotaMaxCurrent of user %s to the configuration file - %s"
        # A charge the record cannot take refuses the upload, for what it is.
        ftp = self.control("q4")
        self.read_only_ini()
        self.assertEqual(self.stor(ftp, "a.bin", 1000),
                         "451 Cannot record the disk quota - receive file a.bin aborted")
        self.assertEqual(self.usage("q4"), "100000,0")
        self.assertFalse(os.path.exists(self.path("q/q4/a.bin")))
        self.wait_for_screen(re.escape(problem % ("Q4", "charge refused")))
        self.wait_for_screen(r"Error receiving file .*a\.bin, aborting \(disk quota record "
                             r"cannot be written\)")
        # DELE still deletes; the bytes it could not give back are named.
        self.write("q/q6/old.bin", b"x" * 400)
        self.assertEqual(self.control("q6").command("DELE old.bin"), "250 File /c:/q/q6/old.bin deleted")
        self.assertFalse(os.path.exists(self.path("q/q6/old.bin")))
        self.assertEqual(self.usage("q6"), "100000,400")
        self.wait_for_screen(re.escape(problem % ("Q6", "400 bytes not given back")))

    def test_an_upload_whose_record_turns_read_only_names_the_bytes_it_kept(self):
        ftp = self.control("q7")
        data = self.start_transfer(ftp, "STOR big.bin")
        data.socket.sendall(os.urandom(16384))
        self.assertTrue(self.wait_until(lambda: self.usage("q7") == "100000,16384"))
        self.read_only_ini()
        try:
            data.send_all(os.urandom(40000))
        except OSError:
            pass  # the server may have closed first
        self.assertEqual(ftp.reply(),
                         "451 Cannot record the disk quota - receive file big.bin aborted")
        self.assertFalse(os.path.exists(self.path("q/q7/big.bin")))
        self.assertEqual(self.usage("q7"), "100000,16384", "what the operator has to mend")
        self.wait_for_screen(re.escape("PROBLEM: Cannot write QuotaMaxCurrent of user Q7 to the "
                                       "configuration file - 16384 bytes not given back"))

    def wait_until(self, condition, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if condition():
                return True
            time.sleep(0.02)
        return condition()


class IPHomeRecords(ServerCase):
    """A login on an IP home keeps its figures in the home's own section of the user."""

    sections = ("[IP-HOMES]\r\nIP1=127.0.0.1\r\n"
                "[USER=eve]\r\nPassword=\r\nHomeDir=c:\\elsewhere\r\n"
                + ratio_account("eve@1", "FilesOverall", 1, 1, "QuotaEnable=YES",
                                "QuotaMaxCurrent=100000,0"))

    @classmethod
    def prepare(cls, folder):
        os.makedirs(folder.drive_file("r"))

    def test_credit_and_usage_go_to_the_homes_section(self):
        ftp = self.control("eve")
        _, last = upload(ftp, "STOR up.bin", os.urandom(3000))
        self.assertTrue(last.startswith("226"), last)
        sections, _ = sections_of(self.folder.read_ini())
        home = dict(sections["user=eve@1"])
        self.assertEqual((home["ratioscredit"], home["quotamaxcurrent"]), ("1.000000", "100000,3000"))
        self.assertEqual(sorted(dict(sections["user=eve"])), ["homedir", "password"])


class ClientLibrary(unittest.TestCase):
    LIBRARY = "tarvix_test_clientlib%s.so" % ("20" if IS_16_BIT else "32")

    def run_server(self, library_entry, place):
        port = free_port()
        folder = TarvixFolder()
        self.addCleanup(folder.cleanup)
        os.makedirs(folder.drive_file("libhome"))
        built = os.path.join(BUILD_DIR, "tests", "client_library", self.LIBRARY)
        if not os.path.exists(built) and "TARVIX_BUILD_DIR" not in os.environ:
            self.skipTest("no build folder given and none at " + built)
        shutil.copy(built, place(folder))
        folder.write_ini(ini_text(port, "LogIPNames=NO\r\n", (
            "[USER=ALL]\r\nAccess1=c:\\libhome,RWMCDLP\r\n"
            "[USER=bob]\r\nPassword=\r\nHomeDir=c:\\libhome\r\n"
            "[EXTERNAL]\r\nClientCheckDLL1=%s\r\n" % library_entry)))
        server = TarvixProcess(tarvix=folder.folder)
        self.addCleanup(server.stop)
        self.assertTrue(server.wait_listening(port), server.screen())
        return port, server

    def test_library_answers_a_login_the_file_refuses(self):
        places = [
            ("bare name beside TARVIX.INI", self.LIBRARY, lambda folder: folder.folder),
            ("drive path", "c:\\" + self.LIBRARY, lambda folder: folder.drive),
        ]
        for title, entry, place in places:
            with self.subTest(title):
                port, server = self.run_server(entry, place)
                # The line comes before the server listens.
                self.assertIsNotNone(server.wait_for_line(
                    "Loaded client verification DLL " + re.escape(entry), 1), server.screen())
                ftp = Control(port, "LIBUSER", "libpass")
                self.assertEqual(ftp.command("PWD"), '257 "/c:/libhome" is working directory')
                ftp.close()
                refused = Control(port)
                self.assertEqual(refused.command("USER LIBUSER")[:3], "331")
                self.assertEqual(refused.command("PASS wrong")[:3], "530")
                refused.close()
                # The file's own yes still counts.
                Control(port, "bob", "any").close()


if __name__ == "__main__":
    unittest.main()
