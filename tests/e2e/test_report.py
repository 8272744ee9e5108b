"""cafe-report as a command: its statuses, its messages and what it leaves alone."""
import datetime
import hashlib
import os
import pwd
import shutil
import sqlite3
import subprocess
import tempfile
import time
import unittest
import zoneinfo

from harness import CAFE_ITEMS, CAFE_PASSWD, CAFE_REPORT, DEFAULT_CONF


class Whole(str):
    """A stream's whole text, where a plain string is a part of it."""


class ReportCommandTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-report-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def run_report(self, *args):
        return subprocess.run([CAFE_REPORT, *args], cwd=self.dir, capture_output=True, text=True)

    def read_bytes(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def journal_of(self, csv):
        """The journal cafe-items makes importing csv, opened to be written by hand."""
        with open(os.path.join(self.dir, "items.csv"), "w") as f:
            f.write("code,name,rate,quantity\n" + csv)
        done = subprocess.run([CAFE_ITEMS, "import", "items.csv"], cwd=self.dir, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return sqlite3.connect(os.path.join(self.dir, "sales.db"))

    def settings(self, lines):
        with open(DEFAULT_CONF) as f:
            conf = f.read() + lines
        with open(os.path.join(self.dir, "cafe.conf"), "w") as f:
            f.write(conf)
        os.chmod(os.path.join(self.dir, "cafe.conf"), 0o600)

    def bills_opened_at(self, db, first, times):
        """One closed bill of one tea at 2.50 per time, numbered from first, as counters leave them."""
        for n, at in enumerate(times, first):
            db.execute("INSERT INTO bills (id, number, opened, closed, operator, status) "
                       "VALUES (?, ?, ?, ?, 'user', 'closed')", (n, n, at, at))
            db.execute("INSERT INTO moves (id, at, operator, code, reason, before, after, bill, state) "
                       "VALUES (?, ?, 'user', CAST('T1' AS BLOB), 'sale', 10, 9, ?, 'done')", (100 + n, at, n))
            db.execute("INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) "
                       "VALUES (?, 1, ?, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, 1, 250)", (n, 100 + n))
        db.commit()

    def bills_listed(self, *args, env=None):
        done = subprocess.run([CAFE_REPORT, "journal", "--csv", *args], cwd=self.dir, capture_output=True, text=True,
                              env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [int(row.split(",")[0]) for row in done.stdout.splitlines()[1:]]

    def test_from_and_to_name_the_shops_days_whatever_offset_a_counter_wrote(self):
        kathmandu = zoneinfo.ZoneInfo("Asia/Kathmandu")
        # today and yesterday as the report will take them, not across a midnight at Kathmandu
        while (datetime.datetime.now(kathmandu) + datetime.timedelta(seconds=30)).date() != \
                datetime.datetime.now(kathmandu).date():
            time.sleep(1)
        today = datetime.datetime.now(kathmandu).date()
        yesterday = today - datetime.timedelta(days=1)

        def in_utc(day, hour, minute):
            local = datetime.datetime.combine(day, datetime.time(hour, minute), kathmandu)
            return local.astimezone(datetime.timezone.utc).isoformat()

        db = self.journal_of("T1,Tea,2.5,10\n")
        self.bills_opened_at(db, 1, [
            "2026-07-16T23:00:00+05:45",  # 2083-03-32 BS, the last day of fiscal year 2082/83
            "2026-07-16T18:30:00+00:00",  # a counter in UTC: 00:15 on the 17th at Kathmandu
            "2026-07-17T12:00:00+05:45",  # 2083-04-01 BS
            in_utc(yesterday, 12, 0),
            in_utc(today, 0, 30),         # still yesterday in UTC
        ])
        db.close()
        self.settings("time_zone = Asia/Kathmandu\n")
        cases = [
            (["--from", "2026-07-17", "--to", "2026-07-17"], [2, 3]),
            (["--to", "2026-07-16"], [1]),
            (["--from", "today"], [5]),
            (["--from", "yesterday", "--to", "yesterday"], [4]),
            (["--from", "yesterday"], [4, 5]),
        ]
        for args, bills in cases:
            with self.subTest(args=args):
                self.assertEqual(self.bills_listed(*args), bills)
        self.settings("time_zone = Asia/Kathmandu\ncalendar = bs\n")
        for args, bills in [(["--from", "2083-04-01", "--to", "2083-04-01"], [2, 3]), (["--to", "2083-03-32"], [1]),
                            (["--from", "today", "--to", "today"], [5])]:
            with self.subTest(args=args):
                self.assertEqual(self.bills_listed(*args), bills)
        for day, why in [("2091-01-01", "outside the Bikram Sambat calendar"), ("2083-03-33", "no such day"),
                         ("2026-07-17", "an AD date, but the shop's calendar is BS")]:
            with self.subTest(day=day):
                done = self.run_report("journal", "--from", day)
                self.assertEqual(done.returncode, 2)
                self.assertIn("--from: \"" + day + "\" in BS: " + why, done.stderr)
        # Without time_zone the days are the system's.
        self.settings("")
        env = dict(os.environ, TZ="UTC")
        self.assertEqual(self.bills_listed("--from", "2026-07-17", "--to", "2026-07-17", env=env), [3])

    def test_closes_lists_every_z(self):
        db = self.journal_of("T1,Tea,2.5,10\n")
        self.bills_opened_at(db, 1, ["2026-12-23T14:00:00+05:45", "2026-12-23T15:00:00+05:45"])
        self.assertEqual(self.run_report("close").returncode, 0)
        self.bills_opened_at(db, 3, ["2026-12-24T09:00:00+05:45"])
        db.close()
        self.assertEqual(self.run_report("close").returncode, 0)
        me = pwd.getpwuid(os.getuid()).pw_name
        done = self.run_report("closes", "--csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = [row.split(",") for row in done.stdout.splitlines()]
        self.assertEqual(rows[0], ["z", "closed", "operator", "bills", "total"])
        self.assertEqual([[r[0]] + r[2:] for r in rows[1:]], [["1", me, "2", "5.00"], ["2", me, "1", "2.50"]])
        closed = sqlite3.connect(os.path.join(self.dir, "sales.db")).execute(
            "SELECT at FROM closes ORDER BY number").fetchall()
        self.assertEqual([r[1] for r in rows[1:]], [at for (at,) in closed])
        text = self.run_report("closes").stdout.splitlines()
        self.assertEqual(text[0].split(), ["Z", "CLOSED", "OPERATOR", "BILLS", "TOTAL"])
        self.assertEqual(text[2].split(), ["2", closed[1][0], me, "1", "2.50"])

    def test_a_close_with_counted_cash_prints_expected_counted_and_short_and_keeps_the_count(self):
        db = self.journal_of("T1,Tea,2.5,10\n")
        self.bills_opened_at(db, 1, ["2026-12-23T14:00:00+05:45", "2026-12-23T15:00:00+05:45"])
        # The first tea in cash from 5.00, the second by card.
        db.execute("INSERT INTO payments (bill, serial, method, amount, tendered, change) "
                   "VALUES (1, 1, 'cash', 250, 500, 250), (2, 1, 'card', 250, NULL, NULL)")
        db.commit()
        db.close()
        done = self.run_report("close", "--counted-cash", "50")
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr, "cafe-report: --counted-cash needs payments in cafe.conf: without them no cash is expected\n")
        self.settings("payments = cash card\ncash_float = 50\n")
        for wrong in ["-1", "12.345", "lots"]:
            done = self.run_report("close", "--counted-cash", wrong)
            self.assertEqual(done.returncode, 2, wrong)
            self.assertIn("is not an amount in rupees", done.stderr)
        # No terminal, no count given: the Z expects without counting, as a script closes.
        x = self.run_report("x")
        self.assertIn("Expected cash   NRs. 52.50\n", x.stdout)
        self.assertNotIn("Counted", x.stdout)
        done = self.run_report("close", "--counted-cash", "52")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Cash                 1          2.50\nCard                 1          2.50\n\n"
                      "Cash float      NRs. 50.00\nExpected cash   NRs. 52.50\n"
                      "Counted cash    NRs. 52.00\nShort           NRs. 0.50\n", done.stdout)
        counted = sqlite3.connect(os.path.join(self.dir, "sales.db")).execute(
            "SELECT counted_cash FROM closes").fetchall()
        self.assertEqual(counted, [(5200,)])
        self.assertIn("Short           NRs. 0.50\n", self.run_report("z").stdout)

    def test_tabs_lists_the_open_tabs_and_x_and_z_keep_them_out_of_the_sales(self):
        db = self.journal_of("T1,Tea,2.5,10\n")
        self.bills_opened_at(db, 1, ["2026-12-24T09:00:00+05:45"])
        # Table 5's tab of three teas, one line sent to the kitchen, and table 2's of one, as counters leave them.
        for bill, table, at, lines in [(7, 5, "2026-12-24T10:00:00+05:45", [(1, 2, 1), (2, 1, 0)]),
                                       (8, 2, "2026-12-24T10:30:00+05:45", [(1, 1, 0)])]:
            db.execute("INSERT INTO bills (id, opened, operator, status, table_no, tab) VALUES (?, ?, 'anna', 'open', ?, 1)",
                       (bill, at, table))
            for serial, quantity, sent in lines:
                move = bill * 10 + serial
                db.execute("INSERT INTO moves (id, at, operator, code, reason, before, after, bill, state) "
                           "VALUES (?, ?, 'anna', CAST('T1' AS BLOB), 'sale', 9, 9 - ?, ?, 'done')", (move, at, quantity, bill))
                db.execute("INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount, sent) "
                           "VALUES (?, ?, ?, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, ?, ?, ?)",
                           (bill, serial, move, quantity, 250 * quantity, sent))
        db.commit()
        db.close()
        self.settings("time_zone = Asia/Kathmandu\ntables = 12\n")
        done = self.run_report("tabs")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout.splitlines(), [
            "TABLE  OPENED" + " " * 20 + "OPERATOR" + " " * 5 + "LINES" + " " * 8 + "AMOUNT",
            "2      2026-12-24T10:30:00+05:45 anna" + " " * 13 + "1" + " " * 10 + "2.50",
            "5      2026-12-24T10:00:00+05:45 anna" + " " * 13 + "2" + " " * 10 + "7.50"])
        self.assertEqual(self.run_report("tabs", "--csv").stdout,
                         "table,opened,operator,lines,amount\n2,2026-12-24T10:30:00+05:45,anna,1,2.50\n"
                         "5,2026-12-24T10:00:00+05:45,anna,2,7.50\n")
        x = self.run_report("x").stdout
        self.assertIn("Total  NRs. 2.50\nOpen tabs         2  10.00  (no sale until each ends)\n", x)
        z = self.run_report("close")
        self.assertEqual(z.returncode, 0, z.stderr)
        self.assertIn("Open tabs         2  10.00", z.stdout)
        self.assertEqual(len(self.run_report("tabs").stdout.splitlines()), 3, "a Z leaves the tabs open")
        self.settings("time_zone = Asia/Kathmandu\n")
        self.assertNotIn("Open tabs", self.run_report("x").stdout, "without tables, X is as it was")

    def test_credit_lists_what_each_customer_owes_and_pay_takes_a_payment_on_account(self):
        db = self.journal_of("T1,Tea,2.5,10\n")
        self.bills_opened_at(db, 1, ["2026-12-23T14:00:00+05:45", "2026-12-24T09:00:00+05:45",
                                     "2026-12-24T10:00:00+05:45"])
        # Two teas on Ram Thapa's account, days apart; the third paid in cash.
        db.execute("INSERT INTO payments (bill, serial, method, amount, customer) "
                   "VALUES (1, 1, 'credit', 250, 'Ram Thapa'), (2, 1, 'credit', 250, 'Ram Thapa')")
        db.execute("INSERT INTO payments (bill, serial, method, amount, tendered, change) VALUES (3, 1, 'cash', 250, 250, 0)")
        db.commit()
        db.close()
        self.settings("time_zone = Asia/Kathmandu\npayments = cash card credit\n")
        done = self.run_report("credit")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout.splitlines(), ["CUSTOMER" + " " * 24 + " " * 10 + "OWED  OLDEST UNPAID",
                                                    "Ram Thapa" + " " * 23 + " " * 10 + "5.00  2026-12-23"])
        self.assertEqual(self.run_report("credit", "--csv").stdout, "customer,owed,oldest_unpaid\nRam Thapa,5.00,2026-12-23\n")
        for args, status, message in [
                (["Hari", "1"], 1, 'no credit customer "Hari"'),
                (["Ram Thapa", "5.01"], 1, '"Ram Thapa" owes NRs. 5.00'),
                (["Ram Thapa", "-1"], 2, 'AMOUNT "-1" is not an amount'),
                (["Ram Thapa", "0"], 2, 'AMOUNT "0" is not an amount'),
                (["Ram Thapa", "1.005"], 2, 'AMOUNT "1.005" is not an amount'),
                (["Ram Thapa", "1", "--method", "credit"], 2, "not paid by credit"),
                (["Ram Thapa", "1", "--method", "esewa"], 2, '--method "esewa" is not one of payments')]:
            with self.subTest(args=args):
                done = self.run_report("credit", "pay", *args)
                self.assertEqual((done.returncode, done.stdout), (status, ""), done.stderr)
                self.assertIn(message, done.stderr)
        self.assertIn("Ram Thapa,5.00,", self.run_report("credit", "--csv").stdout, "nothing refused was recorded")
        done = self.run_report("credit", "pay", "Ram Thapa", "3")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        # 3.00 pays off the first tea and half the second: the second's day is the oldest unpaid.
        self.assertEqual(self.run_report("credit", "--csv").stdout.splitlines()[1], "Ram Thapa,2.00,2026-12-24")
        x = self.run_report("x").stdout
        self.assertIn("Total  NRs. 7.50\n", x, "no sale")
        self.assertIn("PAID ON ACCOUNT  COUNT        AMOUNT\nCash                 1          3.00\n\n"
                      "Expected cash   NRs. 5.50\n", x)
        # With two users, the payment names who took it, with their password.
        added = subprocess.run([CAFE_PASSWD, "bob", "--role", "cashier"], cwd=self.dir, input="bob1\nbob1\n",
                               capture_output=True, text=True)
        self.assertEqual(added.returncode, 0, added.stderr)
        done = self.run_report("credit", "pay", "Ram Thapa", "1", "--method", "card")
        self.assertEqual(done.returncode, 2)
        self.assertIn("--user", done.stderr)
        done = subprocess.run([CAFE_REPORT, "credit", "pay", "Ram Thapa", "1", "--method", "card", "--user", "bob"],
                              cwd=self.dir, input="bob1\n", capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        logged = [row.split(",") for row in self.run_report("activity", "--csv").stdout.splitlines()
                  if ",on-account," in row]
        self.assertEqual([(r[1], r[-1]) for r in logged],
                         [("user", '"""Ram Thapa"" paid 3.00 by Cash"'), ("bob", '"""Ram Thapa"" paid 1.00 by Card"')])

    def test_a_tax_invoice_shops_z_names_who_closed_it_and_its_tables_are_in_bs(self):
        me = "user"  # the one user of cafe.conf, whatever Unix account runs the close
        db = self.journal_of("T1,Tea,2.5,10\n")
        self.bills_opened_at(db, 1, ["2026-12-23T14:00:00+05:45"])
        done = self.run_report("close")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("Closed by", done.stdout, "a shop without the settings keeps its Z")
        self.bills_opened_at(db, 2, ["2026-12-24T08:15:02+14:00"])  # 00:00:02 on the 24th at Kathmandu
        db.close()
        self.settings("tax_invoice = nepal\nseller_pan = 123456789\ncalendar = bs\ntime_zone = Asia/Kathmandu\n")
        done = self.run_report("close")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("\nClosed by  " + me + "\n", done.stdout)
        self.assertRegex(done.stdout, r"\nFrom   \d{4}-\d\d-\d\d BS \d\d:\d\d:\d\d\nTo     \d{4}-\d\d-\d\d BS ",
                         "the period's times in the shop's calendar")
        self.assertIn("\nClosed by  " + me + "\n", self.run_report("z", "2").stdout, "a reprint is the Z as printed")
        self.assertNotIn("Closed by", self.run_report("z", "1").stdout, "an older Z keeps its text")
        journal = self.run_report("journal").stdout.splitlines()
        self.assertEqual(journal[2].split()[:4], ["2", "2083-09-09", "BS", "00:00:02"])
        rows = self.run_report("journal", "--csv").stdout.splitlines()
        self.assertEqual(rows[0].split(",")[-1], "bs_date")
        self.assertEqual(rows[2].split(",")[1:3] + rows[2].split(",")[-1:],
                         ["2026-12-24T00:00:02+05:45", "2026-12-24T00:00:02+05:45", "2083-09-09"],
                         "a counter's offset given as the shop's")

    def assert_stream(self, stream, expected):
        """expected: a part of the stream, its Whole text, or "" for a stream left empty."""
        if isinstance(expected, Whole) or not expected:
            self.assertEqual(stream, expected.encode())
        else:
            self.assertIn(expected.encode(), stream)

    def test_statuses_and_messages(self):
        cases = [
            (["--help"], 0, "journal", ""),
            (["--version"], 0, "cafe-report", ""),
            ([], 2, "", "a command is required"),
            (["bogus"], 2, "", Whole("cafe-report: unknown command bogus (see cafe-report --help)\n")),
            (["receipt"], 2, "", "N is required"),
            (["receipt", "x"], 2, "", Whole("cafe-report: N: not a number from 1: x (see cafe-report --help)\n")),
            (["z", "0"], 2, "", "N: not a number from 1: 0 "),
            # Numbers out of range or not in plain decimal are refused, never cut to fit or read as octal.
            (["receipt", "99999999999999999999"], 2, "", "N: not a number from 1: 99999999999999999999 "),
            (["receipt", "010"], 1, "", "no such bill: 10\n"),
            (["z", "0x10"], 2, "", "N: not a number from 1: 0x10 "),
            (["low", "--below", "99999999999999999999"], 2, "", "--below: not a number from -9999999 to 99999999"),
            (["low", "--below", "100000000"], 2, "", "--below: not a number from -9999999 to 99999999"),
            (["low", "--below", "0x10"], 2, "", "--below: not a number"),
            (["moves", ""], 2, "", "CODE: an empty code"),
            (["journal", "--from", "2026-02-30"], 2, "", "not a date"),
            (["receipt", "1"], 1, "", "no such bill: 1"),
            (["z"], 1, "", "no close yet"),
            (["z", "3"], 1, "", "no such close: Z 3"),
            (["close"], 1, "", "nothing to close"),
            (["journal", "--csv"], 0, Whole("bill,opened,closed,operator,status,lines,total\r\n"), ""),
            (["moves", "--csv"], 0, Whole("at,operator,code,reason,before,after,bill\r\n"), ""),
            (["x", "--csv"], 0, Whole("code,name,quantity,amount\r\n"), ""),
            (["closes", "--csv"], 0, Whole("z,closed,operator,bills,total\r\n"), ""),
            (["journal", "--from", "tomorrow"], 2, "", "--from: not a date (YYYY-MM-DD), today or yesterday: \"tomorrow\""),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                done = subprocess.run([CAFE_REPORT, *args], cwd=self.dir, capture_output=True)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assert_stream(done.stdout, out)
                self.assert_stream(done.stderr, err)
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

    def test_pending_movements_are_reported_as_a_close_then_settles_them_and_nothing_is_written(self):
        db = self.journal_of("T1,Tea,2.5,10\nC1,Cake,4,3\n")
        # As a crash between the data file's write and the journal's "done" leaves them.
        db.execute("UPDATE moves SET state = 'pending'")
        db.commit()
        db.close()
        files = {name: self.read_bytes(name) for name in ("sales.db", "record.txt")}
        moves = [["T1", "import"], ["C1", "import"]]
        for args in (["moves"], ["journal"], ["x"]):
            with self.subTest(args=args):
                done = self.run_report(*args)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
        done = self.run_report("moves", "--csv")
        self.assertEqual([row.split(",")[2:4] for row in done.stdout.splitlines()[1:]], moves,
                         "record.txt holds both, as the next change will find")
        self.assertEqual({name: self.read_bytes(name) for name in files}, files, "a report writes nothing")
        done = self.run_report("close")
        self.assertEqual((done.returncode, done.stderr), (1, "cafe-report: nothing to close\n"))
        done = self.run_report("moves", "--csv")
        self.assertEqual(done.stderr, "")
        self.assertEqual([row.split(",")[2:4] for row in done.stdout.splitlines()[1:]], moves)

    def test_an_import_left_half_way_is_said_by_a_report_and_settled_by_a_close(self):
        db = self.journal_of("T1,Tea,2.5,10\nC1,Cake,4,3\n")
        # As an import killed once the new record.txt was in place leaves it: its intent, and the old file kept.
        db.execute("DELETE FROM moves")
        db.execute("UPDATE imports SET state = 'pending'")
        db.commit()
        db.close()
        open(os.path.join(self.dir, "record.txt.prev"), "wb").close()
        pending = "cafe-report: an import's stock movements are pending; the next change at a counter settles them\n"
        done = self.run_report("moves")
        self.assertEqual((done.returncode, done.stderr), (0, pending))
        done = self.run_report("close")
        self.assertEqual((done.returncode, done.stderr), (1, "cafe-report: nothing to close\n"))
        done = self.run_report("moves", "--csv")
        self.assertEqual(done.stderr, "", "the close settled it: record.txt is the file it planned")
        self.assertEqual([row.split(",")[2:6] for row in done.stdout.splitlines()[1:]],
                         [["T1", "import", "", "10"], ["C1", "import", "", "3"]])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "record.txt.prev")))

    def test_every_close_leaves_a_backup_in_a_dated_folder_of_backup_dir(self):
        db = self.journal_of("T1,Tea,2.5,10\n")
        # A bill as a counter leaves it.
        db.executescript("""
            INSERT INTO bills (id, number, opened, closed, operator, status)
              VALUES (1, 1, '2026-12-23T14:00:00+05:45', '2026-12-23T14:01:00+05:45', 'user', 'closed');
            INSERT INTO moves (id, at, operator, code, reason, before, after, bill, state)
              VALUES (9, '2026-12-23T14:00:10+05:45', 'user', CAST('T1' AS BLOB), 'sale', 10, 7, 1, 'done');
            INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount)
              VALUES (1, 1, 9, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, 3, 750);
        """)
        db.close()
        with open(DEFAULT_CONF) as f:
            conf = f.read() + "backup_dir = kept\n"
        with open(os.path.join(self.dir, "cafe.conf"), "w") as f:
            f.write(conf)
        os.chmod(os.path.join(self.dir, "cafe.conf"), 0o600)
        done = self.run_report("close")
        self.assertEqual(done.returncode, 0, done.stderr)
        folders = os.listdir(os.path.join(self.dir, "kept"))
        self.assertEqual(len(folders), 1)
        self.assertRegex(folders[0], r"^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-z1$")
        kept = os.path.join(self.dir, "kept", folders[0])
        self.assertEqual(sorted(os.listdir(kept)), ["MANIFEST", "cafe.conf", "record.txt", "sales.db"])
        with open(os.path.join(kept, "MANIFEST")) as f:
            manifest = [line.split() for line in f]
        for name, size, digest in manifest:
            with open(os.path.join(kept, name), "rb") as f:
                data = f.read()
            self.assertEqual((int(size), digest), (len(data), hashlib.sha256(data).hexdigest()), name)
        copy = sqlite3.connect(os.path.join(kept, "sales.db"))
        self.assertEqual(copy.execute("SELECT count(*) FROM closes").fetchone()[0], 1, "the copy holds its close")
        copy.close()
        # Where the folder cannot be made, the close stands and says its backup failed.
        with open(os.path.join(self.dir, "cafe.conf"), "w") as f:
            f.write(conf.replace("backup_dir = kept", "backup_dir = record.txt"))
        db = sqlite3.connect(os.path.join(self.dir, "sales.db"))
        db.execute("UPDATE bills SET z = NULL")
        db.execute("UPDATE lines SET z = NULL")
        db.commit()
        db.close()
        done = self.run_report("close")
        self.assertEqual(done.returncode, 1)
        self.assertIn("Z 2\n", done.stdout)
        self.assertTrue(done.stderr.endswith("cafe-report: Z 2 is closed, but its backup was not made\n"), done.stderr)

    def test_an_older_journal_is_refused_by_a_report_until_upgrade_brings_it_up_with_its_progress(self):
        db = self.journal_of("T1,Tea,2.5,10\n")
        self.bills_opened_at(db, 1, ["2026-12-23T14:00:00+05:45"])
        # As version 10 left it: no table of lost numbers, of payments nor activity log, no counted cash,
        # approvers nor credit accounts yet, no outbox, standard view tables' tabs, items' details nor order slips.
        db.executescript("DROP VIEW standard_view; DROP TABLE bs_months; DROP TABLE cbms_outbox; "
                         "ALTER TABLE invoices DROP COLUMN vat_refund; DROP TABLE lost_numbers; DROP TABLE payments; ALTER TABLE closes DROP COLUMN counted_cash; "
                         "DROP TABLE activity; ALTER TABLE lines DROP COLUMN approved_by; DROP TABLE account_payments; "
                         "DROP INDEX bills_open_tabs; ALTER TABLE bills DROP COLUMN table_no; "
                         "ALTER TABLE bills DROP COLUMN tab; ALTER TABLE lines DROP COLUMN note; "
                         "ALTER TABLE lines DROP COLUMN sent; DROP TRIGGER item_details_gone; DROP TABLE item_details; "
                         "DROP TABLE kot_lines; DROP TABLE kots; ALTER TABLE lines DROP COLUMN kot; "
                         "PRAGMA user_version = 10;")
        db.close()
        before = self.read_bytes("sales.db")
        done = self.run_report("x")
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr, "cafe-report: sales.db is of an older version: start cafe or run cafe-report "
                                      "upgrade to bring it up to date\n")
        self.assertEqual(self.read_bytes("sales.db"), before, "a report changes nothing")
        done = self.run_report("upgrade")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "sales.db is up to date (version 21)\n")
        lines = done.stderr.splitlines()
        self.assertEqual(lines[0], "cafe-report: Upgrading sales.db (version 10 to 21): 0%")
        self.assertEqual(lines[-1], "cafe-report: Upgrading sales.db (version 10 to 21): 100%")
        self.assertTrue(os.path.exists(os.path.join(self.dir, "sales.db.v10")), "the old one is kept")
        done = self.run_report("x")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.run_report("upgrade").stderr, "", "nothing to tell once up to date")

    def test_restore_puts_a_backup_back_and_the_next_bill_follows_the_last_issued(self):
        db = self.journal_of("T1,Tea,2.5,10\n")
        self.bills_opened_at(db, 1, ["2026-12-23T14:00:00+05:45", "2026-12-23T14:05:00+05:45"])
        db.close()
        done = self.run_report("backup", "kept")
        self.assertEqual(done.returncode, 0, done.stderr)
        db = sqlite3.connect(os.path.join(self.dir, "sales.db"))
        self.bills_opened_at(db, 3, ["2026-12-23T15:00:00+05:45", "2026-12-23T15:05:00+05:45"])
        db.close()
        # A damaged backup is refused before anything is touched.
        with open(os.path.join(self.dir, "kept", "record.txt"), "ab") as f:
            f.write(b"x")
        done = self.run_report("restore", "kept")
        self.assertEqual(done.returncode, 2)
        self.assertIn("the backup is damaged; nothing was changed", done.stderr)
        os.remove(os.path.join(self.dir, "kept", "record.txt"))
        shutil.rmtree(os.path.join(self.dir, "kept"))
        # Made again, of the journal of four bills, then two more put in after it.
        self.assertEqual(self.run_report("backup", "kept").returncode, 0)
        db = sqlite3.connect(os.path.join(self.dir, "sales.db"))
        self.bills_opened_at(db, 5, ["2026-12-23T16:00:00+05:45", "2026-12-23T16:05:00+05:45"])
        db.close()
        done = self.run_report("restore", "kept")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Put back from kept: sales.db record.txt\n", done.stdout)
        self.assertIn("Lost with the restore: bills 5 to 6\n", done.stdout)
        kept = [n for n in os.listdir(self.dir) if ".before-restore-" in n]
        self.assertIn("sales.db", [n.split(".before-restore-")[0] for n in kept])
        db = sqlite3.connect(os.path.join(self.dir, "sales.db"))
        self.assertEqual(db.execute("SELECT max(number) FROM bills").fetchone()[0], 4)
        self.assertEqual(db.execute("SELECT first, last FROM lost_numbers WHERE kind = 'bill'").fetchall(), [(5, 6)])
        db.close()
        # A journal that cannot be read is put back only once its last numbers are told.
        for extra in ("sales.db-wal", "sales.db-shm"):
            if os.path.exists(os.path.join(self.dir, extra)):
                os.remove(os.path.join(self.dir, extra))
        with open(os.path.join(self.dir, "sales.db"), "wb") as f:
            f.write(b"x" * 4096)
        done = self.run_report("restore", "kept")
        self.assertEqual(done.returncode, 2)
        self.assertIn("--last-bill", done.stderr)
        self.assertEqual(self.run_report("restore", "kept", "--last-invoice", "THM-2083/85-1").returncode, 2)
        done = self.run_report("restore", "kept", "--last-bill", "9")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Lost with the restore: bills 5 to 9\n", done.stdout)


if __name__ == "__main__":
    unittest.main()
