import signal
import unittest

from harness import CafeTest


class MenuTest(CafeTest):
    def test_exit_leaves_status_zero_and_terminal_sane(self):
        s = self.start()
        s.login()
        self.assertEqual(s.row(23), "                         █     - Calculate Bill   █")
        s.keys("Up")
        s.wait_for(" - Exit")
        s.keys("Enter")
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.stty_unchanged())


if __name__ == "__main__":
    unittest.main()
