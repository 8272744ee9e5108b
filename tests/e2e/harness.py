"""Drives the real cafe binary in a private tmux server and reads its screen."""
import itertools
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

CAFE = os.environ.get("CAFE_BIN", "cafe")
CAFE_PASSWD = os.environ.get("CAFE_PASSWD_BIN", "cafe-passwd")
CAFE_REPORT = os.environ.get("CAFE_REPORT_BIN", "cafe-report")
CAFE_ITEMS = os.environ.get("CAFE_ITEMS_BIN", "cafe-items")
CAFE_SYNC = os.environ.get("CAFE_SYNC_BIN", "cafe-sync")
DEFAULT_CONF = os.environ.get("CAFE_DEFAULT_CONF", "")
# The companion commands ask a terminal (or read standard input) for what they
# need, a password or the counted cash: no test may wait on whatever it was
# started from, so every program a test runs reads /dev/null unless given more.
_devnull = os.open(os.devnull, os.O_RDONLY)
os.dup2(_devnull, 0)
os.close(_devnull)

# Longer than the gap within which keys after a Y/N answer may belong to it (burst_gap_ms).
BURST_QUIET = 0.5

# Runs argv[1:] in a process group of its own that owns the terminal.
FOREGROUND_JOB = """
import os, signal, sys
os.setpgid(0, 0)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
os.tcsetpgrp(0, os.getpgrp())
for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
    signal.signal(sig, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])
"""


def poll_until(check, what, timeout=10.0):
    """Polls check() until it returns something true, and returns that; what may be a
    function, asked for the failure's message only when it fails."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(what() if callable(what) else what)
        time.sleep(0.02)


def process_state(pid):
    """The kernel's one-letter state of pid (R, S, T ...); None once it has ended."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None
    return None if state in ("Z", "X") else state


BLOCK = "\u2588"


def boxed(text, x=22, left=20, right=58):
    """A row of a box with walls at columns left and right, text at column x; by default
    the add screen's box and its prompts' column."""
    return " " * left + BLOCK + (" " * (x - left - 1) + text).ljust(right - left - 1) + BLOCK


RECORD = struct.Struct("<15s5sfi")


def record(name, code, rate, quantity):
    """One item as the data file holds it: 28 bytes, little-endian, texts NUL-padded.
    Texts are given as str (UTF-8) or as the very bytes to store."""
    def raw(text):
        return text if isinstance(text, bytes) else text.encode()
    return RECORD.pack(raw(name), raw(code), rate, quantity)


def pack(items):
    """The data file holding these (name, code, rate, quantity) items, in order."""
    return b"".join(record(*item) for item in items)


def marked(s):
    """The menu labels shown with the marker, in screen order."""
    return [r[33:].rstrip(" " + BLOCK) for r in s.screen() if r[25:26] == BLOCK and r[30:33] == " - "]


def wait_screen(s, expected, what):
    poll_until(lambda: s.screen() == expected, lambda: "%s; the screen:\n%s" % (what, "\n".join(s.screen())))


def wait_marked(s, label):
    poll_until(lambda: marked(s) == [label], lambda: "%r never marked alone; the screen:\n%s"
               % (label, "\n".join(s.screen())))


def add_tea(s):
    """Adds Tea, code T1, rate 2.5, quantity 10, from the main menu; ends at the next question."""
    s.keys("Down", "Enter")
    s.wait_for("Enter New Record(Y/N)?")
    s.type("y")
    s.wait_for("Enter New Code Of Item:")
    for prompt, text in (("Enter Rate Of The Item:", "T1"), ("Enter Quantity Of The Item:", "2.5"),
                         ("Enter Name Of The Item:", "10"), ("Enter New Record(Y/N)?", "Tea")):
        s.type(text)
        s.keys("Enter")
        s.wait_for(prompt)


def bill(s, lines):
    """From the main menu with "Calculate Bill" marked: bills these (code, quantity)
    lines, ends the bill and waits for its total; what wait_for found."""
    s.keys("Enter")
    s.wait_for("CUSTOMER'S BILL")
    for code, quantity in lines:
        s.type(code)
        s.keys("Enter")
        s.wait_for("Enter Quantity:")
        s.type(str(quantity))
        s.keys("Enter")
        s.wait_gone("Enter Quantity:")
    s.type("end")
    s.keys("Enter")
    return s.wait_for("TOTAL AMOUNT")


SOCKETS = itertools.count()


class Session:
    """One cafe process in a tmux pane; its working directory is a scratch folder."""

    def __init__(self, workdir=None, width=100, height=60, conf=True, job_control=True, env=None):
        self.own_dir = workdir is None
        self.dir = workdir or tempfile.mkdtemp(prefix="cafe-e2e-")
        if conf and not os.path.exists(os.path.join(self.dir, "cafe.conf")):
            shutil.copy(DEFAULT_CONF, os.path.join(self.dir, "cafe.conf"))
        # A number never reused: an id() can come back while the last server still shuts down.
        self.socket = "cafe-e2e-%d-%d" % (os.getpid(), next(SOCKETS))
        # The wrapper records the terminal's settings around the program and its status.
        # With job control the program runs as the terminal's foreground job, as a
        # job-control shell starts it, so that a stop signal really stops it; without,
        # it is in the pane's orphaned group, where a stop signal stops nothing.
        start = 'python3 -c "$1" "$0"' if job_control else '"$0"'
        # env: variables set for the program, or unset where the value is None.
        if env:
            start = "env " + " ".join("-u " + k if v is None else "%s='%s'" % (k, v) for k, v in env.items()) + " " + start
        script = (
            "ulimit -c 0; stty -g > stty.before; " + start + "; echo $? > status; "
            "stty -g > stty.after; exec sleep 600"
        )
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height),
                  "-c", self.dir, "sh", "-c", script, CAFE, FOREGROUND_JOB)
        self.tmux("set-option", "-g", "status", "off")

    def tmux(self, *args, check=True):
        done = subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (args[0], done.stderr.strip()))
        return done.stdout

    def keys(self, *names):
        """Named keys, as tmux knows them: Enter, Up, Down, Escape, C-c ..."""
        self.tmux("send-keys", "-t", "0", *names)

    def type(self, text):
        """Literal text, sent as typed."""
        self.tmux("send-keys", "-t", "0", "-l", "--", text)  # text may begin with "-"

    def answer(self, text):
        """Text typed after a quiet: right after a Y/N answer, the rest of a "yes" or
        "no" and one Enter are taken as part of the answer."""
        time.sleep(BURST_QUIET)
        self.type(text)

    def answer_keys(self, *names):
        """Named keys typed after a quiet, as answer() types text."""
        time.sleep(BURST_QUIET)
        self.keys(*names)

    def wait_prompt(self, text, timeout=10.0):
        """Polls until text ends the screen's last line that is not blank: the prompt
        the program waits at, not an earlier one of the same words."""
        def at_prompt():
            rows = [r.rstrip() for r in self.screen() if r.strip()]
            return rows and rows[-1].endswith(text)
        poll_until(at_prompt, lambda: "%r never waited; the screen:\n%s" % (text, "\n".join(self.screen())), timeout)

    def screen(self):
        return self.tmux("capture-pane", "-t", "0", "-p").split("\n")

    def row(self, y):
        rows = self.screen()
        return rows[y].rstrip() if y < len(rows) else ""

    def wait_for(self, text, timeout=10.0):
        """Polls the screen until text shows; fails the test with the screen otherwise."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if any(text in r for r in rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("%r never appeared; the screen:\n%s" % (text, "\n".join(rows)))
            time.sleep(0.05)

    def wait_gone(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while any(text in r for r in self.screen()):
            if time.monotonic() > deadline:
                raise AssertionError("%r never went away" % text)
            time.sleep(0.05)

    def file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def wait_exit(self, timeout=10.0):
        """The program's exit status, as the shell reports it (128 + n for a signal)."""
        deadline = time.monotonic() + timeout
        while True:
            status = self.file("status")
            after = self.file("stty.after")
            if status and after:
                return int(status.decode().strip())
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; the screen:\n" + "\n".join(self.screen()))
            time.sleep(0.05)

    def stty_unchanged(self):
        return self.file("stty.before") == self.file("stty.after")

    def pid(self):
        """The cafe process's id (the pane's shell runs it as its child)."""
        shell = self.tmux("display-message", "-p", "-t", "0", "#{pane_pid}").strip()
        deadline = time.monotonic() + 5
        while True:
            out = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout.split()
            if out:
                return int(out[0])
            if time.monotonic() > deadline:
                raise AssertionError("no cafe process under the pane")
            time.sleep(0.05)

    def signal(self, sig):
        os.kill(self.pid(), sig)

    def stty_now(self):
        """The pane terminal's settings at this moment, read from outside."""
        tty = self.tmux("display-message", "-p", "-t", "0", "#{pane_tty}").strip()
        return subprocess.run(["stty", "-g", "-F", tty], check=True, capture_output=True).stdout

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))

    def kill_pane(self):
        """Closes the pane, as a user closing the terminal window does."""
        self.tmux("kill-pane", "-t", "0")

    def login(self, user="user", password="pass"):
        self.wait_prompt("ENTER USERNAME:-")
        self.type(user)
        self.keys("Enter")
        self.wait_for("ENTER PASSWORD:-")
        self.type(password)
        self.keys("Enter")
        self.wait_for("Press any key to continue...")
        self.type("x")
        self.wait_for("CAFE MENU")

    def close(self):
        self.tmux("kill-server", check=False)
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)


class ShellSession(Session):
    """A job-control shell in a tmux pane, in a scratch folder holding cafe.conf, for
    starting the program as a user does."""

    def __init__(self, width=100, height=30):
        self.own_dir = True
        self.dir = tempfile.mkdtemp(prefix="cafe-e2e-")
        shutil.copy(DEFAULT_CONF, os.path.join(self.dir, "cafe.conf"))
        self.socket = "cafe-e2e-%d-%d" % (os.getpid(), next(SOCKETS))
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-c", self.dir,
                  "env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i")
        self.tmux("set-option", "-g", "status", "off")
        self.wait_for("$")

    def run(self, command):
        self.type(command)
        self.keys("Enter")


class CafeTest(unittest.TestCase):
    """A test with one session, closed however the test ends."""

    width, height = 100, 60

    def start(self, **kwargs):
        kwargs.setdefault("width", self.width)
        kwargs.setdefault("height", self.height)
        s = Session(**kwargs)
        self.addCleanup(s.close)
        return s
