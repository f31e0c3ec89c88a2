"""A WebDriver session on a program's window: WebKitWebDriver launches the
program (built so that automation may drive it) and selenium talks to it."""
import os
import signal
import socket
import subprocess
import time

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

from harness import processes


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _port_is_open(port):
    with socket.socket() as s:
        s.settimeout(1.0)
        return s.connect_ex(("127.0.0.1", port)) == 0


class Session:
    """WebKitWebDriver (and the program it launches) in a process group of
    its own, ended by its id whatever happens to the session."""

    def __init__(self, binary, env, log_path, cwd):
        self.port = _free_port()
        self.server = processes.start(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"], env,
                                      log_path, cwd)
        self.driver = None
        try:
            deadline = time.monotonic() + 20.0
            while not _port_is_open(self.port):
                if self.server.poll() is not None:
                    raise RuntimeError(f"WebKitWebDriver exited with {self.server.returncode}")
                if time.monotonic() > deadline:
                    raise RuntimeError("WebKitWebDriver does not listen")
                time.sleep(0.05)
            options = Options()
            options.binary_location = binary
            # Not a browser of a known name: match on the binary alone.
            options._caps.pop("browserName", None)
            self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.port}", options=options)
        except Exception:
            self.close()
            raise

    def close(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass  # the program may be gone already; its group is ended below
            self.driver = None
        if self.server.poll() is None:
            try:
                os.killpg(self.server.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        processes.end_group(self.server, grace=5.0)
