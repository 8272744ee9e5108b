"""A tax invoice at the counter: the receipt the printer gets is the original
with the invoice's fields, cafe-report prints later ones as counted copies,
and a credit note takes an item back."""
import os
import pty
import re
import subprocess
import unittest
import xml.etree.ElementTree as ET
import zipfile

from harness import CAFE_REPORT, CafeTest, bill, record


SHEET = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def xlsx_rows(path):
    """The first sheet of an XLSX file as rows: text as str, numbers as float."""
    with zipfile.ZipFile(path) as book:
        names = book.namelist()
        shared = []
        if "xl/sharedStrings.xml" in names:
            for si in ET.fromstring(book.read("xl/sharedStrings.xml")).iter(SHEET + "si"):
                shared.append("".join(t.text or "" for t in si.iter(SHEET + "t")))
        sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))
    rows = []
    for row in sheet.iter(SHEET + "row"):
        cells = {}
        for c in row.iter(SHEET + "c"):
            column = ord(re.match(r"[A-Z]+", c.get("r")).group()[-1]) - ord("A")  # the sheets stay within A to T
            v = c.find(SHEET + "v")
            if c.get("t") == "s":
                cells[column] = shared[int(v.text)]
            elif c.get("t") == "inlineStr":
                cells[column] = "".join(t.text or "" for t in c.iter(SHEET + "t"))
            elif v is not None:
                cells[column] = float(v.text)
        rows.append([cells.get(i) for i in range(max(cells) + 1)] if cells else [])
    return rows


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

    def test_the_registers_keep_returns_and_reverse_entries_apart_and_go_out_as_spreadsheets(self):
        s = self.start(conf=True)
        with open(os.path.join(s.dir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 41.25, 100) + record("Momo", "M1", 180.0, 50))
        with open(os.path.join(s.dir, "cafe.conf"), "a") as f:
            f.write("tax_invoice = nepal\nseller_pan = 123456789\ncalendar = bs\ntime_zone = Asia/Kathmandu\n")
        s.login()
        bill(s, [("T1", 10), ("M1", 1), ("M1", -1)])
        s.type("x")
        s.wait_for("CAFE MENU")
        bill(s, [("M1", 1)])
        s.type("x")
        s.wait_for("CAFE MENU")
        self.report(s, "credit-note", "1", "--line", "T1=2", "--reason", "cold")

        sales = self.report(s, "register", "--csv").splitlines()
        self.assertEqual([row.split(",")[3] for row in sales[1:]], ["invoice", "invoice", "credit note"])
        returns = self.report(s, "register", "--returns", "--csv").splitlines()
        self.assertEqual(len(returns), 2, returns)
        self.assertTrue(returns[1].endswith(",credit note,1,,,-82.50,-73.01,-9.49"), returns[1])
        reverse = self.report(s, "register", "--reverse", "--csv").splitlines()
        self.assertEqual(reverse[0], "at,bs_date,invoice,bill,code,name,quantity,amount,operator,approved_by")
        self.assertEqual(len(reverse), 2, "the correction alone, no credit note: " + repr(reverse))
        self.assertEqual(reverse[1].split(",")[3:8], ["1", "M1", "Momo", "-1", "-180.00"])
        self.assertIn("SALES RETURN REGISTER", self.report(s, "register", "--returns"))
        self.assertIn("REVERSE ENTRIES", self.report(s, "register", "--reverse"))

        self.report(s, "register", "--xlsx", "register.xlsx")
        rows = xlsx_rows(os.path.join(s.dir, "register.xlsx"))
        self.assertEqual(rows[0], ["at", "bs_date", "number", "kind", "bill", "buyer_name", "buyer_pan", "total",
                                   "taxable", "vat"])
        self.assertEqual([r[3] for r in rows[1:]], ["invoice", "invoice", "credit note"])
        self.assertEqual(rows[1][4], 1.0, "the bill is a number")
        self.assertEqual(rows[1][7:10], [412.5, 365.04, 47.46], "amounts are numbers")
        self.assertEqual(rows[3][7], -82.5)
        # A file that cannot be written is said, not reported done.
        failed = subprocess.run([CAFE_REPORT, "register", "--xlsx", "no/such/dir/register.xlsx"], cwd=s.dir,
                                capture_output=True, text=True)
        self.assertEqual(failed.returncode, 1, failed.stderr)
        self.assertIn("no/such/dir/register.xlsx", failed.stderr)
        self.report(s, "register", "--returns", "--xlsx", "returns.xlsx")
        self.assertEqual([r[3] for r in xlsx_rows(os.path.join(s.dir, "returns.xlsx"))[1:]], ["credit note"])
        self.report(s, "register", "--reverse", "--xlsx", "reverse.xlsx")
        reverse_rows = xlsx_rows(os.path.join(s.dir, "reverse.xlsx"))
        self.assertEqual([r[4:8] for r in reverse_rows[1:]], [["M1", "Momo", -1.0, -180.0]])

        view = self.report(s, "standard-view", "--csv").splitlines()
        self.assertEqual(view[0].split(",")[:3], ["Fiscal_Year", "Bill_no", "Customer_name"])
        self.assertEqual(len(view), 4, view)
        self.report(s, "standard-view", "--xlsx", "view.xlsx")
        view_rows = xlsx_rows(os.path.join(s.dir, "view.xlsx"))
        self.assertEqual(len(view_rows[0]), 20)
        self.assertEqual(view_rows[0][-1], "Transaction_Id")
        first = dict(zip(view_rows[0], view_rows[1]))
        self.assertEqual((first["Amount"], first["Taxable_Amount"], first["Tax_Amount"]), (412.5, 365.04, 47.46))
        self.assertEqual((first["Is_Bill_Printed"], first["Sync_with_IRD"], first["Entered_By"]), ("No", "No", "user"))
        self.assertEqual(view_rows[3][1][-5:], "-CN-1")
        self.assertEqual(view_rows[3][9], -82.5)
        # What the terminal shows is a table under the same twenty names.
        table = self.report(s, "standard-view").splitlines()
        self.assertTrue(table[0].startswith("Fiscal_Year  Bill_no"), table[0])
        self.assertEqual(len(table), 4)


if __name__ == "__main__":
    unittest.main()
