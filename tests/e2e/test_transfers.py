"""Downloads and uploads against the real program: both data-connection modes and both types,
restarts, appends, unique names, aborts and resets, with ftplib-level control, curl and lftp."""

import os
import re
import select
import signal
import socket
import subprocess
import threading
import time
import unittest

from ftp_helpers import (Control, DataConnection, ServerCase, connect_from, download,
                         passive_address, upload)

BOB = ("[USER=bob]\r\nPassword=\r\nHomeDir=c:\\ftp\r\nAccess1=c:\\ftp,RWMCDLEP\r\n"
       "Access2=LPT1:,RWM\r\n"
       # lftp enters the drive's root on its way to a new folder.
       "Access3=c:\\,L\r\n")


def random_bytes(size):
    # Random, with line ends of both kinds inside, so that any conversion would show.
    block = os.urandom(size - 16)
    return block[:size // 2] + b"line\r\nline\nline\r" + block[size // 2:]


class Transfers(ServerCase):
    sections = BOB

    @classmethod
    def prepare(cls, folder):
        os.makedirs(folder.drive_file("ftp"))
        # The printer: a device reached only through its own link.
        cls.printer = os.path.join(folder.base, "printer.out")
        os.symlink(cls.printer, os.path.join(folder.folder, "dosdevices", "lpt1"))

    def wait_gone(self, relative, seconds=30):
        end = time.monotonic() + seconds
        while os.path.exists(self.path(relative)) and time.monotonic() < end:
            time.sleep(0.05)
        return not os.path.exists(self.path(relative))

    def test_round_trip_is_byte_identical_in_both_modes_and_types(self):
        for passive in (True, False):
            for type_code, word in (("I", "Binary"), ("A", "ASCII")):
                with self.subTest(passive=passive, type=type_code):
                    name = "round-%s-%s.bin" % ("pasv" if passive else "port", type_code.lower())
                    content = random_bytes(3 << 20)
                    ftp = self.control()
                    self.assertTrue(ftp.command("TYPE " + type_code).startswith("200"))
                    first, last = upload(ftp, "STOR " + name, content, passive)
                    self.assertRegex(first, r"^150 %s data connection for %s \(127\.0\.0\.1,\d+\)\.$"
                                     % (word, re.escape(name)))
                    self.assertEqual(last, "226 Transfer complete - file %s received successfully"
                                     % name)
                    self.assertEqual(self.read("ftp/" + name), content)
                    first, received, last = download(ftp, "RETR " + name, passive)
                    # The size shows in passive mode too.
                    self.assertRegex(first, r"^150 %s data connection for %s \(127\.0\.0\.1,\d+\) "
                                     r"\(%d bytes\)\.$" % (word, re.escape(name), len(content)))
                    self.assertEqual(last, "226 Transfer complete - file %s sent successfully" % name)
                    self.assertEqual(received, content)

    def test_curl_and_lftp_move_files_unchanged(self):
        content = random_bytes(2 << 20)
        source = self.path("source.bin")
        self.write("source.bin", content)
        url = "ftp://bob:x@127.0.0.1:%d/" % self.port
        fetched = self.path("fetched.bin")
        subprocess.run(["curl", "-s", "-S", "--max-time", "20", "-T", source, url + "curl.bin"],
                       check=True)
        self.assertEqual(self.read("ftp/curl.bin"), content)
        subprocess.run(["curl", "-s", "-S", "--max-time", "20", "-o", fetched, url + "curl.bin"],
                       check=True)
        self.assertEqual(self.read("fetched.bin"), content)
        os.unlink(fetched)
        lftp = "set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 10; open -u bob,x " \
               "-p %d 127.0.0.1; put %s -o lftp.bin; get lftp.bin -o %s" % (self.port, source, fetched)
        subprocess.run(["lftp", "-c", lftp], check=True, timeout=30, capture_output=True)
        self.assertEqual(self.read("ftp/lftp.bin"), content)
        self.assertEqual(self.read("fetched.bin"), content)

    def test_lftp_mirrors_a_tree_up_and_down(self):
        source = self.path("tree-source")
        files = {"a.bin": 70000, "sub/b.txt": 40, "sub/deeper/c.bin": 300000, "sub/empty.dat": 0}
        contents = {}
        for relative, size in files.items():
            os.makedirs(os.path.dirname(os.path.join(source, relative)), exist_ok=True)
            contents[relative] = random_bytes(size) if size else b""
            with open(os.path.join(source, relative), "wb") as out:
                out.write(contents[relative])
        back = self.path("tree-back")
        script = ("set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 10; "
                  "open -u bob,x -p %d 127.0.0.1; mirror -R %s mirrored; mirror mirrored %s"
                  % (self.port, source, back))
        result = subprocess.run(["lftp", "-c", script], timeout=60, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        for relative, content in contents.items():
            with self.subTest(relative):
                self.assertEqual(self.read("ftp/mirrored/" + relative), content)
                self.assertEqual(self.read("tree-back/" + relative), content)

    def test_many_clients_at_once_beside_a_stalled_download(self):
        with open(self.path("ftp/stall.bin"), "wb") as big:
            big.truncate(256 << 20)
        content = random_bytes(200000)
        self.write("ftp/shared.bin", content)
        stalled = self.control()
        data = self.start_transfer(stalled, "RETR stall.bin")
        results = []
        # The sessions log in one after another: forty connects at one instant would overflow the
        # listener's backlog of 10, and the host's SYN retries (1, 3, 7 s) are not what this
        # shows. Their transfers then all run at once.
        sessions = [Control(self.port, "bob") for _ in range(40)]

        def client(number):
            try:
                ftp = sessions[number]
                _, received, _ = download(ftp, "RETR shared.bin", passive=number % 2 == 0)
                _, last = upload(ftp, "STOR many-%d.bin" % number, received)
                _, listing, _ = download(ftp, "NLST many-%d.bin" % number)
                results.append((received == content, last[:3], listing.strip()))
                ftp.quit()
            except Exception as error:  # reported below with the others
                results.append(error)

        threads = [threading.Thread(target=client, args=(n,)) for n in range(40)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        self.assertEqual(len(results), 40)
        for result in results:
            self.assertIsInstance(result, tuple, result)
            self.assertEqual(result[:2], (True, "226"), result)
        self.assertEqual(stalled.command("ABOR")[:3], "426")
        self.assertEqual(stalled.reply(), "226 Aborted OK")
        data.close()

    def test_a_client_that_does_not_read_its_replies_holds_up_nobody(self):
        content = random_bytes(1 << 20)
        self.write("ftp/served.bin", content)
        greedy = self.control()
        # Far more replies than the socket buffers hold, none of them read for now.
        greedy.sock.sendall(b"NOOP\r\n" * 100000)
        start = time.monotonic()
        _, received, last = download(self.control(), "RETR served.bin")
        self.assertEqual(received, content)
        self.assertTrue(last.startswith("226"), last)
        self.assertLess(time.monotonic() - start, 5)
        for count in range(100000):
            reply = greedy.reply()
            if reply != "200 Command OK":
                self.fail("reply %d was %r" % (count, reply))

    def test_restarted_download(self):
        content = random_bytes(1 << 20)
        self.write("ftp/rest.bin", content)
        ftp = self.control()
        self.assertEqual(ftp.command("REST 100000"),
                         "350 Restarting at 100000 - send STORE or RETRIEVE to initiate transfer")
        _, received, last = download(ftp, "RETR rest.bin", rest=100000)
        self.assertTrue(last.startswith("226"), last)
        self.assertEqual(received, content[100000:])
        # Beyond the end: nothing is sent, and that is a success.
        _, received, last = download(ftp, "RETR rest.bin", rest=len(content) + 10)
        self.assertEqual((received, last[:3]), (b"", "226"))
        # curl's resume of a partial file.
        partial = self.path("partial.bin")
        self.write("partial.bin", content[:300000])
        subprocess.run(["curl", "-s", "-S", "--max-time", "20", "-C", "-", "-o", partial,
                        "ftp://bob:x@127.0.0.1:%d/rest.bin" % self.port], check=True)
        self.assertEqual(self.read("partial.bin"), content)

    def test_restarted_upload_keeps_the_first_bytes(self):
        content = random_bytes(1 << 20)
        self.write("ftp/reput.bin", content[:400000] + b"stale tail" * 1000)
        ftp = self.control()
        _, last = upload(ftp, "STOR reput.bin", content[400000:], rest=400000)
        self.assertTrue(last.startswith("226"), last)
        self.assertEqual(self.read("ftp/reput.bin"), content)
        # REST followed by another command: the next STOR replaces the file.
        data = DataConnection(ftp)
        ftp.command("REST 400000")
        ftp.command("NOOP")
        ftp.putcmd("STOR reput.bin")
        data.open()
        self.assertTrue(ftp.reply().startswith("150"))
        data.send_all(b"new")
        self.assertTrue(ftp.reply().startswith("226"))
        self.assertEqual(self.read("ftp/reput.bin"), b"new")

    def test_append(self):
        content = random_bytes(1 << 20)
        self.write("ftp/appe.bin", content[:5000])
        ftp = self.control()
        first, last = upload(ftp, "APPE appe.bin", content[5000:700000])
        self.assertEqual(last, "226 Transfer complete - file appe.bin received successfully")
        self.assertEqual(self.read("ftp/appe.bin"), content[:700000])
        # curl resumes an upload by appending to what the server has.
        source = self.path("appe-source.bin")
        self.write("appe-source.bin", content)
        subprocess.run(["curl", "-s", "-S", "--max-time", "20", "-C", "-", "-T", source,
                        "ftp://bob:x@127.0.0.1:%d/appe.bin" % self.port], check=True)
        self.assertEqual(self.read("ftp/appe.bin"), content)
        # APPE of a new name creates it.
        upload(ftp, "APPE fresh.bin", b"first")
        self.assertEqual(self.read("ftp/fresh.bin"), b"first")

    def open_descriptors_to(self, relative):
        """The server's descriptors that lead to the drive's file, also once it is deleted."""
        target = os.path.realpath(self.path(relative))
        folder = "/proc/%d/fd" % self.server.process.pid
        found = 0
        for name in os.listdir(folder):
            try:
                link = os.readlink(os.path.join(folder, name))
            except OSError:
                continue
            found += link in (target, target + " (deleted)")
        return found

    def test_a_finished_transfer_leaves_its_file_closed(self):
        content = random_bytes(1 << 20)
        ftp = self.control()
        upload(ftp, "STOR held.bin", content)
        self.assertEqual(self.open_descriptors_to("ftp/held.bin"), 0)
        _, received, _ = download(ftp, "RETR held.bin")
        self.assertEqual(received, content)
        self.assertEqual(self.open_descriptors_to("ftp/held.bin"), 0)
        # Deleted by another client while a download of it is stalled: its space is not held.
        stalled = self.control()
        data = self.start_transfer(stalled, "RETR held.bin")
        self.assertTrue(ftp.command("DELE held.bin").startswith("250"))
        self.assertEqual(self.open_descriptors_to("ftp/held.bin"), 0)
        data.reset()

    def test_stou_gives_a_new_name_each_time(self):
        ftp = self.control()
        names = []
        for content in (b"one", b"two"):
            first, last = upload(ftp, "STOU report.text", content, passive=False)
            found = re.match(r"^150 FILE: /c:/ftp/(\S+)$", first)
            self.assertTrue(found, first)
            self.assertTrue(last.startswith("226"), last)
            names.append(found.group(1))
        self.assertEqual(names, ["report.tex", "report1.tex"])
        self.assertEqual([self.read("ftp/" + n) for n in names], [b"one", b"two"])
        # Without a name, in passive mode.
        for content in (b"three", b"four"):
            _, last = upload(ftp, "STOU", content)
            self.assertTrue(last.startswith("226"), last)
        stored = {n.lower(): self.read("ftp/" + n) for n in os.listdir(self.path("ftp"))
                  if n.lower().startswith("ftp0")}
        self.assertEqual(stored, {"ftp00000": b"three", "ftp00001": b"four"})

    def test_abort_during_download(self):
        with open(self.path("ftp/abort.bin"), "wb") as big:
            big.truncate(256 << 20)
        ftp = self.control()
        data = self.start_transfer(ftp, "RETR abort.bin")
        self.assertTrue(data.socket.recv(4096))
        # We stop reading, so the 256 MB cannot all go: the transfer runs on while we ask.
        for command in ("RETR abort.bin", "STOR other.bin", "APPE other.bin", "LIST", "NLST"):
            with self.subTest(command):
                self.assertEqual(ftp.command(command), "450 Try later - data connection in use")
        ftp.putcmd("ABOR")
        self.assertEqual(ftp.reply(), "426 Data connection closed - file transfer abort.bin aborted")
        self.assertEqual(ftp.reply(), "226 Aborted OK")
        data.close()
        self.wait_for_screen(r"Error sending file c:\\ftp\\abort\.bin, aborting \(client aborted transfer\)")
        # The session goes on.
        _, received, _ = download(ftp, "LIST abort.bin")
        self.assertIn(b"abort.bin", received)
        # Without a transfer only the last line comes.
        self.assertEqual(ftp.command("ABOR"), "226 Aborted OK")

    def test_reset_during_upload_removes_the_partial_file(self):
        ftp = self.control()
        data = self.start_transfer(ftp, "STOR cut.bin")
        data.socket.sendall(os.urandom(200000))
        self.wait_until(lambda: self.size("ftp/cut.bin") > 0, "the first bytes stored")
        data.reset()
        self.assertEqual(ftp.reply(), "426 Data connection closed - receive file cut.bin aborted")
        self.assertTrue(self.wait_gone("ftp/cut.bin"), "the partial file stayed")
        self.wait_for_screen(r"Error receiving file c:\\ftp\\cut\.bin, aborting \(client closed data connection\)")

    def test_abort_during_upload_removes_the_partial_file(self):
        ftp = self.control()
        data = self.start_transfer(ftp, "STOR aborted.bin")
        data.socket.sendall(os.urandom(100000))
        self.wait_until(lambda: self.size("ftp/aborted.bin") > 0, "the first bytes stored")
        ftp.putcmd("ABOR")
        self.assertEqual(ftp.reply(), "426 Data connection closed - receive file aborted.bin aborted")
        self.assertEqual(ftp.reply(), "226 Aborted OK")
        data.close()
        self.assertTrue(self.wait_gone("ftp/aborted.bin"), "the partial file stayed")
        self.wait_for_screen(r"Error receiving file c:\\ftp\\aborted\.bin, aborting \(client aborted transfer\)")

    def test_device_is_never_truncated_deleted_or_sized(self):
        with open(self.printer, "wb") as printer:
            printer.write(b"old")
        ftp = self.control()
        first, last = upload(ftp, "STOR lpt1:", b"new")
        self.assertRegex(first, r"^150 ASCII data connection for LPT1: \(127\.0\.0\.1,\d+\)\.$")
        self.assertEqual(last, "226 Transfer complete - file LPT1: received successfully")
        first, content, _ = download(ftp, "RETR lpt1:")
        self.assertTrue(first.endswith("(0 bytes)."), first)
        self.assertEqual(content, b"oldnew")
        data = self.start_transfer(ftp, "STOR LPT1:")
        data.reset()
        self.assertTrue(ftp.reply().startswith("426"))
        # Outside transfers the name is an ordinary (missing) file.
        self.assertEqual(ftp.command("DELE lpt1:"), "550 File /c:/ftp/lpt1: not found")
        with open(self.printer, "rb") as printer:
            self.assertEqual(printer.read(), b"oldnew")

    def test_data_addresses(self):
        content = random_bytes(100000)
        self.write("ftp/addr.bin", content)
        ftp = self.control()
        self.assertEqual(ftp.command("PORT 10,1,2,3,4,5"), "501 Syntax error in parameters")
        self.assertEqual(ftp.command("PORT 127,0,0,1,300,5"), "501 Syntax error in parameters")
        # A second PASV replaces the first listener.
        first = DataConnection(ftp)
        second = DataConnection(ftp)
        self.assertNotEqual(first.address, second.address)
        with self.assertRaises(OSError):
            connect_from(first.address).recv(1)
        ftp.putcmd("RETR addr.bin")
        second.open()
        self.assertTrue(ftp.reply().startswith("150"))
        self.assertEqual(second.receive_all(), content)
        self.assertTrue(ftp.reply().startswith("226"))

    def test_quit_waits_for_the_running_download(self):
        content = random_bytes(20 << 20)
        self.write("ftp/quit.bin", content)
        ftp = self.control()
        data = self.start_transfer(ftp, "RETR quit.bin")
        ftp.putcmd("QUIT")
        # The sign-off comes at once; the connection stays until the transfer has ended.
        self.assertTrue(ftp.reply().startswith("221"))
        self.assertEqual(data.receive_all(), content)
        self.assertEqual(ftp.reply(), "226 Transfer complete - file quit.bin sent successfully")
        self.assertEqual(ftp.file.readline(), "")

    def test_failed_retr_clears_the_restart_offset(self):
        content = random_bytes(100000)
        self.write("ftp/whole.bin", content)
        ftp = self.control()
        data = DataConnection(ftp)
        ftp.command("REST 100")
        self.assertEqual(ftp.command("RETR missing.bin"), "550 File /c:/ftp/missing.bin not found")
        data.close()
        # The PASV before this RETR does not clear the offset: only the command right after REST does.
        _, received, _ = download(ftp, "RETR whole.bin")
        self.assertEqual(len(received), len(content))
        self.assertEqual(received, content)

    def test_passive_connection_from_another_address_is_refused(self):
        content = random_bytes(100000)
        self.write("ftp/foreign.bin", content)
        ftp = self.control()
        data = DataConnection(ftp)
        ftp.putcmd("RETR foreign.bin")
        try:
            stranger = connect_from(data.address, source="127.0.0.2")
            stranger.settimeout(30)
            with stranger:
                self.assertEqual(stranger.recv(4096), b"")
        except (ConnectionResetError, BrokenPipeError):
            pass  # closed before or right after the connect completed
        self.wait_for_screen(r"127\.0\.0\.2")
        # The listener still waits for the real client.
        data.open()
        self.assertTrue(ftp.reply().startswith("150"))
        self.assertEqual(data.receive_all(), content)
        self.assertTrue(ftp.reply().startswith("226"))

    def test_upload_failing_before_any_byte_keeps_the_existing_file(self):
        original = random_bytes(50000)
        ftp = self.control()

        def reset_at_once():
            data = self.start_transfer(ftp, "STOR keep.bin")
            data.reset()
            self.assertEqual(ftp.reply(), "426 Data connection closed - receive file keep.bin aborted")

        def abort_while_waiting():
            data = DataConnection(ftp)
            ftp.putcmd("STOR keep.bin")
            self.assertEqual(ftp.command("ABOR"), "226 Aborted OK")
            data.close()

        for case in (reset_at_once, abort_while_waiting):
            with self.subTest(case.__name__):
                self.write("ftp/keep.bin", original)
                case()
                self.wait_handled(ftp)
                self.assertEqual(self.read("ftp/keep.bin"), original)

    def test_failed_restarted_upload_keeps_its_first_bytes(self):
        original = random_bytes(50000)
        self.write("ftp/keepn.bin", original)
        ftp = self.control()
        data = DataConnection(ftp)
        ftp.command("REST 1000")
        ftp.putcmd("STOR keepn.bin")
        data.open()
        self.assertTrue(ftp.reply().startswith("150"))
        data.socket.sendall(b"z" * 40000)
        self.wait_until(lambda: self.read("ftp/keepn.bin")[1000:1001] == b"z",
                        "the first bytes stored after the kept ones")
        data.reset()
        self.assertTrue(ftp.reply().startswith("426"))
        self.wait_handled(ftp)
        self.assertTrue(os.path.exists(self.path("ftp/keepn.bin")), "the kept bytes were deleted")
        self.assertEqual(self.read("ftp/keepn.bin")[:1000], original[:1000])


class UniqueNamesInFolders(ServerCase):
    """STOU with a folder in its argument: a client's "/" separates folders there too."""

    sections = ("[USER=free]\r\nPassword=\r\nHomeDir=c:\\ftp\r\nAccess1=c:\\,RWMCDLP\r\n"
                "[USER=boxed]\r\nPassword=\r\nHomeDir=c:\\ftp\r\nAccess1=c:\\ftp,RWMCDLP\r\n"
                "RelPaths=YES\r\n")

    @classmethod
    def prepare(cls, folder):
        for sub in ("ftp/sub", "s", "ftp/s"):
            os.makedirs(folder.drive_file(sub))

    def test_the_name_is_made_in_the_folder_named(self):
        cases = [
            # (user, argument, the 150 reply's paths in turn, where the files land)
            ("free", "sub/x.txt", ["/c:/ftp/sub/x.txt", "/c:/ftp/sub/x1.txt"],
             ["ftp/sub/x.txt", "ftp/sub/x1.txt"]),
            ("free", "/s/y.txt", ["/c:/s/y.txt", "/c:/s/y1.txt"], ["s/y.txt", "s/y1.txt"]),
            ("boxed", "sub/z.txt", ["/sub/z.txt", "/sub/z1.txt"],
             ["ftp/sub/z.txt", "ftp/sub/z1.txt"]),
            ("boxed", "/s/y.txt", ["/s/y.txt", "/s/y1.txt"], ["ftp/s/y.txt", "ftp/s/y1.txt"]),
        ]
        for user, argument, announced, stored in cases:
            with self.subTest(user=user, argument=argument):
                ftp = self.control(user)
                for number, (path, relative) in enumerate(zip(announced, stored)):
                    content = b"%s %d" % (user.encode(), number)
                    first, last = upload(ftp, "STOU " + argument, content, passive=False)
                    self.assertEqual(first, "150 FILE: " + path)
                    self.assertTrue(last.startswith("226"), last)
                    self.assertEqual(self.read(relative), content)
        self.assertEqual(sorted(os.listdir(self.path("ftp"))), ["s", "sub"],
                         "nothing landed in the current folder")


class EndedDuringDownloads(ServerCase):
    """The operator's signal ends the program while downloads run: the bytes of one whose 226 came
    reach the client whole, in order and with an orderly end; one cut short never ends as if it
    were whole."""

    sections = BOB

    @classmethod
    def prepare(cls, folder):
        os.makedirs(folder.drive_file("ftp"))
        cls.sent = random_bytes(3 << 20)
        with open(folder.drive_file("ftp/sent.bin"), "wb") as out:
            out.write(cls.sent)
        with open(folder.drive_file("ftp/cut.bin"), "wb") as big:
            big.truncate(256 << 20)

    def test_what_was_sent_arrives_and_a_cut_download_never_ends_whole(self):
        cut = self.control()
        cut_data = self.start_transfer(cut, "RETR cut.bin")  # not read until the program has ended
        sent = self.control()
        sent_data = self.start_transfer(sent, "RETR sent.bin")
        # Read until the 226 comes, then no more: what the server still holds for this reader is
        # on its way when the program ends.
        received = bytearray()
        while True:
            readable, _, _ = select.select([sent.sock, sent_data.socket], [], [], 20)
            self.assertTrue(readable, "neither the data nor the reply came")
            if sent.sock in readable:
                break
            received += sent_data.socket.recv(16384)
        self.assertEqual(sent.reply(), "226 Transfer complete - file sent.bin sent successfully")
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        received += sent_data.receive_all()
        self.assertEqual(len(received), len(self.sent))
        self.assertTrue(bytes(received) == self.sent)
        got = 0
        try:
            while True:
                chunk = cut_data.socket.recv(1 << 20)
                if not chunk:
                    break
                got += len(chunk)
        except ConnectionResetError:
            return
        self.fail("the cut download ended in order after %d bytes of %d" % (got, 256 << 20))


class TransferTimeOuts(ServerCase):
    """Data connections without progress end after their 300 seconds, here run 300 times faster."""

    sections = BOB
    environment = {"TARVIX_CLOCK_SPEED": "300"}

    @classmethod
    def prepare(cls, folder):
        os.makedirs(folder.drive_file("ftp"))
        with open(folder.drive_file("ftp/stall.bin"), "wb") as big:
            big.truncate(256 << 20)
        with open(folder.drive_file("ftp/keep.bin"), "wb") as keep:
            keep.write(b"keep me")

    def test_stalled_download(self):
        ftp = self.control()
        data = self.start_transfer(ftp, "RETR stall.bin")
        self.assertTrue(data.socket.recv(4096))
        self.assertEqual(ftp.reply(), "426 Data connection closed - file transfer stall.bin aborted")
        data.close()
        self.wait_for_screen(r"Error sending file c:\\ftp\\stall\.bin, aborting \(packet timed out\)")

    def test_stalled_uploads(self):
        for name, sent, kept in (("new.bin", b"partial", None), ("keep.bin", b"", b"keep me")):
            with self.subTest(name):
                ftp = self.control()
                data = self.start_transfer(ftp, "STOR " + name)
                data.socket.sendall(sent)
                self.assertEqual(ftp.reply(), "426 Data connection closed - receive file %s aborted"
                                 % name)
                data.close()
                self.wait_handled(ftp)
                if kept is None:
                    self.assertFalse(os.path.exists(self.path("ftp/" + name)))
                else:
                    self.assertEqual(self.read("ftp/" + name), kept)
        self.wait_for_screen(r"Error receiving file c:\\ftp\\new\.bin, aborting \(packet timed out\)")


class SlowTransfers(ServerCase):
    """A transfer whose bytes keep moving never times out, however long the host's buffers hold
    it back; one whose bytes stop does. The clock runs 200 times faster: the command time-out of
    2 minutes is 0.6 s, the data connection's 300 seconds 1.5 s; the clients' pace is real."""

    sections = BOB
    extra_global = "TimeoutUser=2\r\n"
    environment = {"TARVIX_CLOCK_SPEED": "200"}
    pace = 1 << 20  # bytes per real second: the host's buffers take seconds to drain at it
    size = 5 << 20  # more than the host's socket buffers hold

    @classmethod
    def prepare(cls, folder):
        os.makedirs(folder.drive_file("ftp"))
        with open(folder.drive_file("ftp/slow.bin"), "wb") as out:
            out.write(random_bytes(cls.size))

    def paced_data(self, ftp):
        """A passive data connection whose receive buffer is small, so the server's holds the
        bytes on their way."""
        host, port = passive_address(ftp)
        data = socket.socket()
        data.settimeout(20)
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
        data.connect((host, port))
        return data

    def test_a_slow_reader_gets_every_byte_past_every_time_out(self):
        ftp = self.control()
        data = self.paced_data(ftp)
        ftp.putcmd("RETR slow.bin")
        self.assertTrue(ftp.reply().startswith("150"))
        received = bytearray()
        start = time.monotonic()
        while True:
            ahead = len(received) - self.pace * (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead / self.pace)
            chunk = data.recv(16384)
            if not chunk:
                break
            received += chunk
        seconds = time.monotonic() - start
        data.close()
        self.assertEqual(ftp.reply(), "226 Transfer complete - file slow.bin sent successfully")
        # At once: the command time-out (0.6 s here) is already running when the 226 comes, and
        # reading and comparing 5 MB first can take that long on a busy machine.
        self.assertTrue(ftp.command("NOOP").startswith("200"))
        self.assertEqual(bytes(received), self.read("ftp/slow.bin"))
        # Longer than the data connection's 300 seconds and several command time-outs.
        self.assertGreater(seconds, 3 * 0.6)

    def test_a_slow_sender_uploads_every_byte_past_every_time_out(self):
        content = random_bytes(3 << 20)
        ftp = self.control()
        data = self.start_transfer(ftp, "STOR slow-up.bin")
        start = time.monotonic()
        for offset in range(0, len(content), 16384):
            ahead = offset - self.pace * (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead / self.pace)
            data.socket.sendall(content[offset:offset + 16384])
        seconds = time.monotonic() - start
        data.socket.close()
        self.assertEqual(ftp.reply(), "226 Transfer complete - file slow-up.bin received successfully")
        self.assertEqual(self.read("ftp/slow-up.bin"), content)
        self.assertGreater(seconds, 3 * 0.6)

    def test_a_reader_that_stops_times_out(self):
        ftp = self.control()
        data = self.paced_data(ftp)
        ftp.putcmd("RETR slow.bin")
        self.assertTrue(ftp.reply().startswith("150"))
        self.assertTrue(data.recv(4096))
        # The bytes stop: the command time-out of 2 minutes comes before the send's 300 seconds.
        self.assertEqual(ftp.reply(), "421 Connection timed out - closing")
        data.close()


if __name__ == "__main__":
    unittest.main()
