import os
import signal
import unittest

from harness import CafeTest, poll_until, process_state, wait_marked, wait_screen


class EndingSignalTest(CafeTest):
    def test_signal_from_outside_ends_by_it_and_restores_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT, signal.SIGHUP):
            with self.subTest(sig.name):
                s = self.start()
                s.login()
                s.signal(sig)
                self.assertEqual(s.wait_exit(), 128 + sig)
                self.assertTrue(s.stty_unchanged())
                self.assertNotIn("CAFE MENU", "\n".join(s.screen()), "the alternate screen is left")
                s.close()

    def test_closed_pane_ends_the_program(self):
        for close, at_login in (("kill_pane", False), ("kill_window", False), ("kill_pane", True)):
            with self.subTest(close=close, at_login=at_login):
                s = self.start()
                if at_login:
                    s.wait_for("ENTER USERNAME:-")
                    s.type("us")  # halfway through a line
                else:
                    s.login()
                pid = s.pid()
                if close == "kill_pane":
                    s.kill_pane()
                else:
                    s.tmux("kill-window", "-t", "0")
                poll_until(lambda: process_state(pid) is None, "still running after the pane closed", 5)
                s.close()


class KeysAreNotSignalsTest(CafeTest):
    def test_control_keys_typed_do_not_end_or_stop_it(self):
        s = self.start()
        s.login()
        pid = s.pid()
        s.keys("C-c", "C-z", "C-\\", "Down")
        wait_marked(s, "Add Orders")
        self.assertIn(process_state(pid), ("S", "R"), "neither ended nor stopped")
        s.keys("Up", "Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())


class StopContinueTest(CafeTest):
    def test_stop_restores_the_terminal_and_continue_redraws_it(self):
        s = self.start()
        s.login()
        s.keys("Down")
        wait_marked(s, "Add Orders")
        before = s.screen()
        pid = s.pid()
        for _ in range(2):  # a second stop works as the first
            os.kill(pid, signal.SIGTSTP)
            poll_until(lambda: process_state(pid) == "T", "not stopped")
            self.assertEqual(s.stty_now(), s.file("stty.before"), "stopped in raw mode")
            s.wait_gone("CAFE MENU")  # back on the normal screen while stopped
            os.kill(pid, signal.SIGCONT)
            wait_screen(s, before, "the menu did not come back whole")
            self.assertNotEqual(s.stty_now(), s.file("stty.before"), "raw mode again")
        s.keys("Down")
        wait_marked(s, "Edit Orders")
        s.keys("Up", "Up", "Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())


    def test_a_stop_that_cannot_stop_leaves_it_working(self):
        s = self.start(job_control=False)
        s.login()
        pid = s.pid()
        raw = s.stty_now()
        os.kill(pid, signal.SIGTSTP)
        s.keys("Down")
        wait_marked(s, "Add Orders")
        self.assertEqual(process_state(pid), "S")
        self.assertEqual(s.stty_now(), raw, "raw mode again at once")
        s.keys("Up", "Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())


class ResizeTest(CafeTest):
    def screen_of_fresh_run(self, width, height):
        """What a program started at this size shows with "Add Orders" marked."""
        s = self.start(width=width, height=height)
        s.login()
        s.keys("Down")
        wait_marked(s, "Add Orders")
        return s.screen()

    def test_resize_redraws_the_whole_screen(self):
        small = self.screen_of_fresh_run(80, 24)
        s = self.start()
        s.login()
        s.keys("Down")
        wait_marked(s, "Add Orders")
        large = s.screen()
        s.resize(80, 24)
        wait_screen(s, small, "not redrawn for 80x24")
        s.resize(100, 60)
        wait_screen(s, large, "not redrawn for 100x60")
        s.keys("Down")
        wait_marked(s, "Edit Orders")
        s.keys("Up", "Up", "Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())


if __name__ == "__main__":
    unittest.main()
