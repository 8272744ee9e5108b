"""A headless chromium driven through chromedriver's WebDriver protocol, with the
few commands the page tests need."""
import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

CHROMIUM = os.environ.get("CHROMIUM_BIN") or shutil.which("chromium") or "chromium"
CHROMEDRIVER = os.environ.get("CHROMEDRIVER_BIN") or shutil.which("chromedriver") or "chromedriver"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """One chromium, as a fresh profile: no cookie of an earlier test."""

    def __init__(self, width=1280, height=900):
        self.port = free_port()
        self.driver = subprocess.Popen([CHROMEDRIVER, "--port=%d" % self.port], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.profile = tempfile.mkdtemp(prefix="cafe-chromium-")
        deadline = time.monotonic() + 20
        while True:
            try:
                self.call("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline:
                    self.close()
                    raise
                time.sleep(0.05)
        # Root needs --no-sandbox; nothing of the network but loopback is used.
        args = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height)]
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": {
            "binary": CHROMIUM, "args": args}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise AssertionError("webdriver %s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def command(self, method, what, body=None):
        return self.call(method, "/session/%s/%s" % (self.session, what), body)

    def open(self, url):
        self.command("POST", "url", {"url": url})

    def run(self, script, *args):
        """Runs script in the page (the test's own, through the driver; the page's CSP
        forbids any script of the page itself)."""
        return self.command("POST", "execute/sync", {"script": script, "args": list(args)})

    def resize(self, width, height):
        self.command("POST", "window/rect", {"width": width, "height": height})

    def alert_open(self):
        try:
            self.command("GET", "alert/text")
            return True
        except AssertionError:
            return False

    def screenshot(self, path):
        """The whole page, however tall, as a PNG."""
        height = self.run("return document.documentElement.scrollHeight")
        width = self.run("return window.innerWidth")
        rect = self.command("GET", "window/rect")
        self.resize(rect["width"], max(rect["height"], height + 140))
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.command("GET", "screenshot")))
        self.resize(rect["width"], rect["height"])
        return width

    def close(self):
        if getattr(self, "session", None):
            try:
                self.call("DELETE", "/session/" + self.session)
            except Exception:
                pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        shutil.rmtree(self.profile, ignore_errors=True)
