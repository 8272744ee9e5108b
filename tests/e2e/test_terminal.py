"""What start-up asks of the terminal, a start in the background, and a terminal the
program does not control."""
import os
import re
import signal

from harness import CAFE, CafeTest, ShellSession, poll_until, process_state


class TerminalCheckTest(CafeTest):
    def test_a_terminal_that_cannot_place_the_cursor_is_refused_before_anything_is_drawn(self):
        for env in ({"TERM": "dumb"}, {"TERM": None}, {"TERM": ""}):
            with self.subTest(env=env):
                s = self.start(env=env)
                self.assertEqual(s.wait_exit(), 2)
                shown = "\n".join(s.screen())
                self.assertIn("cafe: TERM", shown)
                self.assertIn("cannot place the cursor" if env["TERM"] else "is not set", shown)
                self.assertNotIn("LOGIN FORM", shown)
                self.assertTrue(s.stty_unchanged())
                s.close()

    def test_a_locale_that_is_not_utf8_draws_plain_ascii(self):
        s = self.start(env={"LANG": "C", "LC_ALL": "C"})
        s.wait_for("LOGIN FORM")
        self.assertEqual(s.row(1), "  " + "#" * 17 + "  LOGIN FORM  " + "#" * 17)
        s.type("us\u00e9r")
        s.wait_for("ENTER USERNAME:-us?r")
        s.keys("Enter")
        s.wait_for("ENTER PASSWORD:-")
        s.type("pass")
        s.keys("Enter")
        s.wait_for("SORRY")
        s.type("x")
        s.wait_for("ENTER USERNAME:-", timeout=5)
        s.login()
        self.assertEqual(s.screen()[10][20:30], "#" * 10)


class BackgroundStartTest(CafeTest):
    def test_started_in_the_background_it_waits_and_draws_once_brought_back(self):
        sh = ShellSession()
        self.addCleanup(sh.close)
        sh.run("stty -g > stty.before; %s & sleep 0.5; stty -g > stty.waiting; jobs > jobs.txt" % CAFE)
        poll_until(lambda: sh.file("jobs.txt"), "the shell never listed its jobs")
        self.assertIn(b"Stopped", sh.file("jobs.txt"))
        self.assertEqual(sh.file("stty.before"), sh.file("stty.waiting"), "the shell's terminal is left alone")
        self.assertNotIn("LOGIN FORM", "\n".join(sh.screen()))
        # Brought to the foreground it draws at once, without a key.
        sh.run("fg")
        sh.wait_for("ENTER USERNAME:-")
        sh.login()
        # Stopped, continued in the background: it stops again and leaves the shell be.
        pid = sh.pid()
        os.kill(pid, signal.SIGTSTP)
        sh.wait_for("Stopped")
        sh.run("bg; sleep 0.5; stty -g > stty.bg; jobs > jobs2.txt")
        poll_until(lambda: sh.file("jobs2.txt"), "the shell never listed its jobs")
        self.assertIn(b"Stopped", sh.file("jobs2.txt"))
        self.assertEqual(sh.file("stty.before"), sh.file("stty.bg"))
        self.assertEqual(process_state(pid), "T")
        sh.run("fg")
        sh.wait_for("CAFE MENU")
        sh.keys("Up", "Enter")
        poll_until(lambda: process_state(pid) is None, "Exit did not end it")


class ControllingTerminalTest(CafeTest):
    def test_a_terminal_it_does_not_control_is_refused_untouched(self):
        sh = ShellSession()
        self.addCleanup(sh.close)
        # A new session has no controlling terminal, as under su -c: no hangup would ever reach it.
        sh.run("stty -g > stty.before; setsid -w %s; echo $? > status; stty -g > stty.after" % CAFE)
        poll_until(lambda: sh.file("stty.after"), "setsid's cafe did not end")
        self.assertEqual(sh.file("status"), b"2\n")
        shown = "\n".join(sh.screen())
        self.assertIn("cafe: standard input is a terminal, but not this process's controlling terminal", shown)
        self.assertNotIn("LOGIN FORM", shown)
        self.assertEqual(sh.file("stty.before"), sh.file("stty.after"))

    def test_waiting_for_the_foreground_it_ends_with_its_terminal(self):
        sh = ShellSession()
        self.addCleanup(sh.close)
        # Its parent gone before it starts, the background job is orphaned: no stop stops it,
        # no shell brings it back and no hangup signal reaches it.
        sh.run("bash -c 'set -m; (sleep 0.3; exec %s) & echo job=$!'" % CAFE)
        found = poll_until(lambda: [m for r in sh.screen() for m in [re.fullmatch(r"job=(\d+)", r.strip())] if m],
                           "the job's id never showed")
        pid = int(found[0].group(1))
        poll_until(lambda: os.path.basename(os.readlink("/proc/%d/exe" % pid)) == os.path.basename(CAFE),
                   "the job never started cafe")
        self.assertIn(process_state(pid), ("S", "R"), "it waits")
        self.assertNotIn("LOGIN FORM", "\n".join(sh.screen()))
        sh.close()
        poll_until(lambda: process_state(pid) is None, "cafe outlived its terminal")
