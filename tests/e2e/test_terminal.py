"""What start-up asks of the terminal, a start in the background, and a terminal the
program does not control."""
import os
import re
import signal

from harness import CAFE, CafeTest, ShellSession, marked, poll_until, process_state, wait_marked, wait_screen

TOO_SMALL = "Make the window at least 80 columns by 24 rows"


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


class WindowSizeTest(CafeTest):
    def wait_too_small(self, s, height):
        wait_screen(s, [TOO_SMALL] + [""] * height, "the request for a larger window is not shown alone")

    def test_a_window_too_small_asks_for_more_and_the_menu_comes_back_as_it_was(self):
        s = self.start()
        s.login()
        s.keys("Down")
        wait_marked(s, "Add Orders")
        before = s.screen()
        for width, height in ((70, 20), (79, 60), (100, 23)):
            with self.subTest(size=(width, height)):
                s.resize(width, height)
                self.wait_too_small(s, height)
                # Unseen, the arrow does not move the marker.
                s.keys("Down")
                s.resize(100, 60)
                wait_screen(s, before, "not drawn again as it was")
        s.keys("Up", "Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())

    def test_a_prompt_keeps_its_typed_text_through_a_window_too_small(self):
        s = self.start()
        s.login()
        s.keys("Down", "Enter")
        s.wait_for("Enter New Record(Y/N)?")
        s.type("y")
        s.wait_for("Enter New Code Of Item:")
        s.answer("T9")
        s.wait_for("Enter New Code Of Item:T9")
        s.resize(70, 20)
        self.wait_too_small(s, 20)
        s.type("zz")
        s.resize(80, 24)
        s.wait_for("Enter New Code Of Item:T9")
        self.assertNotIn("zz", "\n".join(s.screen()))
        s.keys("Enter")
        s.wait_for("Enter Rate Of The Item:")


class ColourTest(CafeTest):
    def test_no_colour_with_or_without_no_color(self):
        for env in ({"NO_COLOR": "1"}, {"NO_COLOR": None}):
            with self.subTest(env=env):
                s = self.start(env=env)
                s.login()
                s.keys("Down")
                wait_marked(s, "Add Orders")
                styled = s.tmux("capture-pane", "-t", "0", "-p", "-e")
                self.assertNotIn("\x1b[", styled, "every cell in the terminal's own colours")
                self.assertEqual(marked(s), ["Add Orders"], "the marker is its text")
                s.close()
