"""cafe-sync against a real PostgreSQL: the central rows equal the local ones, whatever
kills the push, drops its reply or stops the server, and nothing is there twice."""
import csv
import fcntl
import html
import http.client
import io
import os
import random
import re
import shutil
import signal
import socket
import struct
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest
from datetime import datetime

import central
from harness import CAFE_ITEMS, CAFE_PASSWD, CAFE_REPORT, CAFE_SYNC, DEFAULT_CONF, RECORD, poll_until

# The hand-written journals' zone, so that the central reports write their times as the journal does.
os.environ["TZ"] = "Asia/Kathmandu"
# A shop whose bills are tax invoices, so that credit notes can be made.
INVOICING = "tax_invoice = nepal\nseller_pan = 123456789\ntime_zone = Asia/Kathmandu\n"


def epoch(local_time):
    return None if local_time is None else str(int(datetime.fromisoformat(local_time).timestamp()))


class Outlet:
    """A working directory whose journal is written by hand, the way the till leaves it."""

    def __init__(self, conninfo, extra=""):
        self.dir = tempfile.mkdtemp(prefix="cafe-outlet-")
        with open(DEFAULT_CONF) as f:
            conf = f.read()
        path = os.path.join(self.dir, "cafe.conf")
        with open(path, "w") as f:
            f.write(conf + "central = %s\n" % conninfo + extra)
        os.chmod(path, 0o600)
        with open(os.path.join(self.dir, "items.csv"), "w") as f:
            f.write("code,name,rate,quantity\nT1,Tea,2.50,100000\n")
        done = subprocess.run([CAFE_ITEMS, "import", "items.csv"], cwd=self.dir, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        self.db = sqlite3.connect(os.path.join(self.dir, "sales.db"), isolation_level=None)
        self.db.execute("PRAGMA busy_timeout = 5000")

    def close(self):
        self.db.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def next_of(self, column, table):
        return self.db.execute("SELECT IFNULL(MAX(%s), 0) + 1 FROM %s" % (column, table)).fetchone()[0]

    def add_bills(self, count, lines=3, status="closed", state="done", when=None, invoiced=False, user="user"):
        """count bills of lines lines each by user, made when given (a local time) or on 24 December, each a tax
        invoice of the outlet's series of 2083/84 when invoiced; their numbers."""
        bill, number, move = self.next_of("id", "bills"), self.next_of("number", "bills"), self.next_of("id", "moves")
        numbers = []
        self.db.execute("BEGIN IMMEDIATE")
        for b in range(count):
            at = when or "2026-12-24T%02d:%02d:%02d+05:45" % (8 + b // 3600 % 12, b // 60 % 60, b % 60)
            self.db.execute("INSERT INTO bills (id, number, opened, closed, operator, status) VALUES (?, ?, ?, ?, ?, ?)",
                            (bill, number, at, at if status == "closed" else None, user, status))
            if invoiced:
                self.db.execute("INSERT INTO invoices (bill, outlet, fiscal_year, serial, vat) VALUES "
                                "(?, 'MAIN', 2083, (SELECT IFNULL(MAX(serial), 0) + 1 FROM invoices), 1300)", (bill,))
            for serial in range(1, lines + 1):
                # A name of bytes that are not UTF-8, as the data file may hold them.
                name = b"Te\xffa" if serial == 2 else b"Tea"
                self.db.execute("INSERT INTO moves (id, at, operator, code, reason, before, after, bill, state) "
                                "VALUES (?, ?, 'user', CAST('T1' AS BLOB), 'sale', 100, 99, ?, ?)",
                                (move, at, bill, state))
                self.db.execute("INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) "
                                "VALUES (?, ?, ?, CAST('T1' AS BLOB), ?, 250, ?, ?)",
                                (bill, serial, move, name, serial, 250 * serial))
                move += 1
            numbers.append(number)
            bill, number = bill + 1, number + 1
        self.db.execute("COMMIT")
        return numbers

    def add_discount(self, number, percent, amount):
        """A discount line at the end of bill number, as the till writes one: the empty code, no stock."""
        bill = self.db.execute("SELECT id FROM bills WHERE number = ?", (number,)).fetchone()[0]
        serial = self.db.execute("SELECT MAX(serial) + 1 FROM lines WHERE bill = ?", (bill,)).fetchone()[0]
        move = self.next_of("id", "moves")
        self.db.execute("BEGIN IMMEDIATE")
        self.db.execute("INSERT INTO moves (id, at, operator, code, reason, bill, state) VALUES "
                        "(?, '2026-12-24T09:00:00+05:45', 'user', X'', 'discount', ?, 'done')", (move, bill))
        self.db.execute("INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) "
                        "VALUES (?, ?, ?, X'', ?, ?, 0, ?)", (bill, serial, move, "Discount %d%%" % percent,
                                                              percent, -amount))
        self.db.execute("COMMIT")

    def pay(self, number, *payments):
        """Bill number paid by payments, each (method, amount in paisa, tendered or None, customer or None)."""
        for serial, (method, amount, tendered, customer) in enumerate(payments, 1):
            self.db.execute("INSERT INTO payments (bill, serial, method, amount, tendered, change, customer) VALUES "
                            "((SELECT id FROM bills WHERE number = ?), ?, ?, ?, ?, ?, ?)",
                            (number, serial, method, amount, tendered, None if tendered is None else tendered - amount,
                             customer))

    def add_user(self, name, password):
        done = subprocess.run([CAFE_PASSWD, name], cwd=self.dir, input=password + "\n" + password + "\n",
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr

    def add_close(self):
        number = self.next_of("number", "closes")
        self.db.execute("INSERT INTO closes (number, at, operator, opened_from, bills, first_bill, last_bill, "
                        "interrupted, lines, returns, returns_amount, total, still_open, text) VALUES "
                        "(?, '2026-12-24T22:00:00+05:45', 'owner', '2026-12-24T08:00:00+05:45', 1, 1, 1, 0, 3, 0, 0, "
                        "1500, 0, ?)", (number, "Z %d\n\tTea\\" % number))

    def report(self, *args, status=0, env=None):
        done = subprocess.run([CAFE_REPORT, *args], cwd=self.dir, capture_output=True, text=True, env=env)
        assert done.returncode == status, done.stderr
        return done.stdout

    def credit_note(self, bill, *lines, status=0):
        """A credit note made by cafe-report for invoice bill, taking back lines ("T1=2")."""
        return self.report("credit-note", str(bill), *(a for line in lines for a in ("--line", line)), "--reason",
                           "cold", status=status)

    def sync(self, *args, **kwargs):
        return subprocess.run([CAFE_SYNC, *args], cwd=self.dir, capture_output=True, text=True, **kwargs)

    def mark(self, kind):
        row = self.db.execute("SELECT last FROM sync_marks WHERE kind = ?", (kind,)).fetchone()
        return row[0] if row else 0

    def rows(self):
        """The journal's finished rows as the central tables should hold them."""
        q = self.db.execute
        bills = [[str(n), invoice, epoch(o), epoch(c), op, "closed" if s == "closed" else "interrupted", str(k),
                  str(t)]
                 for n, invoice, o, c, op, s, k, t in q(
                     "SELECT b.number, i.outlet || '-' || i.fiscal_year || '/' || printf('%02d', (i.fiscal_year + 1) "
                     "% 100) || '-' || i.serial, b.opened, b.closed, b.operator, b.status, count(*), sum(l.amount) "
                     "FROM bills b JOIN lines l ON l.bill = b.id LEFT JOIN invoices i ON i.bill = b.id "
                     "WHERE b.number IS NOT NULL GROUP BY b.id ORDER BY b.number")]
        lines = [[str(v) for v in r] for r in q(
            "SELECT b.number, l.serial, lower(hex(l.code)), lower(hex(l.name)), l.rate, l.quantity, l.amount "
            "FROM lines l JOIN bills b ON b.id = l.bill ORDER BY b.number, l.serial")]
        moves = [[str(i), epoch(at), op, code, why, *(None if v is None else str(v) for v in (b, a, n))]
                 for i, at, op, code, why, b, a, n in q(
                     "SELECT m.id, m.at, m.operator, lower(hex(m.code)), m.reason, m.before, m.after, b.number "
                     "FROM moves m LEFT JOIN bills b ON b.id = m.bill WHERE m.state = 'done' "
                     "AND m.reason <> 'discount' ORDER BY m.id")]
        closes = [[str(n), epoch(at), op, str(t), text.encode().hex()] for n, at, op, t, text in q(
            "SELECT number, at, operator, total, text FROM closes ORDER BY number")]
        closed = [[str(v) for v in r] for r in q(
            "SELECT l.z, b.number, l.serial FROM lines l JOIN bills b ON b.id = l.bill WHERE l.z IS NOT NULL "
            "ORDER BY b.number, l.serial")]
        finished = "n.finished = 1 AND n.serial IS NOT NULL"
        notes = [[str(i), number, str(b), invoice, epoch(at), op, why, str(k), str(t)]
                 for i, number, b, invoice, at, op, why, k, t in q(
                     "SELECT n.id, printf('%s-%d/%02d-CN-%d', n.outlet, n.fiscal_year, (n.fiscal_year + 1) % 100, "
                     "n.serial), b.number, printf('%s-%d/%02d-%d', i.outlet, i.fiscal_year, (i.fiscal_year + 1) % 100, "
                     "i.serial), n.at, n.operator, n.reason, count(*), sum(cl.amount) FROM credit_notes n "
                     "JOIN bills b ON b.id = n.bill JOIN invoices i ON i.bill = n.bill "
                     "JOIN credit_lines cl ON cl.note = n.id JOIN moves m ON m.id = cl.move AND m.state = 'done' "
                     "WHERE " + finished + " GROUP BY n.id ORDER BY n.id")]
        credit_lines = [[str(v) for v in r] for r in q(
            "SELECT cl.note, cl.serial, lower(hex(cl.code)), lower(hex(cl.name)), cl.rate, cl.quantity, cl.amount "
            "FROM credit_lines cl JOIN credit_notes n ON n.id = cl.note JOIN moves m ON m.id = cl.move "
            "WHERE m.state = 'done' AND " + finished + " ORDER BY cl.note, cl.serial")]
        closed_credits = [[str(v) for v in r] for r in q(
            "SELECT z, note, serial FROM credit_lines WHERE z IS NOT NULL ORDER BY note, serial")]
        return bills, lines, moves, closes, closed, notes, credit_lines, closed_credits


def central_rows(server, db, outlet="MAIN"):
    def rows(sql):
        return server.psql(db, sql.replace("$outlet", "'%s'" % outlet))
    return (rows("SELECT number, invoice, extract(epoch FROM opened)::bigint, extract(epoch FROM closed)::bigint, operator, "
                 "status, lines, total FROM bills WHERE outlet = $outlet ORDER BY number"),
            rows("SELECT bill, serial, encode(code, 'hex'), encode(name, 'hex'), rate, quantity, amount FROM lines "
                 "WHERE outlet = $outlet ORDER BY bill, serial"),
            rows("SELECT id, extract(epoch FROM at)::bigint, operator, encode(code, 'hex'), reason, before, after, "
                 "bill FROM moves WHERE outlet = $outlet ORDER BY id"),
            rows("SELECT number, extract(epoch FROM at)::bigint, operator, total, "
                 "encode(convert_to(text, 'UTF8'), 'hex') FROM closes "
                 "WHERE outlet = $outlet ORDER BY number"),
            rows("SELECT close, bill, serial FROM closed_lines WHERE outlet = $outlet ORDER BY bill, serial"),
            rows("SELECT id, number, bill, invoice, extract(epoch FROM at)::bigint, operator, reason, lines, total "
                 "FROM credit_notes WHERE outlet = $outlet ORDER BY id"),
            rows("SELECT note, serial, encode(code, 'hex'), encode(name, 'hex'), rate, quantity, amount "
                 "FROM credit_lines WHERE outlet = $outlet ORDER BY note, serial"),
            rows("SELECT close, note, serial FROM closed_credit_lines WHERE outlet = $outlet ORDER BY note, serial"))


class LosingProxy:
    """A Unix socket in front of the server that passes everything until the reply to
    the first COMMIT, which it drops with the connection: the client never hears that
    the commit was made."""

    def __init__(self, server):
        self.dir = tempfile.mkdtemp(prefix="cafe-proxy-")
        self.target = os.path.join(server.dir, ".s.PGSQL.5432")
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(os.path.join(self.dir, ".s.PGSQL.5432"))
        self.listener.listen()
        self.sockets = []
        self.armed = threading.Event()
        self.lost = threading.Event()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            upstream = socket.socket(socket.AF_UNIX)
            upstream.connect(self.target)
            self.sockets += [client, upstream]
            committing = threading.Event()
            threading.Thread(target=self.pipe, args=(client, upstream, committing, True), daemon=True).start()
            threading.Thread(target=self.pipe, args=(upstream, client, committing, False), daemon=True).start()

    def pipe(self, source, sink, committing, to_server):
        try:
            while data := source.recv(65536):
                if not to_server and committing.is_set():
                    self.lost.set()
                    break
                sink.sendall(data)
                if to_server and self.armed.is_set() and not self.lost.is_set() and b"Q\x00\x00\x00\x0bCOMMIT\x00" in data:
                    committing.set()
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def conninfo(self, db):
        return "host=%s user=cafe dbname=%s" % (self.dir, db)

    def close(self):
        for s in [self.listener, *self.sockets]:
            s.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class SyncTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = central.Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.db = "t_" + self.id().rsplit(".", 1)[1].replace("test_", "")[:40]
        self.conninfo = self.server.new_database(self.db)

    def outlet(self, conninfo=None, extra=""):
        o = Outlet(conninfo or self.conninfo, extra)
        self.addCleanup(o.close)
        return o

    def assert_same(self, outlet, name="MAIN"):
        expected, found = outlet.rows(), central_rows(self.server, self.db, name)
        kinds = ("bills", "lines", "moves", "closes", "closed_lines", "credit_notes", "credit_lines",
                 "closed_credit_lines")
        for kind, e, f in zip(kinds, expected, found, strict=True):
            self.assertEqual(f, e, kind)

    def assert_same_x(self, outlet):
        """The central X of the outlet is its own: the items, and every figure but the title and the time.
        A tax-invoice shop's X alone has its Corrections line when there are none, and its Taxable and VAT
        lines: the head office keeps no invoice's rate."""
        self.assertEqual(outlet.report("--central", "x", "--csv"), outlet.report("x", "--csv"))
        local = [line for line in outlet.report("x").splitlines()
                 if line != "Corrections       0  0.00" and not line.startswith(("Taxable NRs. ", "VAT     NRs. "))]
        central = outlet.report("--central", "x").splitlines()
        self.assertEqual(central[2:3] + central[4:], local[2:3] + local[4:])

    def init(self, outlet):
        done = outlet.sync("init")
        self.assertEqual(done.returncode, 0, done.stderr)

    def push(self, outlet, *args):
        done = outlet.sync("push", *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_a_push_sends_finished_rows_once_and_what_waits_once_finished(self):
        o = self.outlet()
        self.assertEqual(o.sync("push").returncode, 1, "no central schema yet")
        self.init(o)
        self.init(o)
        o.add_bills(2)
        open_bill = o.add_bills(1, status="open")[0]
        pending = o.add_bills(1, state="pending")[0]
        o.add_bills(2)
        o.add_close()
        # The open bill's counter is alive: it holds the bill's byte of the outlet's directory.
        lock = os.open(o.dir, os.O_RDONLY | os.O_DIRECTORY)
        open_id = o.db.execute("SELECT id FROM bills WHERE number = ?", (open_bill,)).fetchone()[0]
        fcntl.lockf(lock, fcntl.LOCK_SH, 1, open_id, os.SEEK_SET)
        self.assertIn("sent 4 bills (12 lines)", self.push(o, "--batch", "2"))
        numbers = [r[0] for r in central_rows(self.server, self.db)[0]]
        self.assertEqual(numbers, ["1", "2", "5", "6"])
        self.assertEqual(o.mark("bills"), open_bill - 1, "the mark stays below the open bill")
        self.assertIn("sent 0 bills (0 lines), 0 movements, 0 closes", self.push(o))
        # The counter ends, and the dead writer's line is settled: both go too.
        os.close(lock)
        o.db.execute("UPDATE moves SET state = 'done'")
        self.assertIn("sent 2 bills (6 lines)", self.push(o))
        self.assert_same(o)
        self.assertEqual(o.mark("bills"), 6)
        # Beside its bytes, a name's text for people: what is not UTF-8 becomes U+FFFD.
        self.assertEqual(self.server.psql(self.db, "SELECT DISTINCT name_text, code_text FROM lines ORDER BY 1"),
                         [["Tea", "T1"], ["Te\ufffda", "T1"]])

    def test_a_bill_that_changes_after_its_push_goes_again_until_the_head_office_holds_it_as_it_is(self):
        o = self.outlet()
        self.init(o)
        # A counter's bill of one line, alive: it holds its byte of the outlet's directory.
        live = o.add_bills(1, lines=1, status="open")[0]
        live_id = o.db.execute("SELECT id FROM bills WHERE number = ?", (live,)).fetchone()[0]
        counter = os.open(o.dir, os.O_RDONLY | os.O_DIRECTORY)
        fcntl.lockf(counter, fcntl.LOCK_SH, 1, live_id, os.SEEK_SET)
        # An old lock file tidied away, another counter's bill, and a close.
        with open(os.path.join(o.dir, "sales.lock"), "w"):
            pass
        os.remove(os.path.join(o.dir, "sales.lock"))
        o.add_bills(1)
        o.report("close")
        self.assertEqual(o.db.execute("SELECT status FROM bills WHERE number = ?", (live,)).fetchone()[0], "open")
        self.assertEqual(o.db.execute("SELECT interrupted, still_open FROM closes").fetchone(), (0, 1))
        self.push(o)
        self.assertEqual([r[0] for r in central_rows(self.server, self.db)[0]], [str(live + 1)])

        def add_line(number, serial, state="done"):
            bill, move = o.db.execute("SELECT id FROM bills WHERE number = ?", (number,)).fetchone()[0], o.next_of("id", "moves")
            o.db.execute("INSERT INTO moves (id, at, operator, code, reason, before, after, bill, state) VALUES "
                         "(?, '2026-12-24T09:00:00+05:45', 'user', CAST('T1' AS BLOB), 'sale', 99, 98, ?, ?)",
                         (move, bill, state))
            o.db.execute("INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) "
                         "VALUES (?, ?, ?, CAST('T1' AS BLOB), 'Tea', 20060, 2, 40120)", (bill, serial, move))

        def waiting():
            done = o.sync("status")
            return re.search(r"^bills   last sent \d+, (\d+) waiting", done.stdout, re.M).group(1)

        # A bill taken for dead by an older program and sent with its one line goes on at its counter.
        dead = o.add_bills(1, lines=1, status="interrupted")[0]
        self.push(o)
        self.assertEqual(waiting(), "0")
        for step, change in (("a line pending", lambda: add_line(dead, 2, "pending")),
                             ("the line done", lambda: o.db.execute("UPDATE moves SET state = 'done'")),
                             ("the bill ended", lambda: o.db.execute(
                                 "UPDATE bills SET status = 'closed', closed = opened WHERE number = ?", (dead,)))):
            with self.subTest(step):
                change()
                self.assertEqual(waiting(), "1")
                self.push(o)
                if step != "a line pending":
                    self.assertEqual(waiting(), "0")
                    (local, local_lines), (found, found_lines) = o.rows()[:2], central_rows(self.server, self.db)[:2]
                    self.assertIn(local[dead - 1], found)
                    self.assertEqual([l for l in found_lines if l[0] == str(dead)],
                                     [l for l in local_lines if l[0] == str(dead)])
        # The live counter goes on and ends its bill: sent whole, then nothing waits.
        add_line(live, 2)
        o.db.execute("UPDATE bills SET status = 'closed', closed = opened WHERE number = ?", (live,))
        os.close(counter)
        self.assertEqual(waiting(), "1")
        self.assertIn("sent 1 bill (2 lines)", self.push(o))
        self.assertEqual(waiting(), "0")
        self.assert_same(o)
        self.assert_same_x(o)
        self.assertIn("sent 0 bills (0 lines)", self.push(o))

    def test_status_says_what_waits_and_fails_once_a_row_waited_a_day(self):
        o = self.outlet()
        self.init(o)
        o.add_bills(2, when="2026-12-20T10:00:00+05:45")
        late = o.sync("status")
        self.assertEqual(late.returncode, 1)
        self.assertIn("bills   last sent 0, 2 waiting (for more than a day), last push never\n", late.stdout)
        self.push(o)
        o.add_bills(1, when=datetime.now().astimezone().isoformat(timespec="seconds"))
        fresh = o.sync("status")
        self.assertEqual(fresh.returncode, 0, fresh.stdout)
        self.assertRegex(fresh.stdout, r"bills   last sent 2, 1 waiting, last push \d{4}-\d\d-\d\dT\S+\+05:45\n")
        self.assertRegex(fresh.stdout, r"moves   last sent \d+, 3 waiting, last push ")
        # A counter keeping UTC tells the push's time by the shop's clock, in its calendar.
        with open(os.path.join(o.dir, "cafe.conf"), "a") as f:
            f.write("time_zone = Asia/Kathmandu\ncalendar = bs\n")
        shop = o.sync("status", env=dict(os.environ, TZ="UTC"))
        self.assertEqual(shop.returncode, 0, shop.stderr)
        self.assertRegex(shop.stdout, r"bills   last sent 2, 1 waiting, last push 20[89]\d-\d\d-\d\d BS \d\d:\d\d:\d\d\n")

    def test_a_push_killed_again_and_again_leaves_every_row_once(self):
        o = self.outlet(extra=INVOICING)
        self.init(o)
        rng = random.Random(20)
        kills = 0
        while kills < 50:
            numbers = o.add_bills(60, invoiced=kills % 2 == 0)
            if kills % 2 == 0:
                o.credit_note(numbers[0], "T1=1")
            if kills % 10 == 0:
                # A real close, which marks the lines it holds, and one written in by hand.
                o.report("close")
                o.add_close()
            p = subprocess.Popen([CAFE_SYNC, "push", "--batch", "7"], cwd=o.dir, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, 0.15))
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
                kills += 1
            p.wait()
        self.wait_for_killed_pushes(o)
        self.push(o)
        self.assert_same(o)

    def wait_for_killed_pushes(self, o):
        # A killed push's server session holds its outlet's lock until the server sees the client gone.
        held = ("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                "database = (SELECT oid FROM pg_database WHERE datname = current_database())")
        deadline = time.monotonic() + 30
        while self.server.psql(self.db, held) != [["0"]]:
            self.assertLess(time.monotonic(), deadline, "a killed push's lock is never let go")
            time.sleep(0.05)

    def test_the_same_push_twice_at_once_and_two_outlets_at_once(self):
        main, other = self.outlet(), self.outlet(extra="outlet = SOUTH\n")
        self.init(main)
        for o in (main, other):
            o.add_bills(300)
            o.add_close()
        runs = [subprocess.Popen([CAFE_SYNC, "push", "--batch", "10"], cwd=o.dir, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for o in (main, main, other)]
        ended = [(p.wait(), p.stderr.read()) for p in runs]
        for p in runs:
            p.stdout.close()
            p.stderr.close()
        self.assertEqual(ended[2][0], 0, "the other outlet waits for nobody: " + ended[2][1])
        for status, error in ended:
            self.assertIn(status, (0, 1), error)
            if status == 1:
                self.assertIn("another cafe-sync is pushing outlet MAIN", error)
        self.push(main)
        self.assert_same(main)
        self.assert_same(other, "SOUTH")

    def hold_push_lock(self, seconds):
        """Another session holding outlet MAIN's push lock for seconds, then ending without letting it go."""
        holder = subprocess.Popen([central.PSQL, "-X", "-q", "-d", self.conninfo, "-c",
                                   "SELECT pg_advisory_lock(hashtext('cafe-sync push'), hashtext('MAIN'));"
                                   "SELECT pg_sleep(%s)" % seconds], stdout=subprocess.DEVNULL)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        held = "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted"
        poll_until(lambda: self.server.psql(self.db, held) == [["1"]], "the holder never took the lock")
        return holder

    def test_pushes_in_a_row_wait_for_a_push_that_is_ending_and_only_one_still_going_is_busy(self):
        o = self.outlet()
        self.init(o)
        for _ in range(10):
            o.add_bills(1)
            self.assertIn("sent 1 bill (3 lines)", self.push(o))
        # A lock its session holds a moment longer is waited for.
        self.hold_push_lock(1)
        o.add_bills(1)
        self.assertIn("sent 1 bill (3 lines)", self.push(o))
        # One held on is not: the push gives up after a few seconds and sends nothing.
        self.hold_push_lock(60)
        o.add_bills(1)
        busy = o.sync("push")
        self.assertEqual(busy.returncode, 1)
        self.assertIn("another cafe-sync is pushing outlet MAIN; nothing was sent", busy.stderr)
        self.assertIn("sent 0 bills", busy.stdout)

    def test_a_lost_reply_sends_the_batch_again_and_the_rows_stay_once(self):
        proxy = LosingProxy(self.server)
        self.addCleanup(proxy.close)
        o = self.outlet(proxy.conninfo(self.db))
        self.init(o)
        o.add_bills(30)
        o.add_close()
        proxy.armed.set()
        lost = o.sync("push", "--batch", "10")
        self.assertTrue(proxy.lost.is_set())
        self.assertEqual(lost.returncode, 1, lost.stderr)
        self.assertEqual(o.mark("bills"), 0, "the commit was never heard of")
        self.assertEqual(len(central_rows(self.server, self.db)[0]), 10, "yet it was made")
        self.push(o, "--batch", "10")
        self.assert_same(o)
        self.assertEqual(o.mark("bills"), 30)

    def test_a_bill_carries_its_invoice_number_and_one_sent_without_gets_it_once(self):
        o = self.outlet()
        self.init(o)
        o.add_bills(2)
        o.add_bills(3, invoiced=True)
        self.push(o)
        self.assert_same(o)
        self.assertEqual([r[1] for r in central_rows(self.server, self.db)[0]],
                         [None, None, "MAIN-2083/84-1", "MAIN-2083/84-2", "MAIN-2083/84-3"])
        # Sent by a cafe-sync that did not carry the number, and what it sent forgotten: sent again, it is filled in.
        self.server.psql(self.db, "UPDATE bills SET invoice = NULL WHERE number = 4")
        o.db.execute("UPDATE sync_marks SET last = 0 WHERE kind = 'bills'")
        o.db.execute("UPDATE bills SET pushed = NULL")
        self.assertIn("sent 1 bill (0 lines)", self.push(o))
        self.assert_same(o)
        # Another number under the same key is another row: refused, left as it is.
        self.server.psql(self.db, "UPDATE bills SET invoice = 'MAIN-2083/84-9' WHERE number = 5")
        o.db.execute("UPDATE sync_marks SET last = 0 WHERE kind = 'bills'")
        o.db.execute("UPDATE bills SET pushed = NULL")
        done = o.sync("push")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("outlet MAIN, bills 5: ", done.stderr)
        self.assertEqual(central_rows(self.server, self.db)[0][4][1], "MAIN-2083/84-9")
        self.assertEqual(o.mark("bills"), 4)

    def test_a_refused_row_stops_the_push_there(self):
        o = self.outlet()
        self.init(o)
        o.add_bills(3)
        # The central side holds another bill 2 of this outlet: a journal made afresh, say.
        self.server.psql(self.db, "INSERT INTO outlets (code) VALUES ('MAIN'); "
                                  "INSERT INTO bills VALUES ('MAIN', 2, NULL, now(), now(), 'x', 'closed', 0, 0)")
        done = o.sync("push")
        self.assertEqual(done.returncode, 1)
        self.assertIn("outlet MAIN, bills 2: ", done.stderr)
        self.assertIn("sent 1 bill (3 lines)", done.stdout)
        self.assertEqual([r[0] for r in central_rows(self.server, self.db)[0]], ["1", "2"])
        self.assertEqual(central_rows(self.server, self.db)[0][1][4], "x", "the central row is left as it is")
        self.assertEqual(o.mark("bills"), 1)

    def test_the_price_list_is_applied_once_through_the_till_and_stock_is_untouched(self):
        o = self.outlet()
        self.init(o)

        def items():
            with open(os.path.join(o.dir, "record.txt"), "rb") as f:
                data = f.read()
            return [(n.rstrip(b"\0"), c.rstrip(b"\0"), round(r * 100), q) for n, c, r, q in RECORD.iter_unpack(data)]

        def prices():
            done = o.sync("prices")
            self.assertEqual(done.returncode, 0, done.stderr)
            return done.stdout

        def price_moves():
            return o.db.execute("SELECT count(*) FROM moves WHERE reason = 'prices' AND state = 'done'").fetchone()[0]

        self.assertEqual(prices(), "no price list\n")
        # Every outlet's rows, one this outlet's own over them, and another outlet's it never sees.
        self.server.psql(self.db, "INSERT INTO prices VALUES "
                                  "('T1', 'T1', 'Masala Tea', 'Masala Tea', 300, NULL, 1), "
                                  "('K1', 'K1', 'Cake', 'Cake', 400, NULL, 1), "
                                  "('T1', 'T1', 'Masala Tea', 'Masala Tea', 350, 'MAIN', 2), "
                                  "('K1', 'K1', 'Cake', 'Cake', 999, 'SOUTH', 2)")
        self.assertEqual(prices(), "price list version 2: 1 changed, 1 added\n")
        self.assertEqual(items(), [(b"Masala Tea", b"T1", 350, 100000), (b"Cake", b"K1", 400, 0)])
        self.assertEqual(price_moves(), 2)
        with open(os.path.join(o.dir, "record.txt"), "rb") as f:
            applied = f.read()
        self.assertEqual(prices(), "price list version 2 is applied already\n")
        # A newer version that changes nothing here writes nothing either.
        self.server.psql(self.db, "UPDATE prices SET version = 3 WHERE code = 'K1' AND outlet IS NULL")
        self.assertEqual(prices(), "price list version 3: 0 changed, 0 added\n")
        with open(os.path.join(o.dir, "record.txt"), "rb") as f:
            self.assertEqual(f.read(), applied)
        self.server.psql(self.db, "INSERT INTO prices VALUES ('T2', 'T2', 'Tea', 'Tea', 200, 'MAIN', 4)")
        self.assertEqual(prices(), "price list version 4: 0 changed, 1 added\n")
        self.assertEqual(price_moves(), 3)
        # The log says which list changed the prices; a list that changed nothing is not in it.
        self.assertEqual(o.db.execute("SELECT detail FROM activity WHERE what = 'prices' ORDER BY id").fetchall(),
                         [("price list version 2: 2 items",), ("price list version 4: 1 items",)])
        # A row that is no item refuses the whole list.
        self.server.psql(self.db, "INSERT INTO prices VALUES ('TOOLONG', 'TOOLONG', 'Tea', 'Tea', 200, NULL, 5); "
                                  "UPDATE prices SET rate = 100, version = 5 WHERE code = 'K1' AND outlet IS NULL")
        with open(os.path.join(o.dir, "record.txt"), "rb") as f:
            before = f.read()
        refused = o.sync("prices")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("price list version 5 is not applied: code \"TOOLONG\"", refused.stderr)
        with open(os.path.join(o.dir, "record.txt"), "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(o.mark("prices"), 4)

    def test_the_central_reports_are_each_outlets_own(self):
        # The main outlet takes payments and has two users, who both sell in the open period.
        main = self.outlet(extra="payments = cash card fonepay credit\ncash_float = 500\n")
        south = self.outlet(extra="outlet = SOUTH\n")
        self.init(main)
        for o, bills in ((main, 3), (south, 1)):
            o.add_bills(bills)
            o.report("close")
            o.add_bills(2)
            o.db.execute("UPDATE lines SET quantity = -1, amount = -250 WHERE serial = 3 AND "
                         "bill = (SELECT max(id) FROM bills)")
        main.add_user("asha", "asha-pw")
        # Each bill is 15.00, the last 5.00: asha's split three ways with cash change, and one on credit.
        first, second = main.add_bills(2, user="asha")
        main.pay(first, ("cash", 700, 1000, None), ("card", 500, None, None), ("fonepay", 300, None, None))
        main.pay(second, ("credit", 1500, None, "Ram"))
        main.pay(first - 1, ("cash", 500, 500, None))
        for o in (main, south):
            self.push(o)
        x = main.report("x")
        self.assertRegex(x, r"\nasha +2 +30\.00\n")
        self.assertRegex(x, r"\nCash +2 +12\.00\n")
        outlets = (("MAIN", main), ("SOUTH", south))
        for args in (["journal", "--csv"], ["closes", "--csv"], ["moves", "--csv"], ["moves", "T1", "--csv"]):
            head, *_ = main.report(*args).splitlines(keepends=True)
            expected = "outlet," + head + "".join(code + "," + row for code, o in outlets
                                                  for row in o.report(*args).splitlines(keepends=True)[1:])
            self.assertEqual(main.report("--central", *args), expected, args)
        journal = main.report("--central", "journal")
        self.assertTrue(journal.startswith("Outlet MAIN\n" + main.report("journal")), journal)
        self.assertIn("\nOutlet SOUTH\n" + south.report("journal"), journal)
        self.assertEqual(main.report("--central", "closes"),
                         "Outlet MAIN\n" + main.report("closes") + "\nOutlet SOUTH\n" + south.report("closes"))
        for code, o in outlets:
            self.assertEqual(main.report("--central", "--outlet", code, "x", "--csv"), o.report("x", "--csv"))
            local, central = o.report("x").splitlines(), main.report("x", "--central", "--outlet", code).splitlines()
            self.assertEqual(central[1], "X %s (not closed)" % code)
            # All but the title and the time it was taken.
            self.assertEqual(central[2:3] + central[4:], local[2:3] + local[4:])
            self.assertIn(o.report("z").split("\n", 1)[1], main.report("z", "--central", "--outlet", code))
        chain = main.report("--central", "x")
        self.assertIn("X all outlets (not closed)", chain)
        chain_total = chain.split("X all outlets")[1]
        self.assertIn("Total  NRs. 70.00", chain_total)
        # The users of both outlets, and the one drawer of the outlet that took payments.
        self.assertIn("\nasha                  2         30.00\nuser                  4         40.00\n", chain_total)
        self.assertIn("\nCredit               1         15.00\n\nCash float      NRs. 500.00\n"
                      "Expected cash   NRs. 512.00\n", chain_total)

    def test_the_central_reports_tell_their_times_by_the_shops_clock_as_the_outlets_own(self):
        o = self.outlet(extra="time_zone = Asia/Kathmandu\ncalendar = bs\n")
        self.init(o)
        o.add_bills(2)
        o.report("close")
        o.add_bills(1, when="2026-12-24T18:20:00+00:00")
        self.push(o)
        # Run where the system's clock is UTC: every time is still the shop's.
        utc = dict(os.environ, TZ="UTC")
        for args in (["journal"], ["journal", "--csv"], ["closes"], ["closes", "--csv"], ["moves", "--csv"]):
            with self.subTest(args=args):
                local = o.report(*args, env=utc)
                central = o.report("--central", *args, env=utc)
                if "--csv" in args:
                    head, *rows = local.splitlines(keepends=True)
                    self.assertEqual(central, "outlet," + head + "".join("MAIN," + r for r in rows))
                else:
                    self.assertEqual(central, "Outlet MAIN\n" + local)
                self.assertNotIn("+00:00", central)
        self.assertIn("2083-09-10 BS 00:05:00", o.report("--central", "journal", env=utc))
        local, central = o.report("x", env=utc).splitlines(), o.report("--central", "x", env=utc).splitlines()
        self.assertEqual(central[2], local[2], "From")
        self.assertRegex(central[3], r"^To     20[89]\d-\d\d-\d\d BS \d\d:\d\d:\d\d$")

    def test_a_bill_open_at_a_close_is_in_the_next_period_centrally_too(self):
        o = self.outlet()
        self.init(o)
        o.add_bills(1)
        open_bill = o.add_bills(1, status="open")[0]
        o.add_bills(1)
        lock = os.open(o.dir, os.O_RDONLY | os.O_DIRECTORY)
        open_id = o.db.execute("SELECT id FROM bills WHERE number = ?", (open_bill,)).fetchone()[0]
        fcntl.lockf(lock, fcntl.LOCK_SH, 1, open_id, os.SEEK_SET)
        o.report("close")
        os.close(lock)
        # The counter finishes the bill after the close, numbered below the close's last.
        o.db.execute("UPDATE bills SET status = 'closed', closed = opened WHERE number = ?", (open_bill,))
        self.push(o)
        local = o.report("x", "--csv")
        self.assertIn("T1,Tea,6,15.00", local, "the bill open at the close is in the open period")
        self.assertEqual(o.report("--central", "x", "--csv"), local)
        central_x = o.report("--central", "x").splitlines()
        self.assertEqual(central_x[5:], o.report("x").splitlines()[5:])
        # Another close takes it; then nothing is open, here or centrally.
        o.report("close")
        self.push(o)
        self.assertEqual(self.server.psql(self.db, "SELECT close, bill, count(*) FROM closed_lines "
                                                   "GROUP BY close, bill ORDER BY bill"),
                         [["1", "1", "3"], ["2", "2", "3"], ["1", "3", "3"]])
        self.assertEqual(o.report("--central", "x", "--csv"), o.report("x", "--csv"))

    def test_low_stock_from_the_latest_movement_of_each_code(self):
        o = self.outlet()
        self.init(o)

        def items(rows, *flags):
            with open(os.path.join(o.dir, "items.csv"), "w") as f:
                f.write("code,name,rate,quantity\n" + rows)
            done = subprocess.run([CAFE_ITEMS, "import", *flags, "items.csv"], cwd=o.dir, capture_output=True,
                                  text=True)
            self.assertEqual(done.returncode, 0, done.stderr)

        items("T1,Tea,2.50,100000\nC1,Coffee,3.00,2\nM1,Milk,1.00,4\nB1,Bun,1.00,50\nJ1,Jam,1.00,5\n")
        items("T1,Tea,2.50,100000\nC1,Coffee,3.00,2\nM1,Milk,1.00,4\nB1,Bun,1.00,3\n", "--replace")
        self.push(o)
        local = o.report("low")
        self.assertEqual([line.split()[0] for line in local.splitlines()[1:]], ["C1", "B1", "M1"])
        for args in ([], ["--below", "3"], ["--csv"]):
            expected = o.report("low", *args)
            if "--csv" in args:
                head, *rows = expected.splitlines(keepends=True)
                expected = "outlet," + head + "".join("MAIN," + r for r in rows)
            else:
                expected = "Outlet MAIN\n" + expected
            self.assertEqual(o.report("--central", "low", *args), expected, args)

        # An edit that changes C1's code to C2 (and its name) leaves C1 gone and C2 low.
        def record(name, code, quantity):
            return name.ljust(15, b"\0") + code.ljust(5, b"\0") + struct.pack("<fi", 3.0, quantity)
        o.db.execute("INSERT INTO moves (at, operator, code, reason, before, after, before_item, after_item, state) "
                     "VALUES ('2026-12-24T09:00:00+05:45', 'owner', CAST('C1' AS BLOB), 'edit', 2, 1, ?, ?, 'done')",
                     (record(b"Coffee", b"C1", 2), record(b"Caf\xe9", b"C2", 1)))
        self.push(o)
        self.assertEqual(o.report("--central", "low", "--csv").splitlines(),
                         ["outlet,code,name,quantity", "MAIN,C2,Caf\ufffd,1", "MAIN,B1,Bun,3", "MAIN,M1,Milk,4"])
        self.assertEqual(self.server.psql(self.db, "SELECT encode(name, 'hex'), name_text, renamed_to_text "
                                                   "FROM moves WHERE reason = 'edit'"), [["436166e9", "Caf\ufffd", "C2"]])

    def test_a_discount_reaches_the_central_x_as_the_local_one_counts_it_and_moves_no_stock(self):
        o = self.outlet()
        self.init(o)
        numbers = o.add_bills(2)
        o.add_discount(numbers[0], 10, 150)  # 10% of 15.00
        self.push(o)
        self.assert_same(o)
        self.assertEqual(self.server.psql(self.db, "SELECT count(*) FROM moves WHERE code = ''::bytea"), [["0"]])
        self.assertIn("Discounts         1  -1.50\nTotal  NRs. 28.50\n", o.report("--central", "x"))
        self.assert_same_x(o)

    def test_credit_notes_reach_the_central_x_and_z_as_the_local_ones_count_them(self):
        o = self.outlet(extra=INVOICING)
        self.init(o)
        numbers = o.add_bills(3, invoiced=True)
        o.credit_note(numbers[0], "T1=2")
        # Its third line sold an item record.txt no longer holds: the note stops part way, with the tea taken back.
        o.db.execute("UPDATE lines SET code = CAST('K1' AS BLOB) WHERE serial = 3 AND "
                     "bill = (SELECT id FROM bills WHERE number = ?)", (numbers[1],))
        o.credit_note(numbers[1], "T1=1", "K1=1", status=1)
        self.assertIn("sent 3 bills (9 lines), 2 credit notes (2 lines), ", self.push(o))
        self.assert_same(o)
        self.assertIn("Returns           2  -7.50\n", o.report("--central", "x"))
        self.assert_same_x(o)
        self.assertEqual(self.server.psql(self.db, "SELECT number, invoice, name_text, quantity, amount FROM "
                                                   "credit_notes n JOIN credit_lines l ON l.note = n.id ORDER BY id"),
                         [["MAIN-2083/84-CN-1", "MAIN-2083/84-1", "Tea", "2", "500"],
                          ["MAIN-2083/84-CN-2", "MAIN-2083/84-2", "Tea", "1", "250"]])
        # A close takes both notes' lines; a note after it is the open period's, here and centrally.
        o.report("close")
        o.credit_note(numbers[2], "T1=3")
        self.push(o)
        self.assert_same(o)
        self.assert_same_x(o)
        self.assertEqual(self.server.psql(self.db, "SELECT close, note FROM closed_credit_lines ORDER BY note"),
                         [["1", "1"], ["1", "2"]])
        self.assertIn(o.report("z").split("\n", 1)[1], o.report("z", "--central"))
        self.assertIn("credit_notes last sent 3, 0 waiting", o.sync("status").stdout)
        # Another note under the same key is refused and named; the mark stays before it.
        self.server.psql(self.db, "UPDATE credit_notes SET reason = 'warm' WHERE id = 3")
        o.db.execute("UPDATE sync_marks SET last = 0 WHERE kind = 'credit_notes'")
        done = o.sync("push")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("outlet MAIN, credit_notes 3: the central database holds another row under the key of "
                      "credit note 3", done.stderr)
        self.assertEqual(o.mark("credit_notes"), 2)

    def test_a_credit_note_whose_writer_died_goes_once_the_sweep_finished_it_with_its_done_lines(self):
        o = self.outlet(extra=INVOICING)
        self.init(o)
        bill = o.add_bills(2, invoiced=True)[0]
        bill_id = o.db.execute("SELECT id FROM bills WHERE number = ?", (bill,)).fetchone()[0]
        # As a writer killed between its lines leaves it: the first done, the second pending, no lock held.
        # (Another note is made before the pending line is written, since making one settles what is pending.)
        o.db.execute("INSERT INTO credit_notes (id, bill, outlet, fiscal_year, serial, at, operator, reason) "
                     "VALUES (1, ?, 'MAIN', 2083, 1, '2026-12-24T12:00:00+05:45', 'owner', 'cold')", (bill_id,))

        def credit_line(serial, state):
            move = o.next_of("id", "moves")
            o.db.execute("INSERT INTO moves (id, at, operator, code, reason, before, after, state) VALUES "
                         "(?, '2026-12-24T12:00:00+05:45', 'owner', CAST('T1' AS BLOB), 'return', 99, 100, ?)",
                         (move, state))
            o.db.execute("INSERT INTO credit_lines (note, serial, move, code, name, rate, quantity, amount) VALUES "
                         "(1, ?, ?, CAST('T1' AS BLOB), CAST('Tea' AS BLOB), 250, 1, 250)", (serial, move))
        credit_line(1, "done")
        later = o.add_bills(1, invoiced=True)[0]
        o.credit_note(later, "T1=1")
        credit_line(2, "pending")
        self.assertIn("1 credit note (1 line)", self.push(o), "the note after it goes")
        self.assertEqual(o.mark("credit_notes"), 0, "the mark stays below the unfinished note")
        # The close settles the pending line (record.txt never took it) and the sweep finishes the note.
        o.report("close")
        self.assertEqual(o.db.execute("SELECT finished, (SELECT count(*) FROM credit_lines WHERE note = 1) "
                                      "FROM credit_notes WHERE id = 1").fetchone(), (1, 1))
        self.assertIn("1 credit note (1 line)", self.push(o))
        self.assert_same(o)
        self.assert_same_x(o)
        self.assertIn(o.report("z").split("\n", 1)[1], o.report("z", "--central"))

        # Real writers killed at random points: whatever each left, the close finishes it and the push sends it.
        rng = random.Random(6)
        for _ in range(15):
            bill = o.add_bills(1, invoiced=True)[0]
            p = subprocess.Popen([CAFE_REPORT, "credit-note", str(bill), "--line", "T1=1", "--line", "T1=1",
                                  "--reason", "cold"], cwd=o.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, 0.03))
            p.send_signal(signal.SIGKILL)
            p.wait()
        o.report("close")
        self.push(o)
        self.assertEqual(o.db.execute("SELECT count(*) FROM credit_notes WHERE finished = 0").fetchone(), (0,))
        self.assert_same(o)
        self.assert_same_x(o)

    def test_a_version_2_central_database_takes_the_credit_notes_with_the_closes_sent_before(self):
        o = self.outlet(extra=INVOICING)
        self.init(o)
        numbers = o.add_bills(2, invoiced=True)
        o.credit_note(numbers[0], "T1=1")
        o.report("close")
        o.credit_note(numbers[1], "T1=2", "T1=1")
        self.push(o)
        # As version 2 left it: its closes sent, no credit note ever.
        self.server.psql(self.db, "DROP TABLE payments, closed_credit_lines, credit_lines, credit_notes; "
                                  "UPDATE schema_version SET version = 2")
        o.db.execute("DELETE FROM sync_marks WHERE kind = 'credit_notes'")
        done = o.sync("push")
        self.assertEqual(done.returncode, 1)
        self.assertIn("the central schema is older than this program; run cafe-sync init", done.stderr)
        self.init(o)
        self.assertEqual(self.server.psql(self.db, "SELECT version FROM schema_version"), [["4"]])
        self.assertIn("2 credit notes (3 lines)", self.push(o))
        # The first note's line is in close 1, sent before it: the note says so.
        self.assertEqual(self.server.psql(self.db, "SELECT close, note, serial FROM closed_credit_lines"),
                         [["1", "1", "1"]])
        self.assert_same(o)
        self.assert_same_x(o)

    def test_a_version_1_central_database_is_upgraded_with_what_can_be_derived(self):
        o = self.outlet()
        self.init(o)
        o.add_bills(2)
        o.report("close")
        o.add_bills(1)
        o.report("close")
        o.add_bills(1)
        self.push(o)
        # The central database as version 1 left it: without what versions 2 to 4 add.
        self.server.psql(self.db, "DROP TABLE payments, closed_credit_lines, credit_lines, credit_notes, closed_lines; "
                                  "ALTER TABLE moves DROP COLUMN name, "
                                  "DROP COLUMN name_text, DROP COLUMN renamed_to, DROP COLUMN renamed_to_text; "
                                  "UPDATE schema_version SET version = 1")
        self.server.psql(self.db, "INSERT INTO moves SELECT outlet, id + 1000, at, operator, 'J1', 'J1', 'add', "
                                  "NULL, 7, NULL FROM moves WHERE id = 1")
        self.server.psql(self.db, "INSERT INTO prices VALUES ('J1', 'J1', 'Jam', 'Jam', 100, NULL, 1)")
        done = o.sync("push")
        self.assertEqual(done.returncode, 1)
        self.assertIn("the central schema is older than this program; run cafe-sync init", done.stderr)
        self.init(o)
        self.assertEqual(self.server.psql(self.db, "SELECT version FROM schema_version"), [["4"]])
        self.assertEqual(self.server.psql(self.db, "SELECT DISTINCT name_text FROM moves ORDER BY 1"),
                         [["Jam"], ["Tea"]], "the name last billed, else the price list's")
        self.assertEqual(self.server.psql(self.db, "SELECT close, bill, count(*) FROM closed_lines "
                                                   "GROUP BY close, bill ORDER BY bill"),
                         [["1", "1", "3"], ["1", "2", "3"], ["2", "3", "3"]])
        self.assertEqual(o.report("--central", "x", "--csv"), o.report("x", "--csv"))
        o.add_bills(1)
        o.report("close")
        self.push(o)
        self.assertEqual(self.server.psql(self.db, "SELECT close, count(*) FROM closed_lines GROUP BY close "
                                                   "ORDER BY close"), [["1", "6"], ["2", "3"], ["3", "6"]])
        self.assertEqual(o.report("--central", "closes"), "Outlet MAIN\n" + o.report("closes"))

    def test_a_newer_central_schema_is_refused_and_left_alone(self):
        o = self.outlet()
        self.init(o)
        self.server.psql(self.db, "UPDATE schema_version SET version = 99")
        tables = self.server.psql(self.db, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")
        for command in ("init", "push"):
            done = o.sync(command)
            self.assertEqual(done.returncode, 2, command)
            self.assertIn("the central schema (version 99) is newer than this program knows (version 4)", done.stderr)
        self.assertEqual(self.server.psql(self.db, "SELECT version FROM schema_version"), [["99"]])
        self.assertEqual(self.server.psql(self.db, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"),
                         tables)

    def test_statuses_and_messages_without_a_server(self):
        bare = tempfile.mkdtemp(prefix="cafe-outlet-")
        self.addCleanup(shutil.rmtree, bare, ignore_errors=True)
        shutil.copy(DEFAULT_CONF, os.path.join(bare, "cafe.conf"))
        os.chmod(os.path.join(bare, "cafe.conf"), 0o600)
        cases = [
            (["--version"], 0, "cafe-sync 1.0", ""),
            ([], 2, "", "a command is required: init push prices run status"),
            (["bogus"], 2, "", "unknown command bogus"),
            (["push", "--batch", "0"], 2, "", "--batch: not a number from 1 to 100000: 0"),
            (["run", "--every", "0"], 2, "", "--every: not a number from 1 to 86400: 0"),
            (["push"], 2, "", "cafe.conf: central is not set"),
            (["status"], 0, "nothing sold yet", ""),
        ]
        for args, status, out, err in cases:
            done = subprocess.run([CAFE_SYNC, *args], cwd=bare, capture_output=True, text=True)
            self.assertEqual(done.returncode, status, args)
            self.assertIn(out, done.stdout, args)
            self.assertIn(err, done.stderr, args)
        self.assertFalse(os.path.exists(os.path.join(bare, "sales.db")), "nothing is made")

    def test_a_password_in_central_is_refused_and_never_shown(self):
        o = self.outlet("postgresql://cafe:s3cret@localhost/cafe")
        for command in ("init", "push", "status"):
            done = o.sync(command)
            self.assertEqual(done.returncode, 2)
            self.assertIn("central holds a password", done.stderr)
            self.assertNotIn("s3cret", done.stderr + done.stdout)
        # Refused by what connects to it; the outlet's own reports go on.
        for args in (["--central", "x"], ["--central", "journal"]):
            done = subprocess.run([CAFE_REPORT, *args], cwd=o.dir, capture_output=True, text=True)
            self.assertEqual(done.returncode, 2, args)
            self.assertIn("cafe.conf: central holds a password", done.stderr, args)
            self.assertNotIn("s3cret", done.stderr + done.stdout, args)
        self.assertIn("X (not closed)", o.report("x"))

    def test_run_waits_out_a_stopped_server_and_then_sends_everything(self):
        o = self.outlet()
        self.init(o)
        o.add_bills(5)
        run = subprocess.Popen([CAFE_SYNC, "run", "--every", "1"], cwd=o.dir, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
        said = []
        reader = threading.Thread(target=lambda: said.extend(iter(run.stderr.readline, "")), daemon=True)
        reader.start()
        try:
            poll_until(lambda: any("sent 5 bills" in line for line in said), lambda: "no first pass: %s" % said)
            self.server.stop()
            try:
                o.add_bills(5)
                o.add_close()
                poll_until(lambda: any("next pass in 4 s" in line for line in said),
                           lambda: "no backoff: %s" % said, timeout=20)
            finally:
                self.server.start()
            poll_until(lambda: len(central_rows(self.server, self.db)[0]) == 10, "the bills never arrived", timeout=30)
            poll_until(lambda: central_rows(self.server, self.db)[3], "the close never arrived")
        finally:
            run.send_signal(signal.SIGTERM)
            status = run.wait(timeout=10)
            reader.join()
            run.stderr.close()
        self.assertEqual(status, 0)
        self.assert_same(o)
        waits = [line for line in said if "not sent: cannot reach the central database" in line]
        self.assertTrue(any("next pass in 1 s" in w for w in waits) and any("next pass in 2 s" in w for w in waits),
                        said)


class ChainPagesTest(unittest.TestCase):
    """cafe-report serve --central over HTTP against the same PostgreSQL: each page's
    figures equal what cafe-report --central prints, for one outlet and for the chain."""

    @classmethod
    def setUpClass(cls):
        cls.server = central.Server()
        cls.addClassCleanup(cls.server.close)
        conninfo = cls.server.new_database("t_pages")
        cls.main, cls.south = Outlet(conninfo), Outlet(conninfo, "outlet = SOUTH\n")
        for o in (cls.main, cls.south):
            cls.addClassCleanup(o.close)
        assert cls.main.sync("init").returncode == 0
        for o, bills in ((cls.main, 3), (cls.south, 2)):
            o.add_bills(bills)
            o.report("close")
            o.add_bills(bills - 1)
        # One bill of MAIN's today, paid two ways.
        today, = cls.main.add_bills(1, when=datetime.now().astimezone().isoformat(timespec="seconds"))
        cls.main.pay(today, ("cash", 1000, 2000, None), ("card", 500, None, None))
        for o in (cls.main, cls.south):
            assert o.sync("push").returncode == 0
        # An outlet the head office's own tools added, with a code that is markup.
        cls.server.psql("t_pages", "INSERT INTO outlets (code) VALUES ('<i>x\"')")
        cls.serving = subprocess.Popen([CAFE_REPORT, "--central", "serve", "--port", "0"], cwd=cls.main.dir,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls.serving.wait, 10)
        cls.addClassCleanup(cls.serving.send_signal, signal.SIGTERM)
        url = cls.serving.stdout.readline().strip()
        assert url.startswith("http://127.0.0.1:"), cls.serving.stderr.read()
        cls.port = int(url.split(":")[2].split("/")[0])
        cls.key = url.rsplit("=", 1)[1]

    def get(self, target):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        c.request("GET", target + ("&" if "?" in target else "?") + "key=" + self.key)
        r = c.getresponse()
        body = r.read().decode()
        c.close()
        self.assertEqual(r.getheader("Content-Security-Policy"), "default-src 'none'; style-src 'self'; img-src 'self'")
        self.assertEqual(r.getheader("Cache-Control"), "no-store")
        return r.status, body.replace('<td class="n">', "<td>")

    def page(self, target):
        status, body = self.get(target)
        self.assertEqual(status, 200, body)
        return body

    def central(self, *args):
        return self.main.report("--central", *args)

    def test_each_page_s_figures_equal_the_central_reports_for_an_outlet_and_the_chain(self):
        day = "2026-12-24"
        for outlet, narrowed in (("", []), ("MAIN", ["--outlet", "MAIN"]), ("SOUTH", ["--outlet", "SOUTH"])):
            with self.subTest(outlet=outlet or "all"):
                q = "&outlet=" + outlet if outlet else ""
                bills = list(csv.DictReader(io.StringIO(self.central(*narrowed, "journal", "--from", day, "--to", day,
                                                                     "--csv"))))
                total = sum(int(b["total"].replace(".", "")) for b in bills)
                body = self.page("/days?from=%s&to=%s%s" % (day, day, q))
                self.assertIn('<tr><th scope="row">%s</th><td>%d</td><td>%d.%02d</td></tr>'
                              % (day, len(bills), total // 100, total % 100), body)
                # The open period as x gives it: the outlet's, or all of them together.
                x = self.central(*narrowed, "x")
                x = x.split("X all outlets")[1] if not outlet else x
                x_total = re.search(r"Total  NRs\. (-?[\d.]+)", x).group(1)
                self.assertIn('<th scope="row">Total</th><td>NRs. %s</td>' % x_total, self.page("/?" + q[1:]))
                # The day's items come to the day's bills.
                self.assertIn("items sold for NRs. %d.%02d;" % (total // 100, total % 100),
                              self.page("/items?from=%s&to=%s%s" % (day, day, q)))
        # Every close, each under its outlet, and each one's text as z reprints it.
        body = self.page("/closes")
        for outlet in ("MAIN", "SOUTH"):
            self.assertIn('<a href="/z?n=1&amp;outlet=%s">%s Z 1</a>' % (outlet, outlet), body)
            printed = re.search(r'<pre class="receipt">(.*)</pre>', self.page("/z?n=1&outlet=" + outlet), re.S).group(1)
            reprint = self.central("--outlet", outlet, "z", "1").split("\n", 2)[2]
            self.assertEqual(html.unescape(printed).rstrip("\n"), reprint.rstrip("\n"))

    def test_today_s_payments_are_the_outlet_s_or_the_chain_s_and_no_table_where_there_are_none(self):
        table = ('<tr><th scope="row">Card</th><td>1</td><td>5.00</td></tr>'
                 '<tr><th scope="row">Cash</th><td>1</td><td>10.00</td></tr></tbody>')
        for q, shown in (("", True), ("outlet=MAIN", True), ("outlet=SOUTH", False)):
            with self.subTest(outlet=q or "all"):
                body = self.page("/?" + q)
                self.assertEqual(table in body, shown, body)
                self.assertEqual("Paid by today" in body, shown)
                self.assertNotIn("Credit customers", body, "accounts are each outlet's")

    def test_the_outlet_chooser_links_every_outlet_and_keeps_the_one_chosen(self):
        body = self.page("/")
        self.assertIn("<strong>All outlets</strong>", body)
        for code in ("MAIN", "SOUTH"):
            self.assertIn('<a href="/?outlet=%s">%s</a>' % (code, code), body)
        # A code from the central database is text, in a link and in its label.
        self.assertIn('<a href="/?outlet=%3Ci%3Ex%22">&lt;i&gt;x&quot;</a>', body)
        self.assertNotIn("<i>x", body)
        body = self.page("/days?outlet=SOUTH")
        self.assertIn("<strong>SOUTH</strong>", body)
        self.assertIn('href="/items?outlet=SOUTH"', body)
        self.assertIn('<input type="hidden" name="outlet" value="SOUTH">', body)
        self.assertIn("The stock is each outlet&#39;s", self.page("/item?code=T1&from=2026-12-24&to=2026-12-24"))
        self.assertIn("<td>sale</td>", self.page("/item?code=T1&from=2026-12-24&to=2026-12-24&outlet=MAIN"))
        for target, status in (("/?outlet=NOPE", 404), ("/?outlet=", 400), ("/z?n=1", 400),
                               ("/z?n=9&outlet=MAIN", 404), ("/days?outlet=MAIN&outlet=SOUTH", 400)):
            with self.subTest(target=target):
                got, body = self.get(target)
                self.assertEqual(got, status, body)
                self.assertEqual(len(re.findall(r"<p>", body)), 1, "a one-line page")

    def test_the_chain_s_pages_in_a_browser(self):
        from browser import Browser
        b = Browser()
        self.addCleanup(b.close)
        base = "http://127.0.0.1:%d" % self.port
        b.open(base + "/?key=" + self.key)
        chooser = "return Array.from(document.querySelectorAll('nav.outlets a, nav.outlets strong'), e => e.innerText)"
        self.assertEqual(b.run(chooser), ["All outlets", '<i>x"', "MAIN", "SOUTH"])
        # Following the chooser, then the pages' own links, stays on the outlet.
        b.run("document.querySelector('nav.outlets a[href=\"/?outlet=SOUTH\"]').click()")
        poll_until(lambda: b.run("return location.search") == "?outlet=SOUTH", "the chooser's link was not followed")
        b.run("Array.from(document.querySelectorAll('header nav a')).find(a => a.innerText == 'Closes').click()")
        poll_until(lambda: b.run("return location.pathname") == "/closes", "the closes link was not followed")
        self.assertEqual(b.run("return document.querySelector('nav.outlets strong').innerText"), "SOUTH")
        self.assertEqual(b.run("return document.querySelectorAll('script, img, iframe, object, i').length"), 0)
        for width in (1280, 390):
            b.resize(width, 900)
            self.assertLessEqual(b.run("return document.documentElement.scrollWidth"), b.run("return window.innerWidth"))
            b.screenshot(os.path.join(os.environ.get("CAFE_SCREENSHOTS") or tempfile.gettempdir(),
                                      "serve-central-closes-%d.png" % width))


if __name__ == "__main__":
    unittest.main()
