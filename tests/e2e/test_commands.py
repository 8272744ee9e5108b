"""What every command does with its command line: --help and --version answered on
standard output, a word it does not know named in one line under its own name; and
what a short report loads to start."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import CAFE, CAFE_ITEMS, CAFE_PASSWD, CAFE_REPORT, CAFE_SYNC

NAMES = {CAFE: "cafe", CAFE_PASSWD: "cafe-passwd", CAFE_REPORT: "cafe-report", CAFE_ITEMS: "cafe-items",
         CAFE_SYNC: "cafe-sync"}


class CommandLineTest(unittest.TestCase):
    def test_help_version_and_words_not_taken(self):
        # (command, arguments, status, a part of standard output, a part of the one line on standard error)
        cases = [
            (CAFE, ["--help"], 0, "Usage: cafe", None),
            (CAFE, ["--version"], 0, "cafe 1.0\n", None),
            (CAFE, ["--bogus"], 2, None, "unexpected argument --bogus; it takes none"),
            (CAFE, ["login"], 2, None, "unexpected argument login; it takes none"),
            (CAFE, ["--help", "extra"], 2, None, "unexpected argument extra"),
            (CAFE_PASSWD, ["--help"], 0, "USER", None),
            (CAFE_PASSWD, ["--version"], 0, "cafe-passwd 1.0\n", None),
            (CAFE_PASSWD, ["--bogus"], 2, None, "unknown option --bogus"),
            (CAFE_PASSWD, ["anna", "extra"], 2, None, "unexpected argument extra"),
            (CAFE_REPORT, ["--help"], 0, "journal", None),
            (CAFE_REPORT, ["receipt", "--help"], 0, "Bill number", None),
            (CAFE_REPORT, ["--version"], 0, "cafe-report 1.0\n", None),
            (CAFE_REPORT, [], 2, None, "a command is required: journal receipt x close z closes moves low"),
            (CAFE_REPORT, ["bogus"], 2, None, "unknown command bogus"),
            (CAFE_REPORT, ["--bogus"], 2, None, "unknown option --bogus"),
            (CAFE_REPORT, ["journal", "--bogus"], 2, None, "unknown option --bogus"),
            (CAFE_REPORT, ["receipt", "1", "extra"], 2, None, "unexpected argument extra"),
            (CAFE_ITEMS, ["--help"], 0, "import", None),
            (CAFE_ITEMS, ["--version"], 0, "cafe-items 1.0\n", None),
            (CAFE_ITEMS, ["bogus"], 2, None, "unknown command bogus"),
            (CAFE_ITEMS, ["import", "a.csv", "--bogus"], 2, None, "unknown option --bogus"),
            (CAFE_ITEMS, ["export", "a.csv", "extra"], 2, None, "unexpected argument extra"),
            # Every subcommand in its table, each with its own options and no other's.
            (CAFE_ITEMS, [], 2, None, "a command is required: export import"),
            (CAFE_ITEMS, ["export", "--help"], 0, "standard output", None),
            (CAFE_ITEMS, ["import", "--help"], 0, "--replace", None),
            (CAFE_ITEMS, ["export", "--replace"], 2, None, "unknown option --replace"),
            (CAFE_SYNC, ["--help"], 0, "status", None),
            (CAFE_SYNC, ["--version"], 0, "cafe-sync 1.0\n", None),
            (CAFE_SYNC, [], 2, None, "a command is required: init push prices run status"),
            (CAFE_SYNC, ["bogus"], 2, None, "unknown command bogus"),
            (CAFE_SYNC, ["push", "--help"], 0, "--batch", None),
            (CAFE_SYNC, ["run", "--help"], 0, "--every", None),
            (CAFE_SYNC, ["status", "--batch", "5"], 2, None, "unknown option --batch"),
            (CAFE_SYNC, ["push", "--every", "5"], 2, None, "unknown option --every"),
            (CAFE_SYNC, ["run", "--batch", "0"], 2, None, "--batch: not a number from 1 to 100000: 0"),
            (CAFE_SYNC, ["run", "--every", "0"], 2, None, "--every: not a number from 1 to 86400: 0"),
        ]
        for command, args, status, out, err in cases:
            name = NAMES[command]
            with self.subTest(command=name, args=args):
                # A directory without cafe.conf, and no terminal: an answer needs neither.
                workdir = tempfile.mkdtemp(prefix="cafe-commands-")
                self.addCleanup(shutil.rmtree, workdir, True)
                done = subprocess.run([command, *args], cwd=workdir, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=10)
                self.assertEqual(done.returncode, status, done.stderr)
                if out is not None:
                    self.assertIn(out, done.stdout)
                    self.assertEqual(done.stderr, "")
                else:
                    self.assertEqual(done.stdout, "")
                    self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith(name + ": "), done.stderr)
                    self.assertIn(err, done.stderr)
                self.assertEqual(os.listdir(workdir), [], "answering the command line leaves the directory be")

    def test_a_short_report_starts_without_libpq(self):
        workdir = tempfile.mkdtemp(prefix="cafe-commands-")
        self.addCleanup(shutil.rmtree, workdir, True)
        # The dynamic loader names every library it loads.
        done = subprocess.run([CAFE_REPORT, "x"], cwd=workdir, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=10, env={**os.environ, "LD_DEBUG": "files"})
        self.assertEqual(done.returncode, 0, done.stderr)
        loaded = [line for line in done.stderr.splitlines() if "file=" in line]
        self.assertTrue(any("libsqlite3" in line for line in loaded), done.stderr)
        self.assertFalse([line for line in loaded if "libpq" in line], done.stderr)


if __name__ == "__main__":
    unittest.main()
