"""cafe-report as a command: its statuses, its messages and what it leaves alone."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import CAFE_REPORT


class ReportCommandTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-report-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def run_report(self, *args):
        return subprocess.run([CAFE_REPORT, *args], cwd=self.dir, capture_output=True, text=True)

    def test_statuses_and_messages(self):
        cases = [
            (["--help"], 0, "journal", ""),
            (["--version"], 0, "cafe-report", ""),
            ([], 2, "", "subcommand"),
            (["bogus"], 2, "", "subcommand"),
            (["receipt"], 2, "", "N is required"),
            (["receipt", "x"], 2, "", ""),
            (["journal", "--from", "2026-02-30"], 2, "", "not a date"),
            (["receipt", "1"], 1, "", "no such bill: 1"),
            (["z"], 1, "", "no close yet"),
            (["z", "3"], 1, "", "no such close: Z 3"),
            (["close"], 1, "", "nothing to close"),
            (["journal", "--csv"], 0, "bill,opened,closed,operator,status,lines,total\r\n", ""),
            (["moves", "--csv"], 0, "at,operator,code,reason,before,after,bill\r\n", ""),
            (["x", "--csv"], 0, "code,name,quantity,amount\r\n", ""),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                done = subprocess.run([CAFE_REPORT, *args], cwd=self.dir, capture_output=True)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(out.encode(), done.stdout)
                self.assertIn(err.encode(), done.stderr)
        self.assertEqual(os.listdir(self.dir), [], "reading a missing journal creates nothing")

    def test_a_damaged_journal_is_said_with_status_2_and_left_alone(self):
        damaged = b"SQLite format 3\0" + b"\x07" * 4000
        with open(os.path.join(self.dir, "sales.db"), "wb") as f:
            f.write(damaged)
        for args in (["journal"], ["receipt", "1"], ["x"], ["close"], ["z"], ["moves"]):
            with self.subTest(args=args):
                done = self.run_report(*args)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr.startswith("cafe-report: sales.db: "), done.stderr)
                self.assertEqual(done.stdout, "")
        with open(os.path.join(self.dir, "sales.db"), "rb") as f:
            self.assertEqual(f.read(), damaged)


if __name__ == "__main__":
    unittest.main()
