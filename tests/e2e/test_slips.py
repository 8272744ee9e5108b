"""Order slips from the real counters: two counters on one directory send
their tables' rounds to two stations whose commands append to files, and the
cook reads numbered slips; cafe-report lists them and prints one again."""
import datetime
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import CAFE_ITEMS, CAFE_REPORT, CafeTest, DEFAULT_CONF

ITEMS = ("code,name,rate,quantity,station,full_name\n"
         "T1,Tea,30,300,bar,\n"
         "CM,Chowmein,150,100,kitchen,Chicken Chowmein\n"
         "W1,Water,20,100,,\n")


class SlipsTest(CafeTest):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-slips-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(DEFAULT_CONF) as f:
            conf = f.read()
        conf += "tables = 10\nstation_kitchen = tee -a kitchen.txt\nstation_bar = tee -a bar.txt\n"
        path = os.path.join(self.dir, "cafe.conf")
        with open(path, "w") as f:
            f.write(conf)
        os.chmod(path, 0o600)
        done = subprocess.run([CAFE_ITEMS, "import", "-"], cwd=self.dir, input=ITEMS, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def slip_file(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read()

    def round(self, s, table, lines, held=0, last="send"):
        """At the menu: table's round of these lines after the held ones, sent (or ended)."""
        s.keys("Enter")
        s.wait_for("Table No:")
        s.type(table)
        s.keys("Enter")
        s.wait_for("TABLE " + table)
        for serial, line in enumerate(lines, start=held + 1):
            s.type(line)
            s.keys("Enter")
            s.wait_for("%4d " % serial)
        s.type(last)
        s.keys("Enter")

    def test_two_counters_send_numbered_slips_to_each_station_and_a_reprint_says_copy(self):
        first = self.start(workdir=self.dir)
        first.login()
        self.round(first, "5", ["CM 2 no onion", "T1 2 less sugar", "W1 1"])
        first.wait_for("CAFE MENU")
        second = self.start(workdir=self.dir)
        second.login()
        self.round(second, "6", ["CM 1"])
        second.wait_for("CAFE MENU")
        self.round(first, "5", ["T1 1"], held=3, last="end")
        first.wait_for("TOTAL AMOUNT")

        kitchen = self.slip_file("kitchen.txt").split("\n")
        self.assertEqual([l for l in kitchen if l.startswith("KOT ") or l.startswith("TABLE ")],
                         ["KOT 1", "TABLE 5", "KOT 3", "TABLE 6"], "one series across the stations and counters")
        self.assertEqual(kitchen[6:9], ["2   Chicken Chowmein", "    no onion", "-" * 42])
        bar = self.slip_file("bar.txt")
        self.assertIn("KOT 2\nTABLE 5\n", bar)
        self.assertIn("2   Tea\n    less sugar\n", bar)
        self.assertIn("KOT 4\nTABLE 5\n", bar, "end sent the last round")
        self.assertNotIn("Water", self.slip_file("kitchen.txt") + bar, "an item with no station goes on no slip")

        listed = subprocess.run([CAFE_REPORT, "kots", "--csv"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        rows = [r.split(",") for r in listed.stdout.splitlines()]
        self.assertEqual(rows[0], ["kot", "year", "station", "kind", "table", "bill", "at", "operator", "lines"])
        self.assertEqual([(r[0], r[2], r[3], r[4], r[5]) for r in rows[1:]],
                         [("1", "kitchen", "order", "5", "1"), ("2", "bar", "order", "5", "1"),
                          ("3", "kitchen", "order", "6", ""), ("4", "bar", "order", "5", "1")])
        # Without tax invoices or the BS calendar, the series counts AD years.
        this_year = str(datetime.date.today().year)
        self.assertEqual({r[1] for r in rows[1:]}, {this_year})
        for fy, status, count in [(this_year, 0, 5), ("1999", 0, 1), ("2083/84", 2, 0)]:
            with self.subTest(fy=fy):
                done = subprocess.run([CAFE_REPORT, "kots", "--fy", fy], cwd=self.dir, capture_output=True, text=True)
                self.assertEqual((done.returncode, len(done.stdout.splitlines())), (status, count), done.stderr)
        again = subprocess.run([CAFE_REPORT, "kot", "3"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout.split("\n")[:4], [" " * 17 + "KITCHEN", "COPY", "KOT 3", "TABLE 6"])
        receipt = subprocess.run([CAFE_REPORT, "receipt", "1"], cwd=self.dir, capture_output=True, text=True)
        self.assertIn("TABLE 5\nKOT: 1, 2, 4\n", receipt.stdout)
        missing = subprocess.run([CAFE_REPORT, "kot", "9"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual((missing.returncode, missing.stderr), (1, "cafe-report: no such order slip: 9\n"))


if __name__ == "__main__":
    unittest.main()
