"""cafe-cbms against a stand-in for the department's API on loopback: every
invoice and credit note of the outbox posted once through each kind of reply,
held ones put back, a hang given up, and a run killed again and again that
loses and doubles nothing."""
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

from cbms_server import Server
from harness import CAFE_REPORT, CafeTest, bill, record

CAFE_CBMS = os.environ.get("CAFE_CBMS_BIN", "cafe-cbms")
PASSWORD = "s3cret-Pa55"


class CbmsTest(CafeTest):
    template = None

    @classmethod
    def setUpClass(cls):
        """One invoice made at the counter and one credit note of it, kept to copy for each test."""
        cls.template = tempfile.mkdtemp(prefix="cafe-cbms-")
        test = cls("run")
        s = test.start(workdir=cls.template)
        with open(os.path.join(s.dir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 41.25, 1000))
        with open(os.path.join(s.dir, "cafe.conf"), "a") as f:
            f.write("tax_invoice = nepal\nseller_pan = 123456789\ncalendar = bs\ntime_zone = Asia/Kathmandu\n"
                    "cbms_user = shop1\n")
        s.login()
        bill(s, [("T1", 10)])
        s.type("x")
        s.wait_for("CAFE MENU")
        s.close()
        done = subprocess.run([CAFE_REPORT, "credit-note", "1", "--line", "T1=2", "--reason", "cold"], cwd=cls.template,
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        test.doCleanups()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.template, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-cbms-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name in ("cafe.conf", "record.txt", "sales.db"):
            shutil.copy(os.path.join(self.template, name), os.path.join(self.dir, name))
        self.server = Server()
        self.addCleanup(self.server.stop)
        with open(os.path.join(self.dir, "cafe.conf"), "a") as f:
            f.write("cbms_url = %s/\n" % self.server.url)
        secret = os.path.join(self.dir, "cbms.secret")
        with open(secret, "w") as f:
            f.write(PASSWORD + "\n")
        os.chmod(secret, 0o600)

    def cbms(self, *args, status=0, timeout=60):
        done = subprocess.run([CAFE_CBMS, *args], cwd=self.dir, capture_output=True, text=True, timeout=timeout)
        self.assertEqual(done.returncode, status, done.stdout + done.stderr)
        self.assertNotIn(PASSWORD, done.stdout + done.stderr)
        return done.stdout, done.stderr

    def outbox(self):
        with sqlite3.connect(os.path.join(self.dir, "sales.db")) as db:
            return db.execute("SELECT state, tries, IFNULL(why, ''), realtime FROM cbms_outbox ORDER BY id").fetchall()

    def more_invoices(self, count):
        """count more closed invoices of one line each, entered in the outbox as the counter enters them."""
        with sqlite3.connect(os.path.join(self.dir, "sales.db")) as db:
            for _ in range(count):
                bill_id = db.execute(
                    "INSERT INTO bills (number, opened, closed, operator, status) SELECT (SELECT max(number) + 1 FROM "
                    "bills), opened, closed, operator, status FROM bills WHERE id = 1").lastrowid
                move = db.execute(
                    "INSERT INTO moves (at, operator, code, reason, before, after, bill, before_item, after_item, state) "
                    "SELECT at, operator, code, reason, before, after, ?1, before_item, after_item, state FROM moves "
                    "WHERE bill = 1 LIMIT 1", (bill_id,)).lastrowid
                db.execute("INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) SELECT ?1, 1, ?2, "
                           "code, name, rate, quantity, amount FROM lines WHERE bill = 1 LIMIT 1", (bill_id, move))
                db.execute("INSERT INTO invoices (bill, outlet, fiscal_year, serial, vat) SELECT ?1, outlet, fiscal_year, "
                           "(SELECT max(serial) + 1 FROM invoices), vat FROM invoices WHERE bill = 1", (bill_id,))
                db.execute("INSERT INTO cbms_outbox (bill, issued) SELECT ?1, issued FROM cbms_outbox WHERE bill = 1",
                           (bill_id,))

    def test_the_counter_enters_its_invoice_and_credit_note_and_each_reply_is_met_as_it_means(self):
        self.assertEqual([row[0] for row in self.outbox()], ["pending", "pending"])
        out, _ = self.cbms("status", status=0)
        self.assertEqual(out.splitlines()[0], "pending 2, held 0, done 0")
        # Each reply that leaves it to be tried again; its credit note waits for it.
        for action in [(200, "102"), (400, "103"), "drop", "big", (500, ""), "html"]:
            self.server.script = [action]
            _, err = self.cbms("run", "--once", status=1)
            self.assertIn("to be tried again", err, action)
            self.assertEqual(self.outbox()[0][0], "pending", action)
            self.assertEqual(self.outbox()[1][1], 0, "the note is not posted before its invoice")
        self.assertEqual(self.outbox()[0][1], 6)
        out, _ = self.cbms("status")
        self.assertIn('last reply: "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>"', out)
        self.server.script = [(200, "999")]
        self.cbms("run", "--once", status=1)
        self.assertIn('last reply: "999"', self.cbms("status")[0])
        # A slow reply within the limit is a reply.
        self.server.script = ["slow"]
        _, err = self.cbms("run", "--once")
        self.assertIn("MAIN-", err)
        self.assertEqual(self.outbox(), [("done", 8, "", 1), ("done", 1, "", 1)])
        path, body = self.server.posts[-1]
        self.assertEqual(path, "/api/billreturn")
        self.assertEqual((body["username"], body["password"], body["total_sales"], body["isrealtime"]),
                         ("shop1", PASSWORD, 82.5, True))
        self.assertNotIn("invoice_number", body)
        out, _ = self.cbms("status")
        self.assertEqual(out.splitlines()[0], "pending 0, held 0, done 2")
        with open(os.path.join(self.dir, "sales.db"), "rb") as f:
            self.assertNotIn(PASSWORD.encode(), f.read(), "the password is kept nowhere")

    def test_a_refused_invoice_is_held_with_why_and_put_back_by_retry(self):
        number = subprocess.run([CAFE_REPORT, "cbms"], cwd=self.dir, capture_output=True, text=True).stdout
        invoice = number.split('"invoice_number":"')[1].split('"')[0]
        note = number.split('"credit_note_number":"')[1].split('"')[0]
        self.server.script = [(200, "100")]
        self.cbms("run", "--once", status=1)
        out, _ = self.cbms("status", status=1)
        self.assertIn("held: %s: the CBMS user name, password or seller's PAN do not match (100)" % invoice, out)
        self.cbms("retry", note, status=1)
        self.cbms("retry", invoice)
        self.server.script = ["real", (400, '{"message":"104"}')]
        self.cbms("run", "--once", status=1)
        out, _ = self.cbms("status", status=1)
        self.assertIn("held: %s: CBMS found the record invalid (104)" % note, out)
        self.cbms("retry", note)
        self.server.script = [(200, "101")]
        self.cbms("run", "--once", status=1)
        self.assertIn("held: %s: CBMS has no such original invoice (101)" % note, self.cbms("status", status=1)[0])
        self.cbms("retry", note)
        self.cbms("run", "--once")
        self.assertEqual(self.cbms("status")[0].splitlines()[0], "pending 0, held 0, done 2")

    def test_a_hanging_server_is_given_up_after_30_seconds(self):
        self.server.script = ["hang"]
        started = time.monotonic()
        _, err = self.cbms("run", "--once", status=1, timeout=60)
        took = time.monotonic() - started
        self.assertGreaterEqual(took, 29)
        self.assertLess(took, 45)
        self.assertIn("no reply in time", err)
        self.assertEqual(self.outbox()[0][0], "pending")

    def test_with_the_server_gone_a_pass_stops_at_the_first_post_and_the_rest_stay_pending(self):
        self.more_invoices(3)
        self.server.stop()
        _, err = self.cbms("run", "--once", status=1)
        self.assertIn("no connection", err)
        self.assertEqual([(row[0], row[1]) for row in self.outbox()],
                         [("pending", 1), ("pending", 0), ("pending", 0), ("pending", 0), ("pending", 0)])

    def test_run_posts_new_invoices_as_they_come_and_stops_on_sigterm(self):
        run = subprocess.Popen([CAFE_CBMS, "run"], cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(run.kill)
        deadline = time.monotonic() + 10
        while len(self.server.kept) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.more_invoices(3)
        while len(self.server.kept) < 5 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(self.server.kept), 5)
        run.send_signal(signal.SIGTERM)
        self.assertEqual(run.wait(timeout=10), 0)
        self.assertEqual({row[0] for row in self.outbox()}, {"done"})

    def test_killed_thirty_times_while_posting_it_loses_and_doubles_nothing(self):
        self.more_invoices(60)
        self.server.delay = 0.02
        rng = random.Random(32)
        for _ in range(30):
            run = subprocess.Popen([CAFE_CBMS, "run"], cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.05, 0.25))
            run.kill()
            run.wait()
        self.cbms("run", "--once")
        states = self.outbox()
        self.assertEqual(len(states), 62)
        self.assertEqual({row[0] for row in states}, {"done"})
        self.assertEqual(len(self.server.kept), 62, "every invoice and the note kept")
        self.assertEqual(set(self.server.kept.values()), {1}, "none kept twice")
        self.assertGreaterEqual(len(self.server.posts), 62)

    def test_a_shop_without_tax_invoices_or_a_readable_secret_posts_nothing(self):
        os.chmod(os.path.join(self.dir, "cbms.secret"), 0o644)
        _, err = self.cbms("run", "--once", status=2)
        self.assertIn("cbms.secret: others may read or change it", err)
        os.chmod(os.path.join(self.dir, "cbms.secret"), 0o600)
        conf = os.path.join(self.dir, "cafe.conf")
        with open(conf) as f:
            text = f.read()
        with open(conf, "w") as f:
            f.write(text.replace("tax_invoice = nepal\n", ""))
        _, err = self.cbms("status", status=2)
        self.assertIn("the shop issues no tax invoices", err)
        self.assertEqual(self.server.posts, [])


if __name__ == "__main__":
    unittest.main()
