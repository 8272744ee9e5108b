"""A stand-in for the tax department's API on a free loopback port: it keeps
each bill and return posted, answers 101 to a bill it keeps already, and
answers by a script of its own otherwise: a code, a hang, a dropped
connection, a slow reply, an HTML page, a 10 MB body."""
import http.server
import json
import socket
import threading
import time


class Server:
    def __init__(self, delay=0.0):
        self.script = []        # actions for the next posts, first first; empty: the real answer
        self.delay = delay      # seconds before each answer
        self.kept = {}          # invoice or credit note number -> times accepted
        self.posts = []         # every body received, parsed
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length))
                with server.lock:
                    server.posts.append((self.path, body))
                    action = server.script.pop(0) if server.script else "real"
                if server.delay:
                    time.sleep(server.delay)
                if action == "hang":
                    server.stopping.wait(60)
                    return
                if action == "drop":
                    self.connection.shutdown(socket.SHUT_RDWR)
                    self.close_connection = True
                    return
                if action == "slow":
                    self.send_answer(200, b"200", slowly=True)
                    return
                if action == "html":
                    self.send_answer(502, b"<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>")
                    return
                if action == "big":
                    self.send_answer(200, b"x" * (10 * 1024 * 1024))
                    return
                if action != "real":
                    status, text = action
                    self.send_answer(status, text.encode())
                    return
                number = body.get("credit_note_number") or body.get("invoice_number")
                with server.lock:
                    repeat = number in server.kept
                    if not repeat:
                        server.kept[number] = 1
                self.send_answer(200, b"101" if repeat and "invoice_number" in body else b"200")

            def send_answer(self, status, text, slowly=False):
                self.send_response(status)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(text)))
                self.end_headers()
                if slowly:
                    for b in text:
                        time.sleep(1)
                        self.wfile.write(bytes([b]))
                        self.wfile.flush()
                else:
                    try:
                        self.wfile.write(text)
                    except OSError:
                        pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        # A client killed mid-post resets its connection: that is the test, not a fault of the server.
        self.httpd.handle_error = lambda request, address: None
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
