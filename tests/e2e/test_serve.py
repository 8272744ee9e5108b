"""cafe-report serve: its pages in a real browser against a known journal, every
figure against what cafe-report prints, and the server's refusals."""
import csv
import datetime
import html
import http.client
import io
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import unittest
import urllib.parse
import zoneinfo

from browser import Browser
from harness import CAFE_ITEMS, CAFE_REPORT, CafeTest, bill, poll_until, record

SCREENSHOTS = os.environ.get("CAFE_SCREENSHOTS") or tempfile.gettempdir()
ZONE = "Asia/Kathmandu"
# Names and a code a page must show as text: markup, an attribute break-out, a bidi override.
HOSTILE = "<script>"
BREAKOUT = '"><img src=x>'
BIDI = "\u202eevil"
ITEMS = [("T1", "Tea", "25", "100"), ("C1", "Cake", "120", "20"), ("X1", HOSTILE, "50", "3"),
         ("X2", BREAKOUT, "10", "40"), ("<b>", BIDI, "5", "2")]


def money(cents):
    return "%s%d.%02d" % ("-" if cents < 0 else "", abs(cents) // 100, abs(cents) % 100)


class Journal:
    """sales.db as cafe-items makes it, with closed bills written in as a counter leaves them."""

    def __init__(self, folder):
        self.folder = folder
        with open(os.path.join(folder, "items.csv"), "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(["code", "name", "rate", "quantity"])
            w.writerows(ITEMS)
        done = subprocess.run([CAFE_ITEMS, "import", "items.csv"], cwd=folder, capture_output=True)
        assert done.returncode == 0, done.stderr
        self.stock = {code: int(q) for code, _, _, q in ITEMS}
        self.rates = {code: int(r) * 100 for code, _, r, _ in ITEMS}
        self.names = {code: name for code, name, _, _ in ITEMS}
        self.db = sqlite3.connect(os.path.join(folder, "sales.db"))
        self.number = 0

    def bill(self, opened, lines, operator="anna"):
        """A closed bill opened at opened (an aware datetime) of (code, quantity) lines; its total."""
        at = opened.isoformat(timespec="seconds")
        self.number += 1
        bill = self.db.execute("INSERT INTO bills (number, opened, closed, operator, status) VALUES (?, ?, ?, ?, 'closed')",
                               (self.number, at, at, operator)).lastrowid
        total = 0
        for serial, (code, quantity) in enumerate(lines, 1):
            before = self.stock[code]
            self.stock[code] -= quantity
            move = self.db.execute(
                "INSERT INTO moves (at, operator, code, reason, before, after, bill, state) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, 'done')",
                (at, operator, code.encode(), "sale" if quantity > 0 else "return", before, self.stock[code],
                 bill)).lastrowid
            amount = quantity * self.rates[code]
            self.db.execute("INSERT INTO lines (bill, serial, move, code, name, rate, quantity, amount) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                            (bill, serial, move, code.encode(), self.names[code].encode(), self.rates[code], quantity,
                             amount))
            total += amount
        self.db.commit()
        return total


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cafe-serve-")
        cls.env = dict(os.environ, TZ=ZONE)
        now = datetime.datetime.now(zoneinfo.ZoneInfo(ZONE)).replace(microsecond=0)
        cls.today = now.date()
        j = Journal(cls.dir)
        # Twenty days before today, a bill or two a day, closed by Z 1.
        cls.day_totals = {}
        for back in range(20, 0, -1):
            day = now - datetime.timedelta(days=back)
            at = day.replace(hour=9, minute=back % 60, second=0)
            lines = [("T1", 1 + back % 4), ("C1", 1)] if back % 3 else [("T1", 2)]
            total = j.bill(at, lines)
            if back % 5 == 0:
                total += j.bill(at.replace(hour=15), [("X2", 1), ("T1", -1)])
            cls.day_totals[day.date().isoformat()] = total
        j.db.close()
        done = subprocess.run([CAFE_REPORT, "close"], cwd=cls.dir, env=cls.env, capture_output=True)
        assert done.returncode == 0, done.stderr
        # Today, in the hours already gone (and this one), after the close: the open period.
        j.db = sqlite3.connect(os.path.join(cls.dir, "sales.db"))
        midnight = now.replace(hour=0, minute=0, second=0)
        times = [max(midnight, (now - datetime.timedelta(hours=back)).replace(minute=0, second=0)) for back in (3, 1)]
        # Three bills whatever the hour: in the day's first hours they fall a second apart, none ahead of now.
        times = [min(now, t + datetime.timedelta(seconds=k)) for k, t in enumerate(times + [now.replace(second=0)])]
        cls.today_total = 0
        for k, at in enumerate(times):
            cls.today_total += j.bill(at, [("T1", 2 + k), ("X1", 1), ("<b>", 1)][: 1 + k % 3] + [("C1", k + 1)])
        cls.today_bills = len(times)
        j.db.close()
        cls.server = subprocess.Popen([CAFE_REPORT, "serve", "--port", "0"], cwd=cls.dir, env=cls.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        cls.url = cls.server.stdout.readline().strip()
        assert re.fullmatch(r"http://127\.0\.0\.1:\d+/\?key=[0-9a-f]{32}", cls.url), cls.url
        cls.base = cls.url.split("?")[0].rstrip("/")
        cls.port = int(urllib.parse.urlsplit(cls.url).port)
        cls.key = cls.url.rsplit("=", 1)[1]

    @classmethod
    def tearDownClass(cls):
        cls.server.send_signal(signal.SIGTERM)
        cls.server.wait(10)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def report(self, *args):
        done = subprocess.run([CAFE_REPORT, *args], cwd=self.dir, env=self.env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def get(self, target, method="GET", headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        c.request(method, target, headers=headers or {})
        r = c.getresponse()
        body = r.read().decode()
        c.close()
        return r, body

    def page(self, target):
        """A page's HTML with its figure cells' class left out, for reading its tables."""
        r, body = self.get(self.keyed(target))
        self.assertEqual(r.status, 200, body)
        return body.replace('<td class="n">', "<td>")

    def keyed(self, target):
        return target + ("&" if "?" in target else "?") + "key=" + self.key

    def test_the_server_refuses_what_it_must_and_marks_every_answer(self):
        cases = [
            ("GET", "/", 403), ("GET", "/days?key=0123456789abcdef0123456789abcdef", 403),
            ("GET", "/style.css", 403), ("POST", self.keyed("/"), 405), ("PUT", self.keyed("/days"), 405),
            ("DELETE", self.keyed("/"), 405), ("HEAD", self.keyed("/"), 200), ("GET", self.keyed("/"), 200),
            ("GET", self.keyed("/days?from=2026-02-30"), 400), ("GET", self.keyed("/days?from=yesterday"), 400),
            ("GET", self.keyed("/days?from=2026-12-01&to=2026-11-01"), 400),
            ("GET", self.keyed("/item?code=" + "A" * 5), 400), ("GET", self.keyed("/item?code=%0a"), 400),
            ("GET", self.keyed("/item"), 400), ("GET", self.keyed("/z?n=0"), 400), ("GET", self.keyed("/z?n=x"), 400),
            ("GET", self.keyed("/../etc/passwd"), 400), ("GET", self.keyed("/%2e%2e/etc/passwd"), 400),
            ("GET", self.keyed("/days?bogus=1"), 400), ("GET", self.keyed("/?outlet=MAIN"), 400),
            ("GET", self.keyed("/" + "a" * 3000), 400),
            ("GET", self.keyed("/?" + "a=1&" * 4000), 400), ("GET", self.keyed("/etc/passwd"), 404),
            ("GET", self.keyed("/z?n=99"), 404),
        ]
        for method, target, status in cases:
            with self.subTest(method=method, target=target[:60]):
                r, body = self.get(target, method)
                self.assertEqual(r.status, status, body)
                self.assertEqual(r.getheader("Content-Security-Policy"),
                                 "default-src 'none'; style-src 'self'; img-src 'self'")
                self.assertEqual(r.getheader("X-Content-Type-Options"), "nosniff")
                self.assertEqual(r.getheader("Referrer-Policy"), "no-referrer")
                self.assertEqual(r.getheader("Cache-Control"), "no-store")
                if status == 403:
                    self.assertNotIn("NRs.", body)
                    self.assertIsNone(r.getheader("Set-Cookie"))
                if status in (400, 403, 404, 405):
                    self.assertEqual(len(re.findall(r"<p>", body)), 1, "a one-line page")
                if status == 405:
                    self.assertEqual(r.getheader("Allow"), "GET, HEAD")
        r, _ = self.get(self.keyed("/"))
        cookie = r.getheader("Set-Cookie")
        self.assertEqual(cookie, "cafe_key=%s; Path=/; HttpOnly; SameSite=Strict" % self.key)
        r, body = self.get("/days", headers={"Cookie": "theme=dark; cafe_key=" + self.key})
        self.assertEqual(r.status, 200, "the cookie stands for the key")
        self.assertEqual(self.get("/days", headers={"Cookie": "cafe_key=" + "0" * 32})[0].status, 403)

    def test_a_taken_port_is_one_line_and_status_2(self):
        done = subprocess.run([CAFE_REPORT, "serve", "--port", str(self.port)], cwd=self.dir, capture_output=True,
                              text=True, timeout=10)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, "")
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn(str(self.port), done.stderr)

    def test_sigint_and_sigterm_end_it_at_once_with_status_0(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                p = subprocess.Popen([CAFE_REPORT, "serve", "--port", "0"], cwd=self.dir, stdout=subprocess.PIPE,
                                     text=True)
                url = p.stdout.readline().strip()
                # A connection held open does not keep it from ending.
                held = socket.create_connection(("127.0.0.1", urllib.parse.urlsplit(url).port))
                p.send_signal(sig)
                self.assertEqual(p.wait(5), 0)
                held.close()
                p.stdout.close()

    def test_slow_and_silent_connections_do_not_keep_a_page_from_answering(self):
        """200 connections that trickle in a header line every 0.5 to 2 s and 64 that send nothing are held
        open; a page with the key still answers within the client's 3 s timeout, and a head that never ends
        is cut however steadily its lines come."""
        import random
        import select
        import time
        rng = random.Random(34)
        slow, silent = [], []
        try:
            for k in range(264):
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                (slow if k < 200 else silent).append(sock)
                if k < 200:
                    sock.sendall(b"GET /?key=" + self.key[:1].encode() + b" HTTP/1.1\r\nHost: x\r\n")
            due = {sock: time.monotonic() + rng.uniform(0.5, 2) for sock in slow}
            cut = set()

            def trickle(until):
                while time.monotonic() < until:
                    for sock, at in due.items():
                        if sock not in cut and time.monotonic() >= at:
                            try:
                                sock.sendall(b"X-Slow: %d\r\n" % rng.randrange(10 ** 6))
                            except OSError:
                                cut.add(sock)
                            due[sock] = time.monotonic() + rng.uniform(0.5, 2)
                    time.sleep(0.05)

            trickle(time.monotonic() + 1.5)
            for attempt in range(3):
                with self.subTest(attempt=attempt):
                    c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=3)
                    c.request("GET", self.keyed("/closes"))
                    r = c.getresponse()
                    self.assertEqual(r.status, 200)
                    self.assertIn("Closes", r.read().decode())
                    c.close()
                trickle(time.monotonic() + 0.5)
            # Every slow head is cut in the end, and every silent connection closed: none holds on for good.
            trickle(time.monotonic() + 6)
            for sock in slow + silent:
                if sock in cut:
                    continue
                readable, _, _ = select.select([sock], [], [], 5)
                self.assertTrue(readable, "a connection still held")
                try:
                    self.assertEqual(sock.recv(4096), b"", "closed without an answer")
                except ConnectionResetError:
                    pass
        finally:
            for sock in slow + silent:
                sock.close()

    def test_every_figure_equals_what_cafe_report_prints(self):
        # /days against the journal's bills, day by day.
        first = min(self.day_totals)
        body = self.page("/days?from=%s&to=%s" % (first, self.today.isoformat()))
        rows = dict(re.findall(r'<tr><th scope="row">(\d{4}-\d\d-\d\d)</th><td>[\d,]+</td><td>(-?[\d,]+\.\d\d)</td>', body))
        journal = list(csv.DictReader(io.StringIO(self.report("journal", "--from", first, "--csv"))))
        per_day = {}
        for b in journal:
            day = b["opened"][:10]
            per_day[day] = per_day.get(day, 0) + int(b["total"].replace(".", ""))
        self.assertEqual({d: v.replace(",", "") for d, v in rows.items() if v != "0.00"},
                         {d: money(v) for d, v in per_day.items()})
        self.assertEqual(per_day[self.today.isoformat()], self.today_total)
        # / against x: the open period is today's bills.
        body = self.page("/")
        x = self.report("x")
        x_total = re.search(r"Total  NRs\. (-?\d+\.\d\d)", x).group(1)
        self.assertIn("<dd id=\"sales\">NRs. %s</dd>" % self.grouped(self.today_total), body)
        self.assertIn("<th scope=\"row\">Total</th><td>NRs. %s</td>" % self.grouped_text(x_total), body)
        bills = re.search(r"Bills\s+(\d+)", x).group(1)
        self.assertIn("<th scope=\"row\">Bills</th><td>%s (" % bills, body)
        # /closes and /z against z.
        z = self.report("z", "1")
        body = self.page("/z?n=1")
        printed = re.search(r'<pre class="receipt">(.*)</pre>', body, re.S).group(1)
        self.assertEqual(html.unescape(printed).rstrip("\n"), z.split("\n", 1)[1].rstrip("\n"))
        z_total = re.search(r"Total  NRs\. (-?\d+\.\d\d)", z).group(1)
        self.assertEqual(int(z_total.replace(".", "")), sum(self.day_totals.values()))
        body = self.page("/closes")
        self.assertRegex(body, r'<a href="/z\?n=1">Z 1</a></th><td>[^<]+</td><td>[^<]+</td><td>\d+</td><td>%s</td>'
                         % re.escape(self.grouped_text(z_total)))
        # /item against moves: the same movements, in order.
        moves = list(csv.DictReader(io.StringIO(self.report("moves", "T1", "--csv"))))
        body = self.page("/item?code=T1&from=%s&to=%s" % (first, self.today.isoformat()))
        table = body.split("<caption>Stock,")[1].split("</table>")[0]
        shown = re.findall(r"<td>(sale|return|import|add|edit|delete)</td><td>([\d,]*)</td><td>([\d,]*)</td>", table)
        self.assertEqual([(r, b.replace(",", ""), a.replace(",", "")) for r, b, a in shown],
                         [(m["reason"], m["before"], m["after"]) for m in moves])

    @staticmethod
    def grouped(cents):
        return "{:,}.{:02d}".format(cents // 100, cents % 100)

    @staticmethod
    def grouped_text(amount):
        whole, part = amount.split(".")
        return "{:,}.{}".format(int(whole), part)

    def test_the_pages_in_a_browser(self):
        b = Browser()
        self.addCleanup(b.close)
        # A browser without the key sees the refusal and nothing of the journal.
        b.open(self.base + "/days")
        self.assertIn("Forbidden", b.run("return document.body.innerText"))
        b.open(self.url)
        self.assertEqual(b.run("return document.getElementById('sales').innerText"), "NRs. " + self.grouped(self.today_total))
        self.assertEqual(b.run("return document.getElementById('bills').innerText"), str(self.today_bills))
        pages = {"today": "/", "days": "/days", "items": "/items", "item": "/item?code=T1", "closes": "/closes",
                 "z": "/z?n=1", "hostile": "/item?code=%3Cb%3E"}
        for name, path in pages.items():
            with self.subTest(page=name):
                b.open(self.base + path)  # the cookie carries the key from here on
                self.assertNotIn("Forbidden", b.run("return document.body.innerText"))
                self.assertEqual(b.run("return document.querySelectorAll('script, img, iframe, object').length"), 0)
                self.assertFalse(b.alert_open())
                # Styled by the one stylesheet the server gives.
                self.assertEqual(b.run("return getComputedStyle(document.querySelector('header')).display"), "flex")
                for width in (1280, 390):
                    b.resize(width, 900)
                    inner = b.run("return window.innerWidth")
                    scroll = b.run("return document.documentElement.scrollWidth")
                    self.assertLessEqual(scroll, inner, "no horizontal scrolling at %d pixels" % width)
                    b.screenshot(os.path.join(SCREENSHOTS, "serve-%s-%d.png" % (name, width)))
        b.resize(1280, 900)
        # The hostile names are text, as written, and nothing of them ran.
        b.open(self.base + "/")
        text = b.run("return document.body.innerText")
        self.assertIn(HOSTILE, text)
        b.open(self.base + "/items?from=%s" % (self.today - datetime.timedelta(days=29)).isoformat())
        text = b.run("return document.body.innerText")
        for name in (HOSTILE, BREAKOUT, "\ufffdevil"):
            self.assertIn(name, text)
        self.assertNotIn("\u202e", text)
        # The bars of /days: one a day, each in proportion to its total.
        first = min(self.day_totals)
        b.open(self.base + "/days?from=%s&to=%s" % (first, self.today.isoformat()))
        heights = b.run("return Array.from(document.querySelectorAll('svg rect.bar'), r => r.getBBox().height)")
        totals = [self.day_totals.get((self.today - datetime.timedelta(days=k)).isoformat(), 0) for k in range(20, 0, -1)]
        totals.append(self.today_total)
        self.assertEqual(len(heights), len(totals))
        top = max(range(len(totals)), key=lambda i: totals[i])
        for h, t in zip(heights, totals):
            self.assertAlmostEqual(h / heights[top], t / totals[top], delta=0.01)


class ShopClockTest(CafeTest):
    """A shop of Asia/Kathmandu that keeps BS, its counter's clock in UTC: the page tells every time and
    date as cafe-report does, and the open period's figures as X, after a sale, a correction, a return and
    a credit note."""

    def report(self, s, *args):
        done = subprocess.run([CAFE_REPORT, *args], cwd=s.dir, env=dict(os.environ, TZ="UTC"), capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_times_dates_and_figures_are_cafe_report_s(self):
        s = self.start(conf=True, env={"TZ": "UTC"})
        with open(os.path.join(s.dir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 41.25, 100) + record("Momo", "M1", 180.0, 50))
        with open(os.path.join(s.dir, "cafe.conf"), "a") as f:
            f.write("shop_name = Chiya Ghar\nshop_address = Thamel, Kathmandu\ntax_invoice = nepal\n"
                    "seller_pan = 123456789\ncalendar = bs\ntime_zone = Asia/Kathmandu\n")
        s.login()
        bill(s, [("T1", 1)])
        s.type("x")
        s.wait_for("CAFE MENU")
        self.report(s, "close")
        bill(s, [("T1", 10), ("M1", 1), ("M1", -1)])  # a sale with a correction
        s.type("x")
        s.wait_for("CAFE MENU")
        bill(s, [("M1", -1)])  # a return
        s.type("x")
        s.wait_for("CAFE MENU")
        self.report(s, "credit-note", "2", "--line", "T1=2", "--reason", "cold")
        x = self.report(s, "x")
        closes = self.report(s, "closes")
        server = subprocess.Popen([CAFE_REPORT, "serve", "--port", "0"], cwd=s.dir, env=dict(os.environ, TZ="UTC"),
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(server.wait, 10)
        self.addCleanup(server.send_signal, signal.SIGTERM)
        url = urllib.parse.urlsplit(server.stdout.readline().strip())
        server.stdout.close()

        def page(target):
            c = http.client.HTTPConnection("127.0.0.1", url.port, timeout=10)
            c.request("GET", target + ("&" if "?" in target else "?") + url.query)
            r = c.getresponse()
            body = r.read().decode()
            c.close()
            return r.status, body.replace('<td class="n">', "<td>")

        # Z 1's time as closes gives it, by the shop's clock and in BS, on /closes, /z and as X's From.
        day, clock = re.search(r"^1\s+(\d{4}-\d\d-\d\d) BS (\d\d:\d\d)", closes, re.M).groups()
        status, body = page("/closes")
        self.assertIn("<td>%s %s</td>" % (day, clock), body)
        self.assertIn("As printed at %s %s by" % (day, clock), page("/z?n=1")[1])
        x_from = re.search(r"^From\s+.*?(\d\d:\d\d):\d\d", x, re.M).group(1)
        self.assertEqual(x_from, clock)
        status, body = page("/")
        self.assertIn('<th scope="row">From</th><td>%s %s</td>' % (day, clock), body)
        # The open period's figures, row by row, as X prints them.
        for name, shown in (("Lines", r"Lines\s+(\d+)"), ("Corrections", r"Corrections\s+(\d+)\s+(-?\d+\.\d\d)"),
                            ("Returns", r"Returns\s+(\d+)\s+(-?\d+\.\d\d)")):
            figures = re.search(shown, x).groups()
            cell = figures[0] + (" (NRs. %s)" % figures[1] if len(figures) > 1 else "")
            self.assertIn('<th scope="row">%s</th><td>%s</td>' % (name, cell), body, x)
        total = re.search(r"Total  NRs\. (-?\d+\.\d\d)", x).group(1)
        self.assertIn('<th scope="row">Total</th><td>NRs. %s</td>' % total, body)
        self.assertIn("Returns           2  -262.50", x, "the return and the credit note")
        # Today's sales are Z 1's and X's, the credit note netted as X nets it.
        z_total = re.search(r"^1\s.*\s(\d+\.\d\d)$", closes, re.M).group(1)
        cents = round(float(z_total) * 100) + round(float(total) * 100)
        self.assertIn('<dd id="sales">NRs. %d.%02d</dd>' % (cents // 100, cents % 100), body)
        # The Days page's pickers and rows are BS, and a BS date is read as one.
        today = re.search(r'<p class="date">\w+ (\d{4}-\d\d-\d\d)</p>', body).group(1)
        self.assertEqual(today, day, "the close was today")
        status, body = page("/days?from=%s&to=%s" % (today, today))
        self.assertEqual(status, 200, body)
        self.assertIn('name="from" value="%s"' % today, body)
        self.assertNotIn('type="date"', body)
        self.assertRegex(body, r'<tr><th scope="row">%s</th><td>3</td>' % today)
        status, body = page("/days?from=2083-13-01")
        self.assertEqual(status, 400, body)
        self.assertIn("BS", body)


if __name__ == "__main__":
    unittest.main()
