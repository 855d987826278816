"""The command-line switches, as the closing frame shows them: minimised it writes
StartIconic=Yes, otherwise No. Qt's own options are taken away before the switches are read."""

import unittest

from tarvix_fixture import TarvixFolder, TarvixProcess, free_port, ini_text


class Switches(unittest.TestCase):
    def test_second_character_decides(self):
        cases = [
            ([], "No"),
            (["-i"], "Yes"),
            (["/I"], "Yes"),
            (["xi"], "Yes"),
            (["-h", "-i"], "No"),  # hidden wins over minimised
            (["", "-", "i", "-i"], "Yes"),  # empty and one-character arguments are ignored
            (["-widgetcount"], "No"),  # Qt's option, not I
            (["-x"], "No"),
        ]
        for arguments, iconic in cases:
            with self.subTest(arguments=arguments):
                port = free_port()
                folder = TarvixFolder(ini_text(port))
                self.addCleanup(folder.cleanup)
                server = TarvixProcess(tarvix=folder.folder, args=arguments)
                self.assertTrue(server.wait_listening(port), server.screen())
                self.assertEqual(server.stop(), 0)
                self.assertIn("StartIconic=%s\r\n" % iconic, folder.read_ini())


if __name__ == "__main__":
    unittest.main()
