"""A small web site on 127.0.0.1, served by a test: another origin than the agent's page."""
import http.server
import threading


class LocalSite:
    """Answers every path with a page titled `title`, except the paths of
    `routes` ({path: (status, {header: value}, body bytes)}). `requests`
    lists what it was asked, as "METHOD /path"."""

    def __init__(self, title, text, routes=None):
        body = f"<!doctype html><title>{title}</title><p id=where>{text}</p>".encode()
        routes = routes or {}
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.answer()

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length") or 0))
                self.answer()

            def answer(self):
                requests.append(f"{self.command} {self.path}")
                status, headers, content = routes.get(self.path, (200, {"Content-Type": "text/html"}, body))
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(content)))
                self.end_headers()
                self.wfile.write(content)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        # A short poll: stopping the site waits for one.
        threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
