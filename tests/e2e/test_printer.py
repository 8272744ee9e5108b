"""The receipt as a thermal printer gets it through a real CUPS: a bill at the
counter goes through a raw queue to a socket printer on 127.0.0.1, and the
bytes it receives are decoded as the printer reads them."""
import os
import shutil
import subprocess
import tempfile
import unittest

import cups
import escpos
from harness import CAFE_REPORT, CafeTest, DEFAULT_CONF, bill, pack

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


if __name__ == "__main__":
    unittest.main()
