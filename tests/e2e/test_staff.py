"""The cafe's users: cafe-passwd adding, changing, removing and listing them,
and the commands from the shell acting as one of them."""
import csv
import io
import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest

from harness import CAFE_ITEMS, CAFE_PASSWD, CAFE_REPORT, DEFAULT_CONF, CafeTest, bill, record


def passwd(workdir, *args, answer="pw\npw\n"):
    return subprocess.run([CAFE_PASSWD, *args], cwd=workdir, input=answer, capture_output=True, text=True,
                          timeout=30)


def conf_of(workdir):
    with open(os.path.join(workdir, "cafe.conf")) as f:
        return f.read()


def new_workdir(test, conf=True):
    workdir = tempfile.mkdtemp(prefix="cafe-e2e-")
    test.addCleanup(shutil.rmtree, workdir, True)
    if conf:
        shutil.copy(DEFAULT_CONF, workdir)
    return workdir


class PasswdUsersTest(unittest.TestCase):
    def test_each_change_of_the_users(self):
        # Each step runs on what the steps before it left: the args, the status,
        # part of the message, and the users --list gives afterwards.
        steps = [
            (["bob"], 0, "user added: bob (cashier)", "user manager\nbob cashier\n"),
            (["carl", "--role", "manager"], 0, "user added: carl (manager)", "user manager\nbob cashier\ncarl manager\n"),
            (["bob", "--role", "manager"], 0, "login set for user bob (manager)",
             "user manager\nbob manager\ncarl manager\n"),
            (["bob", "--role", "cashier"], 0, "login set for user bob (cashier)",
             "user manager\nbob cashier\ncarl manager\n"),
            (["Bob"], 2, "a user name is 1 to 16 of a-z, 0-9, _ and -", None),
            (["a" * 17], 2, "a user name is 1 to 16", None),
            (["bo b"], 2, "a user name is 1 to 16", None),
            (["dan", "--role", "owner"], 2, "--role", None),
            (["--remove", "zed"], 1, 'no user "zed"', None),
            (["--remove", "user"], 0, "user removed: user", "bob cashier\ncarl manager\n"),
            (["--remove", "carl"], 1, "carl is the last manager", None),
            (["carl", "--role", "cashier"], 1, "carl is the last manager and stays one", None),
            (["--remove", "bob"], 0, "user removed: bob", "carl manager\n"),
            (["--remove", "carl"], 1, "carl is the last manager", None),
            (["--list", "bob"], 2, "excludes", None),
        ]
        workdir = new_workdir(self)
        for args, status, message, listed in steps:
            with self.subTest(args=args):
                before = conf_of(workdir)
                p = passwd(workdir, *args)
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertIn(message, p.stderr)
                if status != 0:
                    self.assertEqual(conf_of(workdir), before, "a refusal changes nothing")
                if listed is not None:
                    shown = passwd(workdir, "--list")
                    self.assertEqual((shown.returncode, shown.stdout), (0, listed), shown.stderr)

    def test_the_first_user_is_the_pair_and_a_manager(self):
        workdir = new_workdir(self, conf=False)
        p = passwd(workdir, "anna", "--role", "cashier")
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertFalse(os.path.exists(os.path.join(workdir, "cafe.conf")))
        self.assertEqual(passwd(workdir, "anna").returncode, 0)
        self.assertEqual(passwd(workdir, "--list").stdout, "anna manager\n")
        self.assertNotIn("user.", conf_of(workdir))

    def test_one_users_password_change_keeps_the_file_as_it_was_written(self):
        workdir = new_workdir(self)
        before = conf_of(workdir).splitlines(keepends=True)
        self.assertEqual(passwd(workdir, "user", answer="new\nnew\n").returncode, 0)
        after = conf_of(workdir).splitlines(keepends=True)
        self.assertEqual(len(after), len(before))
        self.assertEqual([l for l in after if not l.startswith("password_hash = ")],
                         [l for l in before if not l.startswith("password_hash = ")])

    def test_a_user_demoted_from_the_pair_gets_a_line_of_their_own(self):
        workdir = new_workdir(self)
        self.assertEqual(passwd(workdir, "carl", "--role", "manager").returncode, 0)
        self.assertEqual(passwd(workdir, "user", "--role", "cashier").returncode, 0)
        text = conf_of(workdir)
        self.assertNotIn("password_hash", text)
        self.assertIn("user.user = cashier $y$", text)
        self.assertEqual(passwd(workdir, "--list").stdout, "carl manager\nuser cashier\n")

    def test_a_new_users_password_follows_the_rules_of_the_login(self):
        workdir = new_workdir(self)
        before = conf_of(workdir)
        for answer, status in (("one\ntwo\n", 1), ("", 1), ("elevenchars\nelevenchars\n", 2)):
            with self.subTest(answer=answer):
                self.assertEqual(passwd(workdir, "bob", answer=answer).returncode, status)
                self.assertEqual(conf_of(workdir), before)


def run(workdir, command, *args, answer=""):
    return subprocess.run([command, *args], cwd=workdir, input=answer, capture_output=True, text=True, timeout=30)


def bills_of(workdir):
    """The journal's bills as (number, operator, status) rows, in number order."""
    db = sqlite3.connect(os.path.join(workdir, "sales.db"))
    try:
        return db.execute("SELECT number, operator, status FROM bills ORDER BY number").fetchall()
    finally:
        db.close()


def logged(workdir, what):
    """The users of the activity log's entries of this kind, oldest first."""
    rows = csv.DictReader(io.StringIO(run(workdir, CAFE_REPORT, "activity", "--csv").stdout))
    return [r["user"] for r in rows if r["what"] == what]


def line_of(text, start):
    return next((l for l in text.splitlines() if l.startswith(start)), None)


class ShellAsUserTest(CafeTest):
    def workdir(self, users):
        """A cafe with the shipped user ("pass"), then these (name, role, password) users, and Tea T1."""
        workdir = new_workdir(self)
        with open(os.path.join(workdir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 2.5, 50))
        for name, role, password in users:
            self.assertEqual(passwd(workdir, name, "--role", role, answer=password + "\n" + password + "\n").returncode, 0)
        return workdir

    def sell(self, workdir, user, password, lines):
        s = self.start(workdir=workdir)
        s.login(user, password)
        bill(s, lines)
        s.type("x")
        s.wait_for("CAFE MENU")
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        s.close()

    def test_two_users_at_two_counters_and_their_bills_in_x_and_z(self):
        workdir = self.workdir([("bob", "cashier", "bob1")])
        self.sell(workdir, "bob", "bob1", [("T1", 2)])
        self.sell(workdir, "user", "pass", [("T1", 1)])
        journal = run(workdir, CAFE_REPORT, "journal").stdout
        self.assertEqual([l.split()[3] for l in journal.splitlines()[1:]], ["bob", "user"], journal)
        x = run(workdir, CAFE_REPORT, "x").stdout
        self.assertEqual(line_of(x, "bob "), "bob                   1          5.00", x)
        self.assertEqual(line_of(x, "user "), "user                  1          2.50", x)
        # A close needs a user named, their own password and a manager's role.
        for args, answer, status, message in (
                ([], "", 2, "more than one user: say who you are with --user NAME"),
                (["--user", "bob"], "bob1\n", 1, "bob is a cashier: a close needs a manager"),
                (["--user", "user"], "bob1\n", 1, "wrong user name or password"),
                (["--user", "zed"], "bob1\n", 1, "wrong user name or password"),
                (["--user", "user"], "", 1, "no password given")):
            with self.subTest(args=args, answer=answer):
                p = run(workdir, CAFE_REPORT, "close", *args, answer=answer)
                self.assertEqual((p.returncode, p.stdout), (status, ""), p.stderr)
                self.assertIn(message, p.stderr)
        z = run(workdir, CAFE_REPORT, "close", "--user", "user", answer="pass\n")
        self.assertEqual(z.returncode, 0, z.stderr)
        self.assertEqual(line_of(z.stdout, "bob "), "bob                   1          5.00", z.stdout)
        self.assertEqual(run(workdir, CAFE_REPORT, "z").stdout.count("\nuser "), 1, "the reprint keeps the table")
        closes = run(workdir, CAFE_REPORT, "closes").stdout
        self.assertEqual(closes.splitlines()[1].split()[2], "user", closes)

    def test_an_import_needs_a_manager_named_and_records_them(self):
        workdir = self.workdir([("bob", "cashier", "bob1"), ("sita", "manager", "sita1")])
        with open(os.path.join(workdir, "items.csv"), "w") as f:
            f.write("code,name,rate,quantity\nC1,Cake,4,10\n")
        self.assertEqual(run(workdir, CAFE_ITEMS, "import", "items.csv").returncode, 2)
        self.assertEqual(run(workdir, CAFE_ITEMS, "import", "items.csv", "--user", "bob", answer="bob1\n").returncode, 1)
        self.assertEqual(run(workdir, CAFE_ITEMS, "import", "items.csv", "--dry-run").returncode, 0, "a dry run asks nobody")
        # From standard input, the password is its first line and the items the rest.
        p = run(workdir, CAFE_ITEMS, "import", "-", "--user", "sita", answer="sita1\ncode,name,rate,quantity\nC2,Bun,3,5\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        moves = run(workdir, CAFE_REPORT, "moves").stdout
        self.assertEqual([l.split()[1] for l in moves.splitlines()[1:]], ["sita"], moves)

    def test_a_backup_needs_a_user_named_and_a_restore_a_manager_and_the_log_names_them(self):
        workdir = self.workdir([("bob", "cashier", "bob1"), ("sita", "manager", "sita1")])
        self.sell(workdir, "bob", "bob1", [("T1", 1)])
        kept = os.path.join(workdir, "kept")
        # (arguments, password given, exit status)
        for args, answer, status in (([], "", 2), (["--user", "bob"], "wrong\n", 1), (["--user", "nobody"], "x\n", 1)):
            p = run(workdir, CAFE_REPORT, "backup", kept, *args, answer=answer)
            self.assertEqual(p.returncode, status, (args, p.stderr))
            self.assertFalse(os.path.exists(kept), "refused: no backup made")
        self.assertEqual(run(workdir, CAFE_REPORT, "backup", kept, "--user", "bob", answer="bob1\n").returncode, 0)
        self.assertEqual(logged(workdir, "backup"), ["bob"])
        self.sell(workdir, "sita", "sita1", [("T1", 2)])
        # The live journal's bills, which the backup lacks the last of: a restore let through would lose it.
        # (Its bytes may move as SQLite checkpoints its log on a reader's close, so its rows are compared.)
        live = bills_of(workdir)
        self.assertEqual(len(live), 2)
        for args, answer, status in (([], "", 2), (["--user", "bob"], "bob1\n", 1), (["--user", "sita"], "bob1\n", 1)):
            p = run(workdir, CAFE_REPORT, "restore", kept, *args, answer=answer)
            self.assertEqual(p.returncode, status, (args, p.stderr))
            self.assertEqual(bills_of(workdir), live, "refused: nothing put back")
        self.assertIn("a restore needs a manager", run(workdir, CAFE_REPORT, "restore", kept, "--user", "bob",
                                                       answer="bob1\n").stderr)
        p = run(workdir, CAFE_REPORT, "restore", kept, "--user", "sita", answer="sita1\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        # The journal put back is the backup's, which the backup's own entry came after.
        self.assertEqual(logged(workdir, "restore"), ["sita"])

    def test_with_one_user_the_shell_acts_as_them_without_asking(self):
        workdir = self.workdir([])
        self.sell(workdir, "user", "pass", [("T1", 1)])
        z = run(workdir, CAFE_REPORT, "close")
        self.assertEqual(z.returncode, 0, z.stderr)
        self.assertNotIn("USER", z.stdout, "one user: no table of users")
        closes = run(workdir, CAFE_REPORT, "closes").stdout
        self.assertEqual(closes.splitlines()[1].split()[2], "user", "the cafe's user, not the Unix account")
        p = run(workdir, CAFE_REPORT, "close", "--user", "bob")
        self.assertEqual(p.returncode, 1)
        self.assertIn("no user bob", p.stderr)
        kept = os.path.join(workdir, "kept")
        self.assertEqual(run(workdir, CAFE_REPORT, "backup", kept).returncode, 0)
        self.assertEqual(logged(workdir, "backup"), ["user"])
        self.assertEqual(run(workdir, CAFE_REPORT, "restore", kept).returncode, 0)
        self.assertEqual(logged(workdir, "restore"), ["user"])


if __name__ == "__main__":
    unittest.main()
