"""The activity log: a day at the counter and at the shell, then cafe-report
activity reading it back, narrowed by user and day, as text and as CSV."""
import csv
import io
import os
import sqlite3
import subprocess

from harness import CAFE_ITEMS, CAFE_PASSWD, CAFE_REPORT, CafeTest, bill, record
from test_staff import new_workdir, run


class ActivityLogTest(CafeTest):
    def a_day(self):
        """A failed login, a login, a bill with a correction and a return, the exit, a user added,
        a close, an import and a backup, in that order."""
        workdir = new_workdir(self)
        with open(os.path.join(workdir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 2.5, 50) + record("Cake", "C1", 4.0, 5))
        s = self.start(workdir=workdir)
        s.wait_prompt("ENTER USERNAME:-")
        s.type("nobody")
        s.keys("Enter")
        s.type("secret")
        s.keys("Enter")
        s.wait_for("LOGIN IS UNSUCESSFUL")
        s.type("x")
        s.login()
        bill(s, [("T1", 2), ("T1", -1), ("C1", -1)])
        s.type("x")
        s.wait_for("CAFE MENU")
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(run(workdir, CAFE_PASSWD, "bob", answer="bob1\nbob1\n").returncode, 0)
        z = run(workdir, CAFE_REPORT, "close", "--user", "user", answer="pass\n")
        self.assertEqual(z.returncode, 0, z.stderr)
        with open(os.path.join(workdir, "items.csv"), "w") as f:
            f.write("code,name,rate,quantity\nC2,Bun,3,5\n")
        p = run(workdir, CAFE_ITEMS, "import", "items.csv", "--user", "user", answer="pass\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        b = run(workdir, CAFE_REPORT, "backup", os.path.join(workdir, "kept"), "--user", "bob", answer="bob1\n")
        self.assertEqual(b.returncode, 0, b.stderr)
        return workdir

    def listed(self, workdir, *args):
        p = run(workdir, CAFE_REPORT, "activity", "--csv", *args)
        self.assertEqual(p.returncode, 0, p.stderr)
        return list(csv.DictReader(io.StringIO(p.stdout)))

    def test_a_day_is_logged_in_order_and_listed_by_user_and_day(self):
        workdir = self.a_day()
        rows = self.listed(workdir)
        self.assertEqual([(r["user"], r["what"]) for r in rows],
                         [("", "login-failed"), ("user", "login"), ("user", "correction"), ("user", "return"),
                          ("user", "bill"), ("user", "exit"), ("", "user-added"), ("user", "close"),
                          ("user", "import"), ("bob", "backup")])
        self.assertEqual(rows[0]["detail"], 'as "nobody"', "the name typed, never the password")
        self.assertNotIn("secret", "".join(r["detail"] for r in rows))
        self.assertEqual([r["bill"] for r in rows[2:5]], ["1", "1", "1"])
        self.assertEqual(rows[7]["detail"], "Z 1")
        # (arguments, the kinds listed)
        cases = [
            (["--user", "user"], ["login", "correction", "return", "bill", "exit", "close", "import"]),
            (["--user", "bob"], ["backup"]),
            (["--from", "today"], [r["what"] for r in rows]),
            (["--from", "today", "--to", "today", "--user", "user"],
             ["login", "correction", "return", "bill", "exit", "close", "import"]),
            (["--to", "yesterday"], []),
            (["--from", "2029-06-01"], []),
        ]
        for args, kinds in cases:
            with self.subTest(args=args):
                self.assertEqual([r["what"] for r in self.listed(workdir, *args)], kinds)
        text = run(workdir, CAFE_REPORT, "activity", "--user", "user").stdout.splitlines()
        self.assertEqual(text[0].split(), ["AT", "USER", "WHAT", "BILL", "APPROVER", "DETAIL"])
        self.assertEqual(len(text), 8)
        bad = run(workdir, CAFE_REPORT, "activity", "--from", "someday")
        self.assertEqual((bad.returncode, bad.stdout), (2, ""))

    def test_the_log_refuses_every_change_and_removal(self):
        workdir = self.a_day()
        db = sqlite3.connect(os.path.join(workdir, "sales.db"))
        self.addCleanup(db.close)
        for sql in ("UPDATE activity SET user = 'bob'", "DELETE FROM activity WHERE what = 'login-failed'",
                    "DELETE FROM activity"):
            with self.subTest(sql=sql):
                with self.assertRaises(sqlite3.IntegrityError):
                    db.execute(sql)
                db.rollback()
        self.assertEqual(db.execute("SELECT count(*) FROM activity").fetchone()[0], 10)

    def test_with_nothing_logged_no_other_report_changes(self):
        # A journal whose log is empty reads in every other report as before the log was kept.
        workdir = self.a_day()
        reports = [["journal"], ["closes"], ["moves"], ["z"], ["x"]]
        before = [run(workdir, CAFE_REPORT, *r).stdout for r in reports]
        db = sqlite3.connect(os.path.join(workdir, "sales.db"))
        db.executescript("DROP TRIGGER activity_kept; DELETE FROM activity;")
        db.close()
        self.assertEqual([run(workdir, CAFE_REPORT, *r).stdout for r in reports], before)
        self.assertEqual(run(workdir, CAFE_REPORT, "activity", "--csv").stdout, "at,user,what,bill,approver,detail\n")


if __name__ == "__main__":
    import unittest
    unittest.main()
