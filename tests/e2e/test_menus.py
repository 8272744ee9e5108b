import unittest

from harness import CafeTest, marked, wait_marked

MAIN = ["Calculate Bill", "Add Orders", "Edit Orders", "Display Orders", "Search", "Delete Orders", "Exit"]
SEARCH = ["By Code", "By Rate", "By Quantity", "Back to main menu"]


class MenuTest(CafeTest):
    def walk(self, s, labels):
        """Down through every entry and round, then Up back round the other way."""
        for label in labels[1:] + labels[:1]:
            s.keys("Down")
            wait_marked(s, label)
        for label in reversed(labels):
            s.keys("Up")
            wait_marked(s, label)
        s.type("P")  # H and P move as the arrows do
        wait_marked(s, labels[1])
        s.type("H")
        wait_marked(s, labels[0])

    def test_moves_wrap_round_both_menus(self):
        s = self.start()
        s.login()
        wait_marked(s, "Calculate Bill")
        self.walk(s, MAIN)
        s.keys("Up", "Up", "Up")
        wait_marked(s, "Search")
        s.keys("Enter")
        s.wait_for("SEARCH MENU")
        wait_marked(s, "By Code")
        self.walk(s, SEARCH)
        s.keys("Up", "Enter")
        s.wait_for("CAFE MENU")
        wait_marked(s, "Calculate Bill")

    def test_other_keys_only_redraw(self):
        s = self.start()
        s.login()
        s.keys("Down")
        wait_marked(s, "Add Orders")
        before = s.screen()
        s.type("xq 7")
        s.keys("Escape", "Left", "F5", "Home")
        s.keys("Down")
        wait_marked(s, "Edit Orders")
        s.keys("Up")
        wait_marked(s, "Add Orders")
        self.assertEqual(s.screen(), before)

    def test_exit_leaves_status_zero_and_terminal_sane(self):
        s = self.start()
        s.login()
        s.keys("Up")
        wait_marked(s, "Exit")
        s.keys("Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())
        self.assertNotIn("CAFE MENU", "\n".join(s.screen()), "the alternate screen is left")


class SmallTerminalTest(CafeTest):
    """80x24: the layout is taller than the terminal; the view holds the whole frame."""

    width, height = 80, 24

    def test_marked_entry_stays_in_view(self):
        s = self.start()
        s.login()
        wait_marked(s, "Calculate Bill")
        for label in MAIN[1:] + MAIN[:1]:
            s.keys("Down")
            wait_marked(s, label)
        s.keys("Up")
        wait_marked(s, "Exit")
        rows = s.screen()
        exit_row = next(y for y, r in enumerate(rows) if " - Exit" in r)
        self.assertEqual(exit_row, 20, "the whole frame, rows 9 to 32, stays in view")
        self.assertIn("Delete Orders", rows[19])
        self.assertIn("CAFE MENU", rows[9])
        s.keys("Up", "Up")
        wait_marked(s, "Search")
        s.keys("Enter")
        s.wait_for("SEARCH MENU")
        wait_marked(s, "By Code")
        s.keys("Up")
        wait_marked(s, "Back to main menu")
        s.keys("Enter")
        s.wait_for("CAFE MENU")
        wait_marked(s, "Calculate Bill")
        s.keys("Up", "Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())


if __name__ == "__main__":
    unittest.main()
