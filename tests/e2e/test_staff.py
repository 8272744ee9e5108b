"""The cafe's users: cafe-passwd adding, changing, removing and listing them,
and the commands from the shell acting as one of them."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import CAFE_PASSWD, DEFAULT_CONF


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


if __name__ == "__main__":
    unittest.main()
