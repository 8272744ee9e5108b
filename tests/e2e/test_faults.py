"""Terminal faults in the middle of a bill or a listing: the data file stays whole,
the terminal's settings come back, and the screen is whole after a stop or a resize."""
import os
import signal
import unittest

from harness import CafeTest, add_tea, pack, poll_until, process_state, wait_screen

ITEMS = [("Tea", "T1", 2.5, 10), ("Milk", "M1", 10.0, 3), ("Cake", "C1", 4.0, 0)]
MILK_BILLED = [ITEMS[0], ("Milk", "M1", 10.0, 1), ITEMS[2]]  # two Milk billed
MANY = [("Item%02d" % i, "C%02d" % i, i + 0.25, i) for i in range(1, 26)]
MORE = "Press Any Key To See More..........."



def bill_line(serial, name, ordered, rate):
    return " " * 11 + "%4d%9s%13d%15.2f%13.2f" % (serial, name, ordered, rate, rate * ordered)


def listing_line(serial, item):
    return " " * 16 + "%4d%9s%12s%14.2f%11d" % ((serial,) + item)


def code_prompt(typed):
    return " " * 25 + "Enter Item Code:" + typed


def wait_row(s, y, text):
    poll_until(lambda: s.row(y) == text, lambda: "row %d is not %r; the screen:\n%s" % (y, text, "\n".join(s.screen())))


def cursor(s):
    return tuple(int(v) for v in s.tmux("display-message", "-p", "-t", "0", "#{cursor_x} #{cursor_y}").split())


def bill_entry(s, code, ordered):
    s.wait_for("Enter Item Code:")
    s.type(code)
    s.keys("Enter")
    s.wait_for("Enter Quantity:")
    s.type(str(ordered))
    s.keys("Enter")


class FaultTest(CafeTest):
    def start_with(self, items, **kwargs):
        s = self.start(**kwargs)
        with open(os.path.join(s.dir, "record.txt"), "wb") as f:
            f.write(pack(items))
        s.login()
        return s

    def assert_file(self, s, items):
        self.assertEqual(s.file("record.txt"), pack(items))

    def mid_bill(self):
        """A bill with one Milk line printed and "M" typed at the next code prompt."""
        s = self.start_with(ITEMS)
        s.keys("Enter")
        bill_entry(s, "M1", 2)
        wait_row(s, 29, bill_line(1, "Milk", 2, 10.0))
        s.type("M")
        wait_row(s, 18, code_prompt("M"))
        return s

    def first_page(self, **kwargs):
        s = self.start_with(MANY, **kwargs)
        s.keys("Down", "Down", "Down", "Enter")
        s.wait_for(MORE)
        return s

    def assert_second_page_then_exit(self, s):
        s.type("x")
        wait_row(s, 31, listing_line(25, MANY[24]))
        for serial in range(20, 26):
            self.assertEqual(s.row(6 + serial), listing_line(serial, MANY[serial - 1]))
        self.assertEqual(s.row(32), "")
        s.type("x")
        s.answer("x")
        s.wait_for("CAFE MENU")
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())
        self.assert_file(s, MANY)

    def test_closed_pane_mid_bill_keeps_the_billed_stock(self):
        s = self.mid_bill()
        pid = s.pid()
        self.addCleanup(lambda: process_state(pid) and os.kill(pid, signal.SIGKILL))  # one that hangs on
        s.kill_pane()
        poll_until(lambda: process_state(pid) is None, "still running after the pane closed", 5)
        self.assert_file(s, MILK_BILLED)

    def test_ending_signal_mid_bill_keeps_the_billed_stock(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                s = self.mid_bill()
                s.signal(sig)
                self.assertEqual(s.wait_exit(), 128 + sig)
                self.assertTrue(s.stty_unchanged())
                self.assert_file(s, MILK_BILLED)
                s.close()

    def test_stop_and_continue_mid_listing_brings_the_page_back(self):
        s = self.first_page()
        self.assertEqual(s.row(44), listing_line(19, MANY[18]))
        before = s.screen()
        pid = s.pid()
        os.kill(pid, signal.SIGTSTP)
        poll_until(lambda: process_state(pid) == "T", "not stopped")
        self.assertEqual(s.stty_now(), s.file("stty.before"), "stopped in raw mode")
        s.wait_gone(MORE)
        os.kill(pid, signal.SIGCONT)
        wait_screen(s, before, "the page did not come back whole")
        self.assert_second_page_then_exit(s)

    def test_resize_mid_listing_redraws_the_page_at_each_size(self):
        small = self.first_page(width=80, height=24)
        small_rows = small.screen()
        small.close()
        # At 24 rows the view ends on the prompt and starts three rows above the first line.
        self.assertEqual(small_rows[2], listing_line(1, MANY[0]))
        self.assertEqual(small_rows[20], listing_line(19, MANY[18]))
        self.assertEqual(small_rows[23], " " * 27 + MORE)
        s = self.first_page()
        large_rows = s.screen()
        s.resize(80, 24)
        wait_screen(s, small_rows, "not redrawn for 80x24")
        s.resize(100, 60)
        wait_screen(s, large_rows, "not redrawn for 100x60")
        self.assert_second_page_then_exit(s)

    def test_whole_session_at_80x24(self):
        s = self.start(width=80, height=24)
        s.login()
        add_tea(s)
        s.type("n")
        s.wait_for("CAFE MENU")
        s.answer_keys("Enter")  # not the Enter of the "n"
        # Each new line stays on the lowest row, in sight while the next code is typed, and
        # the prompt (row 18, lines from row 29) moves up as the view follows. Each entry's
        # code finishes the half code left at the prompt before it.
        for serial, ordered, code, typed in ((1, 3, "T1", "T"), (2, 4, "1", "en")):
            bill_entry(s, code, ordered)
            wait_row(s, 23, bill_line(serial, "Tea", ordered, 2.5))
            s.type(typed)
            prompt_y = 18 - (29 + 2 * (serial - 1) - 23)
            wait_row(s, prompt_y, code_prompt(typed))
            self.assertEqual(cursor(s), (41 + len(typed), prompt_y))
            if serial == 2:
                self.assertEqual(s.row(21), bill_line(1, "Tea", 3, 2.5))
        s.type("d")
        s.keys("Enter")
        wait_row(s, 23, " " * 30 + "TOTAL AMOUNT = NRs.  17.50")
        s.type("x")
        s.wait_for("CAFE MENU")
        s.keys("Down", "Down", "Down", "Enter")
        wait_row(s, 23, listing_line(1, ("Tea", "T1", 2.5, 3)))
        s.type("x")
        s.answer("x")
        s.wait_for("CAFE MENU")
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())
        self.assertEqual(s.file("record.txt"), pack([("Tea", "T1", 2.5, 3)]))


if __name__ == "__main__":
    unittest.main()
