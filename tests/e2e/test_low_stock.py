"""Low stock as the cafe sees it: the bill's LOW mark when cafe.conf sets a
level, and cafe-report low for what to reorder."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import CAFE_REPORT, CafeTest, DEFAULT_CONF, bill, pack

ITEMS = [(b"Tea", b"T1", 2.5, 10), (b"Cake", b"C1", 4.0, 5), (b"=Odd", b"B1", 1.0, 5), (b"Milk", b"M1", 1.0, -2)]


class LowStockTest(CafeTest):
    def directory(self, settings=""):
        """A working directory with the items and the shipped cafe.conf plus settings."""
        workdir = tempfile.mkdtemp(prefix="cafe-low-e2e-")
        self.addCleanup(shutil.rmtree, workdir, True)
        with open(DEFAULT_CONF) as f:
            conf = f.read()
        path = os.path.join(workdir, "cafe.conf")
        with open(path, "w") as f:
            f.write(conf + settings)
        os.chmod(path, 0o600)
        with open(os.path.join(workdir, "record.txt"), "wb") as f:
            f.write(pack(ITEMS))
        return workdir

    def report(self, workdir, *args):
        done = subprocess.run([CAFE_REPORT, "low", *args], cwd=workdir, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode()

    def test_the_bill_marks_a_line_that_leaves_stock_at_or_below_the_set_level(self):
        for width, height in [(100, 60), (80, 24)]:
            s = self.start(workdir=self.directory("low_stock = 5\n"), width=width, height=height)
            s.login()
            bill(s, [("T1", 4), ("T1", 1)])
            screen = s.screen()
            first = " " * 14 + "1      Tea" + " " * 12 + "4" + " " * 11 + "2.50" + " " * 8 + "10.00"
            second = " " * 14 + "2      Tea" + " " * 12 + "1" + " " * 11 + "2.50" + " " * 9 + "2.50 LOW"
            self.assertIn(first, screen, (width, height))
            self.assertIn(second, screen, (width, height))
            s.close()

    def test_without_the_setting_the_bill_is_unmarked(self):
        s = self.start(workdir=self.directory())
        s.login()
        bill(s, [("T1", 9)])
        self.assertEqual(s.row(29), " " * 14 + "1      Tea" + " " * 12 + "9" + " " * 11 + "2.50" + " " * 8 + "22.50")
        self.assertNotIn("LOW", "\n".join(s.screen()))

    def test_the_report_lists_what_to_reorder(self):
        workdir = self.directory()
        self.assertEqual(self.report(workdir), "CODE  NAME                QUANTITY\n"
                                               "M1    Milk                      -2\n"
                                               "B1    =Odd                       5\n"
                                               "C1    Cake                       5\n")
        self.assertEqual(self.report(workdir, "--below", "-3"), "CODE  NAME                QUANTITY\n")
        self.assertEqual(self.report(workdir, "--below", "10", "--csv"),
                         "code,name,quantity\r\nM1,Milk,-2\r\nB1,'=Odd,5\r\nC1,Cake,5\r\nT1,Tea,10\r\n")
        with open(os.path.join(workdir, "cafe.conf"), "a") as f:
            f.write("low_stock = 0\n")
        self.assertEqual(self.report(workdir, "--csv"), "code,name,quantity\r\nM1,Milk,-2\r\n")
        done = subprocess.run([CAFE_REPORT, "low", "--below", "many"], cwd=workdir, capture_output=True)
        self.assertEqual(done.returncode, 2)


    def test_wide_and_hostile_names_line_up_in_cells_whatever_the_locale(self):
        workdir = self.directory()
        hostile = [("\u62b9\u8336\u30e9\u30c6", "\u8336", 1.0, 1),   # CJK: 12 bytes, 8 cells
                   ("\u0926\u0942\u0927", "D1", 1.0, 2),               # Devanagari with a mark: 2 cells
                   ("Tea\u061c\u202e", "\u061c1", 1.0, 3),             # bidi controls
                   ("Bun\ue000", "P1", 1.0, 4), (b"Caf\xe9", b"L1", 1.0, 4)]
        with open(os.path.join(workdir, "record.txt"), "wb") as f:
            f.write(pack(hostile))
        # (code, name, the name's cells, quantity) as shown: the columns are 6, 16 and 12 cells.
        shown = [("\u8336", "\u62b9\u8336\u30e9\u30c6", 8, 1), ("D1", "\u0926\u0942\u0927", 2, 2),
                 ("\ufffd1", "Tea\ufffd\ufffd", 5, 3), ("L1", "Caf\ufffd", 4, 4), ("P1", "Bun\ufffd", 4, 4)]
        code_cells = {"\u8336": 2}
        table = ["CODE  NAME                QUANTITY"] + [
            code + " " * (6 - code_cells.get(code, len(code))) + name + " " * (16 - cells) + "%12d" % quantity
            for code, name, cells, quantity in shown]
        # Its output is UTF-8 whatever the locale, so a locale that is not UTF-8 changes nothing.
        for lang in ("C.UTF-8", "C", "POSIX"):
            with self.subTest(lang=lang):
                env = dict(os.environ, LANG=lang, LC_ALL=lang)
                done = subprocess.run([CAFE_REPORT, "low", "--below", "9"], cwd=workdir, capture_output=True, env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.decode().splitlines(), table)
                done = subprocess.run([CAFE_REPORT, "low", "--below", "9", "--csv"], cwd=workdir, capture_output=True,
                                      env=env)
                self.assertEqual(done.stdout.decode().splitlines()[3], "\ufffd1,Tea\ufffd\ufffd,3")

if __name__ == "__main__":
    unittest.main()
