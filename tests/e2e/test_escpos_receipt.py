"""cafe-report receipt N --escpos and --png, as a thermal printer takes the
receipt and as it prints it, on a journal written by hand."""
import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest

import escpos
from harness import CAFE_ITEMS, CAFE_REPORT, DEFAULT_CONF

MOMO = "\u092e\u094b\u092e\u094b"


class ReceiptForPrinterTest(unittest.TestCase):
    """cafe-report receipt N --escpos and --png on a journal written by hand."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-printer-report-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(os.path.join(self.dir, "items.csv"), "w") as f:
            f.write("code,name,rate,quantity\nT1,Tea,2.5,10\nM1,%s,150,20\n" % MOMO)
        done = subprocess.run([CAFE_ITEMS, "import", "items.csv"], cwd=self.dir, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        db = sqlite3.connect(os.path.join(self.dir, "sales.db"))
        # Bill 1 sells tea alone, bill 2 momo too.
        for number, lines in ((1, [("T1", "Tea", 250, 3)]), (2, [("T1", "Tea", 250, 1), ("M1", MOMO, 15000, 2)])):
            db.execute("INSERT INTO bills (id, number, opened, closed, operator, status) VALUES (?, ?, "
                       "'2026-12-23T14:00:00+05:45', '2026-12-23T14:01:00+05:45', 'user', 'closed')", (number, number))
            for serial, (code, name, rate, quantity) in enumerate(lines, 1):
                move = db.execute("INSERT INTO moves (at, operator, code, reason, before, after, bill, state) VALUES "
                                  "('2026-12-23T14:00:10+05:45', 'user', CAST(? AS BLOB), 'sale', 20, 17, ?, 'done')",
                                  (code, number)).lastrowid
                db.execute("INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) VALUES "
                           "(?, ?, ?, CAST(? AS BLOB), CAST(? AS BLOB), ?, ?, ?)",
                           (number, serial, move, code, name, rate, quantity, rate * quantity))
        db.commit()
        db.close()

    def settings(self, text):
        with open(DEFAULT_CONF) as f:
            conf = f.read()
        path = os.path.join(self.dir, "cafe.conf")
        with open(path, "w") as f:
            f.write(conf + text)
        os.chmod(path, 0o600)

    def report(self, *args):
        return subprocess.run([CAFE_REPORT, "receipt", *args], cwd=self.dir, capture_output=True)

    def test_a_58_mm_receipt_keeps_to_its_32_columns_and_384_dots(self):
        self.settings("printer_width = 58\n")
        done = self.report("2", "--escpos")
        self.assertEqual(done.returncode, 0, done.stderr)
        r = escpos.decode(done.stdout)
        self.assertEqual(max(len(l.text) * l.width for l in r.lines()), 32)
        self.assertIn("Items" + " " * 26 + "3", r.text())
        self.assertNotIn("drawer", r.commands, "no drawer without cash_drawer")
        [name] = r.images()
        self.assertEqual((name.width, name.inked()), (384, True))

    def test_a_font_that_does_not_open_refuses_only_a_receipt_that_needs_it(self):
        self.settings("receipt_format = escpos\nprinter_font = /no/such/font.ttf\n")
        done = self.report("1", "--escpos")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("TOTAL  NRs. 7.50", escpos.decode(done.stdout).text())
        for args in (["--escpos"], ["--png", os.path.join(self.dir, "r.png")]):
            with self.subTest(args=args):
                done = self.report("2", *args)
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertIn(b"/no/such/font.ttf", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "r.png")))
        done = self.report("2", "--escpos", "--png", "r.png")
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"excludes", done.stderr)


if __name__ == "__main__":
    unittest.main()
