import os
import pty
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import BLOCK, CAFE, CAFE_ITEMS, CAFE_PASSWD, CAFE_REPORT, DEFAULT_CONF, CafeTest, poll_until

REFUSED = "SORRY !!!!  LOGIN IS UNSUCESSFUL"
GIVEN_UP = "Sorry you have entered the wrong username and password for four times!!!"
# The whole cafe.conf cafe-passwd writes where there was none: its comment, the user and a crypt hash.
NEW_ANNA_CONF = re.compile(r"# Login for the cafe counter program; change it with cafe-passwd\.\n"
                           r"user = anna\npassword_hash = \$[$./0-9A-Za-z]+\n")


def count(s, text):
    return sum(text in r for r in s.screen())


def fail_login(s, user="user", password="nope"):
    """One refused attempt, typed once its form shows; leaves the refusal on screen."""
    s.wait_prompt("ENTER USERNAME:-")
    forms = count(s, "ENTER USERNAME:-")
    refusals = count(s, REFUSED)
    s.type(user)
    s.keys("Enter")
    s.type(password)
    s.keys("Enter")
    poll_until(lambda: count(s, REFUSED) > refusals, "no refusal")
    return forms


class LoginTest(CafeTest):
    def test_success_shows_the_main_menu_in_its_frame(self):
        s = self.start()
        s.login()
        self.assertEqual(s.row(10), "                    " + BLOCK * 10 + " WELCOME TO ZEM " + BLOCK * 10)
        self.assertEqual(s.row(11), "                              CAFETERIA ORDER SYSTEM")
        self.assertEqual(s.row(17), " " * 25 + BLOCK * 26)
        self.assertEqual(s.row(18), " " * 25 + BLOCK + " " * 7 + "CAFE MENU" + " " * 8 + BLOCK)
        self.assertEqual(s.row(22), " " * 25 + BLOCK + " " * 24 + BLOCK)
        for y, label in ((23, " - Calculate Bill "), (24, "   Add Orders      "), (29, "   Exit           ")):
            self.assertEqual(s.row(y), " " * 25 + BLOCK + " " * 4 + label.ljust(20) + BLOCK)
        self.assertEqual(s.row(32), " " * 25 + BLOCK * 26)
        self.assertNotIn("LOGIN FORM", "\n".join(s.screen()))

    def test_three_wrong_logins_end_with_status_one(self):
        s = self.start()
        for attempt, (user, password) in enumerate([("user", "nope"), ("nobody", "pass"), ("USER", "PASS")]):
            poll_until(lambda: count(s, "LOGIN FORM") == attempt + 1,
                       lambda: "form %d not below the last; the screen:\n%s" % (attempt, "\n".join(s.screen())))
            fail_login(s, user, password)
            s.type("x")
        s.wait_for(GIVEN_UP)
        self.assertEqual(count(s, REFUSED), 3)
        self.assertEqual(count(s, "LOGIN FORM"), 3)
        self.assertIsNone(s.file("status"), "the message waits for a key")
        s.type("x")
        self.assertEqual(s.wait_exit(), 1)
        self.assertTrue(s.stty_unchanged())

    def test_success_on_the_third_attempt(self):
        s = self.start()
        for _ in range(2):
            fail_login(s)
            s.type("x")
        s.login()
        self.assertNotIn(GIVEN_UP, "\n".join(s.screen()))
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)


class CannotStartTest(unittest.TestCase):
    """Run without tmux: these end before the terminal is touched."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_on_terminal(self):
        """The program on a fresh pseudo-terminal; its status and standard error."""
        master, slave = pty.openpty()
        try:
            p = subprocess.run([CAFE], cwd=self.dir, stdin=slave, stdout=slave,
                               stderr=subprocess.PIPE, text=True, timeout=10)
        finally:
            os.close(slave)
            os.close(master)
        return p.returncode, p.stderr

    def test_bad_settings_end_at_once_with_status_two(self):
        cases = {
            "missing": None,
            "clear-text password": "user = user\npassword_hash = pass\n",
            "no hash": "user = user\n",
            "legacy salt": "user = user\npassword_hash = abJnggxhB/yWI\n",
            "tax invoice without a PAN": open(DEFAULT_CONF).read() + "tax_invoice = nepal\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                path = os.path.join(self.dir, "cafe.conf")
                if text is None:
                    if os.path.exists(path):
                        os.remove(path)
                else:
                    with open(path, "w") as f:
                        f.write(text)
                status, err = self.run_on_terminal()
                self.assertEqual(status, 2)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("cafe: ") and len(err) > 10, err)
                # Only a directory without cafe.conf is told how to make one.
                self.assertEqual("run cafe-passwd here" in err, text is None, err)
                if "tax_invoice" in (text or ""):
                    self.assertIn("seller_pan is not set", err)

    def test_a_journal_cut_to_half_stops_the_program_and_every_command_with_status_two(self):
        shutil.copy(DEFAULT_CONF, self.dir)
        items = os.path.join(self.dir, "items.csv")
        with open(items, "w") as f:
            f.write("code,name,rate,quantity\n" + "".join(f"C{i},Item {i},2.5,100\n" for i in range(1, 1000)))
        done = subprocess.run([CAFE_ITEMS, "import", "items.csv"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        journal = os.path.join(self.dir, "sales.db")
        os.truncate(journal, os.path.getsize(journal) // 2)
        status, err = self.run_on_terminal()
        self.assertEqual(status, 2, "stopped before the login")
        self.assertTrue(err.startswith("cafe: sales.db: damaged: "), err)
        self.assertIn("cafe-report restore DIR", err)
        for command in ([CAFE_ITEMS, "import", "items.csv"], [CAFE_ITEMS, "import", "--dry-run", "items.csv"],
                        [CAFE_REPORT, "journal"], [CAFE_REPORT, "x"], [CAFE_REPORT, "moves"],
                        [CAFE_REPORT, "receipt", "1"], [CAFE_REPORT, "close"]):
            with self.subTest(command=command[1:]):
                done = subprocess.run(command, cwd=self.dir, capture_output=True, text=True)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("sales.db: ", done.stderr)

    def test_input_not_a_terminal_ends_promptly(self):
        shutil.copy(DEFAULT_CONF, self.dir)
        p = subprocess.run([CAFE], cwd=self.dir, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=10)
        self.assertNotEqual(p.returncode, 0)
        self.assertTrue(p.stderr.startswith(b"cafe: "), p.stderr)


class PasswdTest(CafeTest):
    def test_new_login_works_in_the_program(self):
        workdir = tempfile.mkdtemp(prefix="cafe-e2e-")
        self.addCleanup(shutil.rmtree, workdir, True)
        p = subprocess.run([CAFE_PASSWD, "anna"], cwd=workdir, input="s3cret pw\ns3cret pw\n",
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(p.returncode, 0, p.stderr)
        conf = os.path.join(workdir, "cafe.conf")
        self.assertEqual(stat.S_IMODE(os.stat(conf).st_mode), 0o600)
        with open(conf) as f:
            text = f.read()
        self.assertTrue(NEW_ANNA_CONF.fullmatch(text), text)
        self.assertNotIn("s3cret", text)
        self.assertEqual(sorted(os.listdir(workdir)), ["cafe.conf"])

        s = self.start(workdir=workdir)
        fail_login(s, "user", "pass")
        s.type("x")
        s.login("anna", "s3cret pw")
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)

    def test_planted_temporary_names_are_neither_followed_nor_waited_on(self):
        for plant in ("link", "fifo"):
            with self.subTest(plant=plant):
                workdir = tempfile.mkdtemp(prefix="cafe-e2e-")
                self.addCleanup(shutil.rmtree, workdir, True)
                target = os.path.join(workdir, "target")
                with open(target, "w") as f:
                    f.write("untouched\n")
                planted = os.path.join(workdir, "cafe.conf.new")
                if plant == "link":
                    os.symlink(target, planted)
                else:
                    os.mkfifo(planted)
                p = subprocess.run([CAFE_PASSWD, "anna"], cwd=workdir, input="pw\npw\n",
                                   capture_output=True, text=True, timeout=30)
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(target) as f:
                    self.assertEqual(f.read(), "untouched\n")
                with open(os.path.join(workdir, "cafe.conf")) as f:
                    text = f.read()
                self.assertTrue(NEW_ANNA_CONF.fullmatch(text), text)

    def test_differing_passwords_change_nothing(self):
        workdir = tempfile.mkdtemp(prefix="cafe-e2e-")
        self.addCleanup(shutil.rmtree, workdir, True)
        shutil.copy(DEFAULT_CONF, workdir)
        with open(os.path.join(workdir, "cafe.conf"), "rb") as f:
            before = f.read()
        p = subprocess.run([CAFE_PASSWD, "anna"], cwd=workdir, input="one\ntwo\n",
                           capture_output=True, text=True, timeout=30)
        self.assertNotEqual(p.returncode, 0)
        with open(os.path.join(workdir, "cafe.conf"), "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
