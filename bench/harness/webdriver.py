"""A WebDriver session on a program's window: WebKitWebDriver launches the
program (built so that automation may drive it) and selenium talks to it."""
import os
import signal

from harness import processes
from webdriver_session import connect, free_port, quit_quietly


class Session:
    """WebKitWebDriver (and the program it launches) in a process group of
    its own, ended by its id whatever happens to the session."""

    def __init__(self, binary, env, log_path, cwd):
        self.port = free_port()
        self.server = processes.start(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"], env,
                                      log_path, cwd)
        self.driver = None
        try:
            self.driver = connect(self.port, self.server, binary)
        except Exception:
            self.close()
            raise

    def close(self):
        quit_quietly(self.driver)
        self.driver = None
        if self.server.poll() is None:
            try:
                os.killpg(self.server.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        processes.end_group(self.server, grace=5.0)
