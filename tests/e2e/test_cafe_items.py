"""cafe-items as a cafe owner runs it: export to a spreadsheet, import it back,
the dry run, refused files, and the command's statuses."""
import os
import pty
import pwd
import select
import shutil
import sqlite3
import stat
import subprocess
import tempfile
import unittest

from harness import CAFE_ITEMS, CAFE_REPORT, pack

HEADER = "code,name,rate,quantity\n"
# The menu the README gives a new cafe to start from.
SAMPLE_MENU = os.path.join(os.path.dirname(__file__), "..", "..", "share", "items.csv")


ITEMS = [(b"Tea, hot", b"T1", 2.5, 10), (b"=SUM(A1)", b"-1", 0.29, -3),
         (b"Caf\xe9", "C\u00e9".encode(), 99999.99, 99999999), (b"Two\"q", b"Q", 0.1, 0)]


class CafeItemsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-items-e2e-")
        self.addCleanup(shutil.rmtree, self.dir)

    def run_items(self, *args, stdin=b""):
        return subprocess.run([CAFE_ITEMS, *args], cwd=self.dir, input=stdin, capture_output=True, timeout=30)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_options_and_usage(self):
        done = self.run_items("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"export", done.stdout)
        self.assertIn(b"import", done.stdout)
        done = self.run_items("--version")
        self.assertEqual((done.returncode, done.stdout), (0, b"cafe-items 1.0\n"))
        for args in [(), ("import",), ("export", "a", "b"), ("import", "a.csv", "--bogus"), ("list",)]:
            done = self.run_items(*args)
            self.assertEqual(done.returncode, 2, args)
            self.assertEqual(done.stdout, b"", args)
            self.assertNotEqual(done.stderr, b"", args)
        self.assertFalse(os.path.exists(self.path("record.txt")))

    def test_export_and_replace_import_round_trip_byte_for_byte(self):
        self.write("record.txt", pack(ITEMS))
        first = self.run_items("export")
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(first.stdout.decode("utf-8", "surrogateescape"),
                         HEADER + 'T1,"Tea, hot",2.5,10\n' "'-1,'=SUM(A1),0.29,-3\n"
                         "C\u00e9,Caf\udce9,99999.99,99999999\n" 'Q,"Two""q",0.1,0\n')
        self.assertEqual(self.run_items("export", "items.csv").returncode, 0)
        self.assertEqual(self.read("items.csv"), first.stdout)
        done = self.run_items("import", "items.csv", "--replace")
        self.assertEqual((done.returncode, done.stdout), (0, b"0 added, 0 updated, 4 unchanged\n"), done.stderr)
        self.assertEqual(self.read("record.txt"), pack(ITEMS))
        self.assertEqual(self.run_items("export").stdout, first.stdout)

    def test_the_sample_menu_imports_whole_and_exports_back_as_shipped(self):
        with open(SAMPLE_MENU, "rb") as f:
            shipped = f.read()
        rows = shipped.decode().splitlines()[1:]
        done = self.run_items("import", SAMPLE_MENU)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"{len(rows)} added, 0 updated, 0 unchanged\n".encode(), b""))
        self.assertEqual(os.path.getsize(self.path("record.txt")), 28 * len(rows))
        self.assertEqual(self.run_items("export").stdout, shipped)

    def test_an_old_file_with_controls_in_names_round_trips_and_a_terminal_is_never_acted_on(self):
        old = [(b"Tab\there", b"T1", 1, 1), (b"Two\nlines\r", b"T2", 2, 2),
               (b"\x1b]0;owned\x07\x1b[2J", b"T3", 3, 3), (b"\xe2\x80\xaeevil", b"T4", 4, 4)]
        self.write("record.txt", pack(old))
        self.assertEqual(self.run_items("export", "items.csv").returncode, 0)
        piped = self.run_items("export")
        self.assertEqual(piped.stdout, self.read("items.csv"), "a pipe gets the exact bytes")
        self.assertIn(b"\x1b]0;owned\x07", piped.stdout)
        done = self.run_items("import", "items.csv", "--replace")
        self.assertEqual((done.returncode, done.stdout), (0, b"0 added, 0 updated, 4 unchanged\n"), done.stderr)
        self.assertEqual(self.read("record.txt"), pack(old))

        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        with open(terminal, "wb", closefd=True) as out:
            done = subprocess.run([CAFE_ITEMS, "export"], cwd=self.dir, stdout=out, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = b""
        # The command has ended: all it wrote waits in the terminal, then reading it says EIO.
        while select.select([controller], [], [], 1.0)[0]:
            try:
                shown += os.read(controller, 4096)
            except OSError:
                break
        self.assertEqual(shown.replace(b"\r\n", b"\n"),
                         (HEADER + 'T1,Tab\\there,1,1\nT2,Two\\nlines\\r,2,2\n'
                          'T3,\\x1b]0;owned\\x07\\x1b[2J,3,3\nT4,\\u{202e}evil,4,4\n').encode())

    def test_a_code_no_prompt_takes_is_refused_by_export_and_import_alike(self):
        for code, shown in [("\u061c1", "\\u{61c}1"), ("\ue000", "\\u{e000}"), ("A\u00a0", "A\\u{a0}"),
                            (b"\xff", "\\xff")]:
            with self.subTest(code=code):
                raw = code if isinstance(code, bytes) else code.encode()
                self.write("record.txt", pack([(b"Tea", b"T1", 1, 1), (b"Bun", raw, 2, 2)]))
                message = 'items.csv:3: code "%s": not printable text without white space' % shown
                done = self.run_items("export", "items.csv")
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode().splitlines()[0], message)
                self.assertFalse(os.path.exists(self.path("items.csv")), "nothing is written")
                self.write("items.csv", HEADER.encode() + b"T1,Tea,1,1\n" + raw + b",Bun,2,2\n")
                done = self.run_items("import", "items.csv")
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode().splitlines()[0], message)
                os.remove(self.path("items.csv"))

    def test_a_spreadsheet_file_on_standard_input_merges_by_code(self):
        self.write("record.txt", pack(ITEMS))
        sheet = b"\xef\xbb\xbfQuantity,Name,Code,Rate\r\n7,Tea,T1,2.75\r\n1,Soup,S1,6\r\n0,\"Two\"\"q\",Q,0.1"
        done = self.run_items("import", "-", stdin=sheet)
        self.assertEqual((done.returncode, done.stdout), (0, b"1 added, 1 updated, 1 unchanged\n"), done.stderr)
        self.assertEqual(self.read("record.txt"),
                         pack([(b"Tea", b"T1", 2.75, 7)] + ITEMS[1:] + [(b"Soup", b"S1", 6, 1)]))

    def test_every_bad_row_is_reported_and_nothing_changes(self):
        self.write("record.txt", pack(ITEMS))
        before = os.stat(self.path("record.txt"))
        self.write("items.csv", (HEADER + "T1,Tea,2.5,10\nT2,Bun,\"12,50\",1\nT1,Again,1,1\n"
                                 "A B,Cake,1.234,x\nT3,Tea\0x,1,1\n").encode())
        for extra in [(), ("--replace",), ("--dry-run",)]:
            done = self.run_items("import", "items.csv", *extra)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stdout, b"")
            self.assertEqual(done.stderr.decode().splitlines(), [
                'items.csv:3: rate "12,50": not a number',
                'items.csv:4: code "T1": also on line 2',
                'items.csv:5: code "A B": not printable text without white space',
                'items.csv:5: rate "1.234": more than two decimals',
                'items.csv:5: quantity "x": not a number',
                'items.csv:6: name "Tea\\x00x": holds a NUL byte',
                "cafe-items: 6 faults in items.csv; nothing changed",
            ])
        self.assertEqual(self.read("record.txt"), pack(ITEMS))
        self.assertEqual(os.stat(self.path("record.txt")).st_mtime_ns, before.st_mtime_ns)

    def test_a_file_of_endless_faults_stops_at_a_hundred(self):
        # Far more repeated codes than anyone should read through: the first hundred faults, then a word of the rest.
        self.write("items.csv", (HEADER + "T1,Tea,2.5,10\n" * 5000).encode())
        done = self.run_items("import", "items.csv")
        self.assertEqual(done.returncode, 1)
        said = done.stderr.decode().splitlines()
        self.assertEqual(len(said), 101)
        self.assertEqual(said[99], 'items.csv:102: code "T1": also on line 2')
        self.assertEqual(said[100], "cafe-items: 100 faults in items.csv and more; fix these first; nothing changed")
        self.assertFalse(os.path.exists(self.path("record.txt")))

    def test_the_data_file_is_not_locked_while_the_import_file_is_read(self):
        self.write("record.txt", pack(ITEMS))
        slow = subprocess.Popen([CAFE_ITEMS, "import", "-"], cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(slow.kill)
        slow.stdin.write((HEADER + "S1,Soup,6,1\n").encode())
        slow.stdin.flush()
        # While the first one still reads, a second import (as a counter's change would) goes through at once.
        self.write("more.csv", (HEADER + "B1,Bun,1,4\n").encode())
        quick = self.run_items("import", "more.csv")
        self.assertEqual((quick.returncode, quick.stdout), (0, b"1 added, 0 updated, 0 unchanged\n"), quick.stderr)
        out, err = slow.communicate(timeout=30)
        self.assertEqual((slow.returncode, out), (0, b"1 added, 0 updated, 0 unchanged\n"), err)
        self.assertEqual(self.read("record.txt"), pack(ITEMS + [(b"Bun", b"B1", 1, 4), (b"Soup", b"S1", 6, 1)]))

    def test_the_dry_run_says_what_would_happen_and_changes_nothing(self):
        self.write("record.txt", pack(ITEMS))
        self.write("items.csv", (HEADER + "T1,Tea,2.5,9\nN1,New,1,1\nQ,\"Two\"\"q\",0.1,0\n").encode())
        cases = [((), b"1 added, 1 updated, 1 unchanged (dry run: nothing changed)\n"),
                 (("--replace",), b'1 added, 1 updated, 1 unchanged, 2 removed: "-1", "C\xc3\xa9"'
                                  b" (dry run: nothing changed)\n")]
        for extra, said in cases:
            done = self.run_items("import", "items.csv", "--dry-run", *extra)
            self.assertEqual((done.returncode, done.stdout), (0, said), done.stderr)
            self.assertEqual(self.read("record.txt"), pack(ITEMS))
        self.assertEqual(sorted(os.listdir(self.dir)), ["items.csv", "record.txt"])
        done = self.run_items("import", "items.csv", "--replace")
        self.assertEqual(done.stdout, cases[1][1].replace(b" (dry run: nothing changed)", b""))
        self.assertEqual(self.read("record.txt"),
                         pack([(b"Tea", b"T1", 2.5, 9), (b"New", b"N1", 1, 1), ITEMS[3]]))

    def test_every_change_is_a_movement_in_the_journal_and_a_foreign_journal_refuses(self):
        self.write("record.txt", pack(ITEMS))
        self.write("items.csv", (HEADER + "T1,\"Tea, hot\",2.5,7\nN1,New,1,1\n").encode())
        done = self.run_items("import", "items.csv", "--replace")
        self.assertEqual(done.returncode, 0, done.stderr)
        moves = subprocess.run([CAFE_REPORT, "moves", "--csv"], cwd=self.dir, capture_output=True, text=True)
        user = pwd.getpwuid(os.getuid()).pw_name
        self.assertEqual([line.split(",")[1:] for line in moves.stdout.splitlines()[1:]],
                         [[user, "T1", "import", "10", "7", ""], [user, "N1", "import", "", "1", ""],
                          [user, "'-1", "import", "-3", "", ""], [user, "C\u00e9", "import", "99999999", "", ""],
                          [user, "Q", "import", "0", "", ""]])

        # No database at all is a damaged journal, as every command calls one.
        self.write("sales.db", b"not a journal")
        self.write("record.txt", pack(ITEMS))
        for extra in [(), ("--dry-run",)]:
            done = self.run_items("import", "items.csv", *extra)
            self.assertEqual(done.returncode, 2, extra)
            self.assertIn(b"sales.db", done.stderr)
            self.assertIn(b"nothing changed", done.stderr)
        self.assertEqual(self.read("record.txt"), pack(ITEMS))
        self.assertEqual(self.read("sales.db"), b"not a journal")

    def test_stations_and_full_names_are_kept_by_code_and_exported_only_when_an_item_has_one(self):
        four = HEADER + "T1,Tea,2.5,10\nC1,Chowmein,150,5\nS1,Samosa,40,20\n"
        self.write("items.csv", four.encode())
        self.assertEqual(self.run_items("import", "items.csv").returncode, 0)
        self.assertEqual(self.run_items("export").stdout.decode(), four)

        six = ("code,name,rate,quantity,station,full_name\n"
               "T1,Tea,2.5,10,bar,\n"
               "C1,Chowmein,150,5,kitchen,Chicken Chowmein\n"
               "S1,Samosa,40,20,kitchen,\u0938\u092e\u094b\u0938\u093e\n")
        self.write("items.csv", six.encode())
        done = self.run_items("import", "items.csv")
        # The records are as they were; only their details change.
        self.assertEqual((done.returncode, done.stdout),
                         (0, b"0 added, 0 updated, 3 unchanged\n3 items with a new station or full name\n"), done.stderr)
        self.assertEqual(self.run_items("export").stdout.decode(), six)
        done = self.run_items("import", "items.csv", "--dry-run")
        self.assertEqual(done.stdout, b"0 added, 0 updated, 3 unchanged (dry run: nothing changed)\n")

        # A file without the columns keeps every item's station and full name.
        self.write("items.csv", (HEADER + "C1,Chowmein,160,5\n").encode())
        self.assertEqual(self.run_items("import", "items.csv").returncode, 0)
        self.assertEqual(self.run_items("export").stdout.decode(), six.replace("150,5", "160,5"))

        # Columns in any order, in either case; one left out keeps its values, an empty cell clears.
        self.write("items.csv", "FULL_NAME,code,name,rate,quantity\n,S1,Samosa,40,20\n".encode())
        done = self.run_items("import", "items.csv", "--dry-run")
        self.assertEqual(done.stdout, b"0 added, 0 updated, 1 unchanged (dry run: nothing changed)\n"
                                      b"1 item with a new station or full name (dry run: nothing changed)\n")
        self.assertEqual(self.run_items("import", "items.csv").returncode, 0)
        exported = self.run_items("export").stdout.decode().splitlines()
        self.assertEqual(exported[-1], "S1,Samosa,40,20,kitchen,")

        # A code dropped by a replacement loses its details: added again later, it starts with none.
        self.write("items.csv", (HEADER + "T1,Tea,2.5,10\nS1,Samosa,40,20\n").encode())
        self.assertEqual(self.run_items("import", "items.csv", "--replace").returncode, 0)
        self.write("items.csv", (HEADER + "C1,Chowmein,150,5\n").encode())
        self.assertEqual(self.run_items("import", "items.csv").returncode, 0)
        self.assertEqual(self.run_items("export").stdout.decode(),
                         "code,name,rate,quantity,station,full_name\n"
                         "T1,Tea,2.5,10,bar,\nS1,Samosa,40,20,kitchen,\nC1,Chowmein,150,5,,\n")

        # With every detail cleared, the export is the four columns again.
        self.write("items.csv", "code,name,rate,quantity,station\nT1,Tea,2.5,10,\nS1,Samosa,40,20,\n".encode())
        self.assertEqual(self.run_items("import", "items.csv").returncode, 0)
        self.assertEqual(self.run_items("export").stdout.decode(),
                         HEADER + "T1,Tea,2.5,10\nS1,Samosa,40,20\nC1,Chowmein,150,5\n")

    def test_an_older_journal_exports_the_four_columns_and_is_left_as_it_is(self):
        self.write("record.txt", pack(ITEMS[:1]))
        with sqlite3.connect(self.path("sales.db")) as db:
            db.execute("CREATE TABLE bills (id INTEGER PRIMARY KEY)")
            db.execute("PRAGMA user_version = 15")
        db.close()
        before = self.read("sales.db")
        done = self.run_items("export")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, (HEADER + 'T1,"Tea, hot",2.5,10\n').encode(), b""))
        self.assertEqual(self.read("sales.db"), before)

    def test_a_station_or_full_name_no_printer_takes_is_refused_with_its_line_and_column(self):
        self.write("items.csv", (HEADER + "T1,Tea,2.5,10\n").encode())
        self.assertEqual(self.run_items("import", "items.csv").returncode, 0)
        before = self.run_items("export").stdout
        head = "code,name,rate,quantity,station,full_name\n"
        cases = [
            ("Kitchen,", 'station "Kitchen": not all of a-z'),
            ("bar1,", 'station "bar1": not all of a-z'),
            ("abcdefghijklm,", 'station "abcdefghijklm": longer than 12 letters'),
            (" bar,", 'station " bar": not all of a-z'),
            ("," + "x" * 41, 'full_name "' + "x" * 40 + '...": wider than 40 cells'),
            ("," + "\u8336" * 21, ": wider than 40 cells"),
            (",Tea\x1b[2J", 'full_name "Tea\\x1b[2J": not printable UTF-8 text'),
            (",Tea\u200e", 'full_name "Tea\\u{200e}": not printable UTF-8 text'),
        ]
        for cells, said in cases:
            with self.subTest(cells=cells):
                self.write("items.csv", (head + "T1,Tea,2.5,10,bar,\nS1,Samosa,40,20," + cells + "\n").encode())
                done = self.run_items("import", "items.csv")
                self.assertEqual(done.returncode, 1)
                first = done.stderr.decode().splitlines()[0]
                self.assertTrue(first.startswith("items.csv:3: "), first)
                self.assertIn(said, first)
                self.assertEqual(self.run_items("export").stdout, before)
        # The widest full name there is still fits.
        self.write("items.csv", (head + "T1,Tea,2.5,10,," + "\u8336" * 20 + "\n").encode())
        self.assertEqual(self.run_items("import", "items.csv").returncode, 0)
        self.assertEqual(self.run_items("export").stdout.decode(),
                         head + "T1,Tea,2.5,10,," + "\u8336" * 20 + "\n")

    def test_files_that_cannot_be_read_or_written(self):
        os.mkdir(self.path("record.txt"))
        for args in [("export",), ("import", "items.csv")]:
            self.write("items.csv", (HEADER + "T1,Tea,1,1\n").encode())
            done = self.run_items(*args)
            self.assertEqual(done.returncode, 2, args)
            self.assertIn(b"record.txt cannot be read", done.stderr)
        os.rmdir(self.path("record.txt"))
        done = self.run_items("import", "missing.csv")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"cannot read missing.csv", done.stderr)
        done = self.run_items("export", "no/such/dir/items.csv")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"cannot write no/such/dir/items.csv", done.stderr)
        # A directory, or a FIFO as a device would be, is said as such and left as it was.
        os.mkdir(self.path("dir"))
        os.mkfifo(self.path("fifo"))
        for args, message in [(("import", "dir"), b"cannot read dir: Is a directory\n"),
                              (("export", "dir"), b"cannot write dir: Is a directory\n"),
                              (("export", "fifo"), b"cannot write fifo: not a regular file\n")]:
            with self.subTest(args=args):
                done = self.run_items(*args)
                self.assertEqual((done.returncode, done.stderr), (1, b"cafe-items: " + message))
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("fifo")).st_mode))
        self.assertEqual(os.listdir(self.path("dir")), [])


if __name__ == "__main__":
    unittest.main()
