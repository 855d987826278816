"""Uploads the host's file system refuses part way. The program runs under a file-size limit (as
an administrator's `ulimit -f` sets it), so a write past the limit fails as on a full disk: the
client gets the disk-full reply, the file is left as a failed upload leaves it, and the disk quota
record follows exactly the bytes the file really holds. The server lives on and serves the next
upload in full."""

import os
import re
import signal
import socket
import struct
import unittest

from ftp_helpers import Control, ServerCase
from test_ratios_quota import sections_of

DISK_FULL = "426 Data connection closed - cannot write file %s, disk full?"
COMPLETE = "226 Transfer complete - file %s received successfully"
# Far from the maximum, so that neither a charge nor a give-back meets an end of the record.
MAXIMUM, START_USAGE = 10 ** 12, 10 ** 9
# The file an APPE or a REST and STOR is sent for holds OLD_SIZE bytes; the restart keeps KEPT.
OLD_SIZE, KEPT = 10000, 4000
CHUNK = 16384


class QuotaUserUnderALimit:
    """A quota user with home c:\\q, and the server under the file-size limit a subclass names."""

    file_size_limit = None
    # The log file is written under the same limit, and stays far below it.
    extra_global = "Logfile=c:\\tarvix.log\r\n"
    sections = "".join("[USER=%s]\r\nPassword=\r\nHomeDir=c:\\q\r\nAccess1=c:\\q,RWMCDL\r\n"
                       "QuotaEnable=YES\r\nQuotaMaxCurrent=%d,%d\r\n" % (user, MAXIMUM, START_USAGE)
                       for user in ("quser", "quser2"))

    @classmethod
    def prepare(cls, folder):
        os.makedirs(folder.drive_file("q"))

    def usage(self, user="quser"):
        sections, _ = sections_of(self.folder.read_ini())
        record = [value for key, value in sections["user=" + user] if key == "quotamaxcurrent"]
        maximum, current = record[-1].split(",")
        self.assertEqual(int(maximum), MAXIMUM)
        return int(current)

    def send(self, ftp, command, content, rest=None):
        """Sends `content` on ftplib's own data connection; the final reply, whether the server
        read it all or closed the connection before the end."""
        data = ftp.transfercmd(command, rest)
        try:
            data.sendall(content)
        except OSError:
            pass  # the server stopped reading and closed: the reply tells why
        finally:
            data.close()
        return ftp.getmultiline()

    def size_or_none(self, relative):
        size = self.size(relative)
        return None if size < 0 else size

    def upload_fits(self, ftp, name, content):
        """A STOR of a new file below the limit: completed, exact bytes, charged in full."""
        before = self.usage()
        self.assertEqual(self.send(ftp, "STOR " + name, content), COMPLETE % name)
        self.wait_handled(ftp)
        self.assertEqual(self.read("q/" + name), content)
        self.assertEqual(self.usage() - before, len(content))

    def start_over_the_limit(self, command, name, existing):
        """`command` for `name` (holding OLD_SIZE bytes first when `existing`) running, with the
        upload's bytes sent up to past the limit: (control, data connection, the old bytes, the
        upload, the record before, the session's number)."""
        old = os.urandom(OLD_SIZE) if existing else b""
        if existing:
            self.write("q/" + name, old)
        usage_before = self.usage()
        content = os.urandom(self.file_size_limit * 2)
        ftp = Control(self.port, "quser")
        self.addCleanup(ftp.close_quietly)
        data = self.start_transfer(ftp, "%s %s" % (command, name))
        started = self.wait_for_screen(r"\((\d+)\) Receiving file c:\\q\\%s$" % re.escape(name))
        session = re.search(r"\((\d+)\) Receiving", started).group(1)
        try:
            # Most of the room at once, then the rest with what comes next right behind it.
            data.socket.sendall(content[:self.file_size_limit - CHUNK])
            data.socket.send(content[self.file_size_limit - CHUNK:])
        except OSError:
            pass  # refused already
        return ftp, data, old, content, usage_before, session

    def assert_record_follows_the_file(self, name, old, content, usage_before):
        """The file keeps its old bytes and a prefix of the upload at most, and the record changed
        by exactly the bytes the file gained or lost."""
        size = self.size_or_none("q/" + name)
        if size is not None:
            stored = self.read("q/" + name)
            self.assertEqual(stored[:len(old)], old)
            gained = stored[len(old):]
            self.assertEqual(gained, content[:len(gained)], "a prefix of the upload")
        self.assertEqual(self.usage() - usage_before, (size or 0) - len(old),
                         "the record follows the bytes the file holds")


class RefusedWrites(QuotaUserUnderALimit):
    """The cases for one limit; a subclass names it (both far below it and with a few chunks of
    room, so the failures come at once and after some writes have succeeded)."""

    def test_uploads_below_the_limit_complete(self):
        ftp = self.control("quser")
        for size in (self.file_size_limit // 2, self.file_size_limit):
            with self.subTest(size=size):
                self.upload_fits(ftp, "fits-%d.bin" % size, os.urandom(size))

    def test_a_write_past_the_limit_fails_the_upload_as_a_full_disk(self):
        cases = [
            # (command, REST offset, the target holds OLD_SIZE bytes before)
            ("STOR", None, False),
            ("STOR", None, True),
            ("APPE", None, True),
            ("STOR", KEPT, True),
        ]
        # Past the limit by less than a chunk, and by the limit itself.
        overs = (CHUNK // 4, self.file_size_limit)
        ftp = self.control("quser")
        for command, rest, existing in cases:
            for over in overs:
                name = ("%s-%s-%s-%d.bin" % (command, rest, existing, over)).lower()
                with self.subTest(command=command, rest=rest, existing=existing, over=over):
                    old = os.urandom(OLD_SIZE) if existing else b""
                    if existing:
                        self.write("q/" + name, old)
                    usage_before = self.usage()
                    content = os.urandom(self.file_size_limit + over)

                    self.assertEqual(self.send(ftp, "%s %s" % (command, name), content, rest),
                                     DISK_FULL % name)
                    logged = (r"Error receiving file c:\\q\\%s, aborting \(error writing to disk "
                              r"- no space\?\)" % re.escape(name))
                    self.wait_for_screen(logged + "$")
                    self.wait_handled(ftp)
                    with open(self.path("tarvix.log"), newline="") as log:
                        self.assertRegex(log.read(), "(?m)" + logged + "\r$")

                    size = self.size_or_none("q/" + name)
                    if command == "APPE":
                        stored = self.read("q/" + name)
                        self.assertEqual(stored[:OLD_SIZE], old)
                        gained = stored[OLD_SIZE:]
                        self.assertLess(len(gained), len(content))
                        self.assertEqual(gained, content[:len(gained)], "a prefix of the upload")
                    elif rest is not None:
                        self.assertEqual(self.read("q/" + name), old[:rest], "cut back to REST")
                    elif existing:
                        # A failed replacement's first bytes had cut the old file away.
                        self.assertIsNone(size, "the failed replacement is removed")
                    else:
                        self.assertIsNone(size, "the failed new file is removed")
                    self.assertEqual(self.usage() - usage_before, (size or 0) - len(old),
                                     "the record follows the bytes the file holds")

                    # The session goes on, and the next upload that fits is whole.
                    self.upload_fits(ftp, "next-" + name, os.urandom(CHUNK * 2 + 1))
        self.assertIsNone(self.server.process.poll(), "the server is still running")

    def test_a_session_dropped_during_a_refused_upload(self):
        """The client resets its control connection while the upload runs past the limit:
        whether the server meets the drop or the refusal first, the file keeps a prefix of the
        upload at most, and the record keeps to what the file holds."""
        for command, existing in (("STOR", False), ("APPE", True)):
            name = "dropped-%s.bin" % command.lower()
            with self.subTest(command=command):
                ftp, data, old, content, usage_before, session = self.start_over_the_limit(
                    command, name, existing)
                ftp.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                ftp.close_quietly()
                data.close()
                self.wait_for_screen(r"\(%s\) Closing connection" % session)
                # The line comes as the session starts to go; its upload is finished after it.
                self.wait_handled(self.control("quser"))
                self.assert_record_follows_the_file(name, old, content, usage_before)

    def test_a_refused_upload_beside_one_that_fits(self):
        """Two uploads at once, their chunks taking turns: the refusal is told to its own session
        alone, and the other file is whole."""
        usage_before = self.usage()
        refused_ftp, fitting_ftp = self.control("quser"), self.control("quser")
        refused = self.start_transfer(refused_ftp, "STOR beside-refused.bin")
        fitting = self.start_transfer(fitting_ftp, "STOR beside-fits.bin")
        too_big = os.urandom(self.file_size_limit * 2)
        fits = os.urandom(self.file_size_limit - 1)
        refused_open = True
        for offset in range(0, len(too_big), CHUNK):
            fitting.socket.sendall(fits[offset:offset + CHUNK])
            if refused_open:
                try:
                    refused.socket.sendall(too_big[offset:offset + CHUNK])
                except OSError:
                    refused_open = False  # the server stopped reading it
        fitting.socket.close()
        refused.close()
        self.assertEqual(fitting_ftp.reply(), COMPLETE % "beside-fits.bin")
        self.assertEqual(refused_ftp.reply(), DISK_FULL % "beside-refused.bin")
        self.wait_handled(refused_ftp)
        self.wait_handled(fitting_ftp)
        self.assertEqual(self.read("q/beside-fits.bin"), fits)
        self.assertEqual(self.size("q/beside-refused.bin"), -1)
        self.assertEqual(self.usage() - usage_before, len(fits))


    def test_two_users_appending_to_one_file_are_each_charged_their_own_bytes(self):
        """Two users' APPE to one file, their chunks taking turns past the limit: each record
        changes by exactly that user's bytes the file holds, and a completion reply means all of
        that user's bytes are in it."""
        users = {"quser": b"A", "quser2": b"B"}
        self.write("q/shared.bin", b"")
        before = {user: self.usage(user) for user in users}
        controls = {user: self.control(user) for user in users}
        data = {user: self.start_transfer(controls[user], "APPE shared.bin") for user in users}
        still_open = set(users)
        for _ in range(0, self.file_size_limit, CHUNK):
            for user, mark in users.items():
                if user in still_open:
                    try:
                        data[user].socket.sendall(mark * CHUNK)
                    except OSError:
                        still_open.discard(user)  # the server stopped reading it
        for user in users:
            data[user].close()
        replies = {user: controls[user].reply() for user in users}
        for user in users:
            self.wait_handled(controls[user])
        stored = self.read("q/shared.bin")
        self.assertEqual(len(stored), self.file_size_limit)
        for user, mark in users.items():
            self.assertIn(replies[user], (DISK_FULL % "shared.bin", COMPLETE % "shared.bin"))
            if replies[user] == COMPLETE % "shared.bin":
                self.assertEqual(stored.count(mark), self.file_size_limit, user)
            self.assertEqual(self.usage(user) - before[user], stored.count(mark), user)


class RefusedSoon(RefusedWrites, ServerCase):
    """Room for two chunks and a half: the upload fails at its third write."""

    file_size_limit = 40 * 1024


class RefusedLater(RefusedWrites, ServerCase):
    """Room for many chunks: the upload fails after hundreds of kilobytes have been written."""

    file_size_limit = 1536 * 1024


class StoppedDuringARefusedUpload(QuotaUserUnderALimit, ServerCase):
    """The operator's signal stops the program while an upload runs past the limit."""

    file_size_limit = 40 * 1024

    def test_the_record_follows_the_file_after_the_program_ends(self):
        name = "stopped.bin"
        _, data, old, content, usage_before, _ = self.start_over_the_limit("APPE", name, True)
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        data.close()
        self.assert_record_follows_the_file(name, old, content, usage_before)


if __name__ == "__main__":
    unittest.main()
