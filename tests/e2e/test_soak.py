"""A long run through the real binary: many menu visits and bill lines leave
resident memory, the stack and the open files where they were."""
import os
import signal
import pty
import shutil
import tempfile
import threading
import time
import unittest

from harness import CAFE, DEFAULT_CONF, record

DOWN, UP, ENTER = b"\x1b[B", b"\x1b[A", b"\r"
ROUNDS = 10
CYCLES_PER_ROUND = 500      # two menu visits each: the search menu and back
BILL_LINES_PER_ROUND = 100
SYNC_TEXT = b"DISPLAYING ALL ORDERS"
TOTAL_TEXT = b"TOTAL AMOUNT"
MENU_TEXT = b"CAFE MENU"


class Program:
    """cafe on a pseudo-terminal of its own, its output drained as it comes."""

    def __init__(self, workdir):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(workdir)
            os.execv(CAFE, [CAFE])
        self.output = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def send(self, data):
        os.write(self.fd, data)

    def key_to_menu(self, key):
        """A key that ends a screen, and the wait until the main menu is drawn again."""
        with self.lock:
            menus = self.output.count(MENU_TEXT)
        self.send(key)
        self.wait_count(MENU_TEXT, menus + 1)

    def wait_count(self, text, count, timeout=120):
        deadline = time.monotonic() + timeout
        while True:
            with self.lock:
                if self.output.count(text) >= count:
                    return
            if time.monotonic() > deadline:
                raise AssertionError("%r did not show %d times" % (text, count))
            time.sleep(0.02)

    def status(self, field):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise AssertionError(field + " missing")

    def wait(self):
        _, status = os.waitpid(self.pid, 0)
        self.pid = None
        return os.waitstatus_to_exitcode(status)

    def stop(self):
        if self.pid is not None:
            os.kill(self.pid, signal.SIGKILL)
            self.wait()
        os.close(self.fd)

    def open_files(self):
        return sorted(os.listdir("/proc/%d/fd" % self.pid))


class SoakTest(unittest.TestCase):
    def test_memory_stack_and_files_stay_flat(self):
        workdir = tempfile.mkdtemp(prefix="cafe-soak-")
        self.addCleanup(shutil.rmtree, workdir, True)
        shutil.copy(DEFAULT_CONF, os.path.join(workdir, "cafe.conf"))
        with open(os.path.join(workdir, "record.txt"), "wb") as f:
            f.write(record("Tea", "T1", 2.5, 1000000))
        p = Program(workdir)
        self.addCleanup(p.stop)
        p.wait_count(b"ENTER USERNAME:-", 1)
        p.send(b"user\r")
        p.wait_count(b"ENTER PASSWORD:-", 1)
        p.send(b"pass\r")
        p.wait_count(b"Press any key to continue...", 1)
        p.send(b"x")
        p.wait_count(MENU_TEXT, 1)

        readings = []
        for round_number in range(1, ROUNDS + 1):
            p.send((DOWN * 4 + ENTER + UP + ENTER) * CYCLES_PER_ROUND)
            p.send(ENTER + b"T1\r1\r" * BILL_LINES_PER_ROUND + b"end\r")
            # A key for a key wait is sent once the wait shows, so each round's
            # readings come from a screen at rest.
            p.wait_count(TOTAL_TEXT, round_number)
            p.key_to_menu(b"x")
            # The listing, shown once per round, tells that the round has been worked through.
            p.send(DOWN * 3 + ENTER)
            p.wait_count(SYNC_TEXT, round_number)
            readings.append((p.status("VmRSS"), p.status("VmStk"), p.open_files()))
            p.key_to_menu(b"q")  # q leaves the listing at once

        p.send(UP + ENTER)
        self.assertEqual(p.wait(), 0)

        first_rss, first_stack, first_files = readings[0]
        # The journal's connection fills its bounded page cache over the first rounds;
        # a leak goes on growing through the second half.
        settled_rss = readings[len(readings) // 2][0]
        for rss, stack, files in readings[1:]:
            self.assertEqual(stack, first_stack)
            self.assertEqual(files, first_files, "a file was left open between screens")
        for rss, _, _ in readings[len(readings) // 2:]:
            self.assertLessEqual(rss - settled_rss, 256, "resident memory grew (KiB): %s" % readings)
        with open(os.path.join(workdir, "record.txt"), "rb") as f:
            self.assertEqual(f.read(), record("Tea", "T1", 2.5, 1000000 - ROUNDS * BILL_LINES_PER_ROUND))


if __name__ == "__main__":
    unittest.main()
