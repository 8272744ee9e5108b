"""A tax invoice at the counter: the receipt the printer gets is the original
with the invoice's fields, cafe-report prints later ones as counted copies,
and a credit note takes an item back."""
import os
import pty
import re
import subprocess
import unittest

from harness import CAFE_REPORT, CafeTest, bill, record


class InvoiceTest(CafeTest):
    def report(self, s, *args, status=0):
        done = subprocess.run([CAFE_REPORT, *args], cwd=s.dir, capture_output=True, text=True)
        self.assertEqual(done.returncode, status, done.stderr)
        return done.stdout

    def on_terminal(self, s, *args):
        """What cafe-report writes when its standard output is a terminal."""
        main, side = pty.openpty()
        try:
            done = subprocess.run([CAFE_REPORT, *args], cwd=s.dir, stdout=side, stderr=subprocess.PIPE, timeout=30)
            os.close(side)
            side = -1
            self.assertEqual(done.returncode, 0, done.stderr)
            out = b""
            while True:
                try:
                    chunk = os.read(main, 4096)
                except OSError:  # the terminal's other end is gone once all is read
                    break
                if not chunk:
                    break
                out += chunk
        finally:
            os.close(main)
            if side >= 0:
                os.close(side)
        return out.decode().replace("\r\n", "\n")

    def test_the_counters_receipt_is_the_original_and_later_prints_are_copies(self):
        s = self.start(conf=True)
        with open(os.path.join(s.dir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 41.25, 100) + record("Momo", "M1", 180.0, 50))
        with open(os.path.join(s.dir, "cafe.conf"), "a") as f:
            f.write("shop_name = Chiya Ghar\nshop_address = Thamel, Kathmandu\ntax_invoice = nepal\n"
                    "seller_pan = 123456789\ncalendar = bs\ntime_zone = Asia/Kathmandu\n"
                    "receipt_command = tee printed.txt\n")
        s.login()
        bill(s, [("T1", 10), ("M1", 1), ("M1", -1)])
        self.assertNotIn("Receipt Not Printed", "\n".join(s.screen()))
        s.type("x")
        s.wait_for("CAFE MENU")

        original = s.file("printed.txt").decode()
        lines = original.splitlines()
        self.assertEqual(lines[1:4], ["Thamel, Kathmandu", "PAN: 123456789", "TAX INVOICE"])
        self.assertTrue(re.fullmatch(r"MAIN-\d{4}/\d\d-1", lines[5].removeprefix("Invoice: ")), lines[5])
        self.assertTrue(re.fullmatch(r"Date: \d{4}-\d\d-\d\d BS \(\d{4}-\d\d-\d\d\)", lines[6]), lines[6])
        self.assertIn("VAT 13%" + " " * 30 + "47.46", lines)
        self.assertEqual(lines[-3:], ["Rupees Four Hundred Twelve and Fifty Paisa", "Only", "Abbreviated Tax Invoice"])
        self.assertNotIn("COPY OF ORIGINAL", original)

        # Looked at on a terminal or as a preview image, it is no print: the original is not used up.
        viewed = self.on_terminal(s, "receipt", "1")
        self.assertIn("\nVIEW ONLY, NOT PRINTED\n", viewed)
        self.assertNotIn("COPY OF ORIGINAL", viewed)
        self.report(s, "receipt", "1", "--png", "preview.png")
        self.assertTrue(s.file("preview.png").startswith(b"\x89PNG"))
        self.assertEqual(len(self.report(s, "prints", "1", "--csv").splitlines()), 2, "the counter's print alone")

        copy = self.report(s, "receipt", "1")
        self.assertEqual(copy.splitlines()[4], "COPY OF ORIGINAL - 1")
        self.assertEqual(copy.replace("COPY OF ORIGINAL - 1\n", ""), original, "a copy is the original but for its mark")
        prints = self.report(s, "prints", "1", "--csv").splitlines()
        # copy, state, and the BS date this shop's calendar adds last
        self.assertEqual([p.split(",")[3:5] for p in prints[1:]], [["0", "printed"], ["1", "printed"]])
        self.assertEqual(prints[0].split(",")[-1], "bs_date")

        x = self.report(s, "x")
        self.assertIn("Corrections       1  -180.00\nReturns           0  0.00\n", x)

        self.report(s, "credit-note", "1", "--line", "T1=11", "--reason", "cold", status=1)
        note = self.report(s, "credit-note", "1", "--line", "T1=2", "--reason", "cold")
        self.assertIn("\nCREDIT NOTE\n", note)
        self.assertIn("\nReason: cold\n", note)
        self.assertIn("Returns           1  -82.50\n", self.report(s, "x"))


if __name__ == "__main__":
    unittest.main()
