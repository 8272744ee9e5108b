"""The receipt as a thermal printer gets it through a real CUPS: a bill at the
counter goes through a raw queue to a socket printer on 127.0.0.1, and the
bytes it receives are decoded as the printer reads them."""
import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest

import cups
import escpos
from harness import CAFE_ITEMS, CAFE_REPORT, CafeTest, DEFAULT_CONF, bill, pack

# Where the test leaves the receipt's images to be looked at.
ARTIFACTS = os.environ.get("CAFE_ARTIFACTS_DIR") or tempfile.gettempdir()
MOMO = "\u092e\u094b\u092e\u094b"  # momo, a Nepali name the printer's code page lacks
ITEMS = [(b"Tea", b"T1", 2.5, 10), (MOMO, b"M1", 150.0, 20)]


@unittest.skipUnless(cups.available(), "cupsd is not installed (Debian's cups and cups-client)")
class PrinterTest(CafeTest):
    def setUp(self):
        self.printer = cups.Printer()
        self.addCleanup(self.printer.close)
        self.cups = cups.Cups()
        self.addCleanup(self.cups.close)
        self.cups.add_raw_queue("counter", self.printer.port)
        self.dir = tempfile.mkdtemp(prefix="cafe-printer-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(DEFAULT_CONF) as f:
            conf = f.read()
        conf += ("receipt_format = escpos\nprinter_width = 80\ncash_drawer = yes\n"
                 "receipt_command = lp -h %s -d counter -o raw\n" % self.cups.socket)
        path = os.path.join(self.dir, "cafe.conf")
        with open(path, "w") as f:
            f.write(conf)
        os.chmod(path, 0o600)
        with open(os.path.join(self.dir, "record.txt"), "wb") as f:
            f.write(pack(ITEMS))

    def test_a_bill_reaches_the_printer_as_escpos_with_its_nepali_name_drawn(self):
        s = self.start(workdir=self.dir)
        s.login()
        bill(s, [("T1", 3), ("M1", 2)])
        data = self.printer.job()
        self.assertNotIn("Receipt Not Printed", "\n".join(s.screen()))
        r = escpos.decode(data)
        self.assertEqual(r.commands[:4], ["init", "font A", "code page 16", "drawer"])
        self.assertEqual(r.drawer, (0, 50, 500), "pin 2, on 50 ms, off 500 ms")
        self.assertEqual(r.commands[-1], "cut")
        lines = r.lines()
        title = next(l for l in lines if l.text.strip())
        self.assertEqual((title.text, title.align, title.width, title.height, title.bold), ("ZEM CAFE", 1, 2, 2, True))
        total = next(l for l in lines if "TOTAL" in l.text)
        self.assertEqual((total.text, total.height, total.width), (" " * 30 + "TOTAL  NRs. 307.50", 2, 1))
        self.assertIn("  3 x 2.50" + " " * 34 + "7.50", r.text(), "the body in font A's 48 columns")
        # The one line the code page lacks is the name, drawn across the 80 mm paper's 576 dots.
        [name] = r.images()
        self.assertEqual(name.width, 576)
        self.assertTrue(name.inked())
        first, last = name.ink_columns()
        self.assertLess(first, 6, "a name starts at the left edge")
        self.assertTrue(24 <= last - first <= 72, "two syllables, two to six of font A's 12-dot columns: %d dots"
                        % (last - first))
        self.assertEqual(r.blocks.index(name) + 1, r.blocks.index(next(l for l in lines if "2 x 150.00" in l.text)))
        self.assertEqual(r.qr, {}, "no QR code on a receipt that is no tax invoice")
        escpos.write_png(os.path.join(ARTIFACTS, "printer_momo.png"), name)

        # Printed again, the receipt is the same but for the drawer, which stays shut.
        again = subprocess.run([CAFE_REPORT, "receipt", "1", "--escpos"], cwd=self.dir, capture_output=True)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, data.replace(b"\x1bp\x00\x19\xfa", b"", 1))
        image = os.path.join(ARTIFACTS, "printer_receipt.png")
        done = subprocess.run([CAFE_REPORT, "receipt", "1", "--png", image], cwd=self.dir, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(image, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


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
