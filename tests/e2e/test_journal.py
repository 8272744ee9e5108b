import csv
import io
import os
import re
import subprocess
import unittest

from harness import CAFE_REPORT, CafeTest, bill, poll_until, process_state, record


class JournalTest(CafeTest):
    def report(self, s, *args):
        done = subprocess.run([CAFE_REPORT, *args], cwd=s.dir, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_a_bill_of_two_items_is_in_the_journal_the_receipt_and_x(self):
        s = self.start(conf=True)
        with open(os.path.join(s.dir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 2.5, 10) + record("Cake", "C1", 4.0, 5))
        with open(os.path.join(s.dir, "cafe.conf"), "a") as f:
            f.write("shop_name = Corner Cafe\nreceipt_command = tee printed.txt\n")
        s.login()
        bill(s, [("T1", 3), ("C1", 2)])
        line_1, line_2, total = s.row(29), s.row(31), s.row(38)
        self.assertEqual(line_1, " " * 14 + "1      Tea" + " " * 12 + "3" + " " * 11 + "2.50" + " " * 9 + "7.50")
        self.assertEqual(line_2, " " * 14 + "2     Cake" + " " * 12 + "2" + " " * 11 + "4.00" + " " * 9 + "8.00")
        self.assertEqual(total, " " * 30 + "TOTAL AMOUNT = NRs.  15.50")
        self.assertNotIn("Receipt Not Printed", "\n".join(s.screen()))
        s.type("x")
        s.wait_for("CAFE MENU")

        # The whole CSV: its header and the one bill, opened and closed at local times.
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d"
        journal_csv = self.report(s, "journal", "--csv")
        self.assertTrue(re.fullmatch("bill,opened,closed,operator,status,lines,total\n"
                                     "1,%s,%s,user,closed,2,15\\.50\n" % (stamp, stamp), journal_csv), journal_csv)

        receipt = self.report(s, "receipt", "1")
        self.assertEqual(s.file("printed.txt").decode(), receipt, "the counter printed the same receipt")
        lines = receipt.split("\n")
        self.assertEqual(lines[0].strip(), "Corner Cafe")
        self.assertTrue(lines[2].startswith("Bill 1 "))
        self.assertIn("Operator: user", lines)
        self.assertIn("  3 x 2.50" + " " * 28 + "7.50", lines)
        self.assertIn("  2 x 4.00" + " " * 28 + "8.00", lines)
        self.assertIn(" " * 25 + "TOTAL  NRs. 15.50", lines)
        self.assertTrue(all(len(l) <= 42 for l in lines))

        x = self.report(s, "x").split("\n")
        self.assertIn("Bills             1  (1 to 1)", x)
        self.assertIn("Lines             2", x)
        self.assertIn("Total  NRs. 15.50", x)
        self.assertIn("C1    Cake                     2          8.00", x)
        self.assertIn("T1    Tea                      3          7.50", x)
        self.assertEqual(s.file("record.txt"), record("Tea", "T1", 2.5, 7) + record("Cake", "C1", 4.0, 3))

        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_counter_whose_terminal_goes_keeps_its_bill_as_interrupted(self):
        s = self.start()
        with open(os.path.join(s.dir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 2.5, 10))
        s.login()
        s.keys("Enter")
        s.wait_for("CUSTOMER'S BILL")
        s.type("T1")
        s.keys("Enter")
        s.wait_for("Enter Quantity:")
        s.type("4")
        s.keys("Enter")
        s.wait_for("10.00")
        rows = list(csv.reader(io.StringIO(self.report(s, "journal", "--csv"), newline="")))
        self.assertEqual(rows[1][4], "open", "open while its counter lives")
        pid = s.pid()
        s.kill_pane()
        poll_until(lambda: process_state(pid) is None, "still running after the pane closed", 5)
        rows = list(csv.reader(io.StringIO(self.report(s, "journal", "--csv"), newline="")))
        self.assertEqual(rows[1][4:], ["interrupted", "1", "10.00"])
        self.assertIn("INTERRUPTED", self.report(s, "receipt", "1"))
        self.assertEqual(s.file("record.txt"), record("Tea", "T1", 2.5, 6))


if __name__ == "__main__":
    unittest.main()
