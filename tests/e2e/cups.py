"""A private CUPS for the tests: its own configuration, spool, logs and a Unix
socket in a scratch folder, nothing listening on the network, and a printer on
127.0.0.1 that keeps what each job sends it."""
import grp
import os
import pwd
import queue
import shutil
import socket
import subprocess
import tempfile
import threading

from harness import poll_until

CUPSD = shutil.which("cupsd") or "/usr/sbin/cupsd"


def available():
    """Whether cupsd and the client commands are installed."""
    return os.access(CUPSD, os.X_OK) and shutil.which("lp") and shutil.which("lpadmin")


class Printer:
    """A socket printer on 127.0.0.1: each connection's bytes, once it closes."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.jobs = queue.Queue()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                data = bytearray()
                while chunk := conn.recv(65536):
                    data += chunk
            self.jobs.put(bytes(data))

    def job(self, timeout=30):
        return self.jobs.get(timeout=timeout)

    def close(self):
        self.server.close()


class Cups:
    """cupsd in the foreground on a socket in a scratch folder. Run as root, it
    runs as nobody, as it needs no privilege for a raw queue."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="cafe-cups-")
        self.socket = os.path.join(self.dir, "cups.sock")
        for sub in ("etc", "spool", "spool/tmp", "cache", "state", "log"):
            os.makedirs(os.path.join(self.dir, sub))
        if os.geteuid() == 0:
            user, group = "nobody", grp.getgrgid(pwd.getpwnam("nobody").pw_gid).gr_name
            prefix = ["setpriv", "--reuid=" + user, "--regid=" + group, "--clear-groups"]
        else:
            user, group, prefix = pwd.getpwuid(os.geteuid()).pw_name, grp.getgrgid(os.getegid()).gr_name, []
        d = self.dir
        with open(os.path.join(d, "etc", "cups-files.conf"), "w") as f:
            f.write("ServerRoot %s/etc\nRequestRoot %s/spool\nTempDir %s/spool/tmp\nCacheDir %s/cache\n"
                    "StateDir %s/state\nAccessLog %s/log/access_log\nErrorLog %s/log/error_log\n"
                    "PageLog %s/log/page_log\nPrintcap %s/state/printcap\nUser %s\nGroup %s\nSystemGroup %s\n"
                    "FileDevice No\nSandboxing Relaxed\n" % (d, d, d, d, d, d, d, d, d, user, group, group))
        # Only this folder's socket is listened on, so the open policy reaches nobody else.
        with open(os.path.join(d, "etc", "cupsd.conf"), "w") as f:
            f.write("Listen %s\nBrowsing No\nWebInterface No\nLogLevel info\nDefaultAuthType None\n"
                    "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n</Policy>\n"
                    % self.socket)
        os.chmod(d, 0o755)
        if os.geteuid() == 0:
            for root, dirs, files in os.walk(d):
                for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                    shutil.chown(name, user, group)
        self.process = subprocess.Popen(
            prefix + [CUPSD, "-f", "-c", os.path.join(d, "etc", "cupsd.conf"), "-s",
                      os.path.join(d, "etc", "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        poll_until(lambda: self.running(), lambda: "cupsd did not start:\n" + self.log())

    def running(self):
        if self.process.poll() is not None:
            raise AssertionError("cupsd ended with status %d:\n%s%s"
                                 % (self.process.returncode, self.process.stderr.read().decode(), self.log()))
        done = subprocess.run(["lpstat", "-h", self.socket, "-r"], capture_output=True, text=True)
        return done.returncode == 0 and "is running" in done.stdout

    def log(self):
        try:
            with open(os.path.join(self.dir, "log", "error_log")) as f:
                return f.read()
        except OSError:
            return ""

    def add_raw_queue(self, name, port):
        done = subprocess.run(["lpadmin", "-h", self.socket, "-p", name, "-v", "socket://127.0.0.1:%d" % port, "-E"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("lpadmin: %s\n%s" % (done.stderr, self.log()))

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
