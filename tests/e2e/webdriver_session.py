"""WebDriver sessions on the agent's window: WebKitWebDriver launches the
automation build of the agent, and selenium drives its web view."""
import contextlib
import fcntl
import os
import socket
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

from process_groups import stop_group


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def port_held_until_listening():
    """While a server is picked a free port and started on it, no other test
    process (end-to-end files run side by side) picks one: a port is free
    only until its server listens. Yields free_port's choice; the caller
    waits for the server before leaving the block."""
    with open(os.path.join(tempfile.gettempdir(), "pellora-e2e-ports.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield free_port()


def wait_for_port(port, timeout=20.0, process=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"the process exited with {process.returncode}")
        if port_is_open(port):
            return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on 127.0.0.1:{port} after {timeout} s")


def port_is_open(port):
    with socket.socket() as s:
        s.settimeout(1.0)
        return s.connect_ex(("127.0.0.1", port)) == 0


def agent_options(binary, args=()):
    options = Options()
    options.binary_location = binary
    for arg in args:
        options.add_argument(arg)
    # The agent is not a browser of a known name: match on the binary alone.
    options._caps.pop("browserName", None)
    return options


def connect(port, server, binary, args=()):
    """A selenium driver for the WebKitWebDriver `server` on `port`, once it
    listens, with a session on `binary`."""
    wait_for_port(port, process=server)
    return webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=agent_options(binary, args))


def quit_quietly(driver):
    """Ends the session; the program may already be gone, and its process
    group is ended by the caller in any case."""
    if driver is not None:
        try:
            driver.quit()
        except Exception:
            pass


class WebDriverSession:
    """A WebKitWebDriver server (and so the program it launches) in a process
    group of its own, ended by its id whatever happens to the session. The
    end-to-end tests and the benchmarks both drive programs through it."""

    def __init__(self, binary, env, log_path, args=(), cwd=None):
        self.log = open(log_path, "ab")
        self.server = None
        self.driver = None
        try:
            with port_held_until_listening() as port:
                self.port = port
                self.server = subprocess.Popen(
                    ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"], env=env, cwd=cwd,
                    stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
                wait_for_port(self.port, process=self.server)
            self.driver = connect(self.port, self.server, binary, args)
        except Exception:
            self.close()
            raise

    def close(self):
        """Ends the session, then the server's group: asked first, killed
        what is left after a grace period, and waited for, so that nothing
        of it outlives the test or run."""
        quit_quietly(self.driver)
        self.driver = None
        if self.server is not None:
            stop_group(self.server, grace=5.0)
        self.log.close()


@contextlib.contextmanager
def driver_server_attached_to(inspector_port, log_path):
    """A WebKitWebDriver server attached to a program already running with
    WEBKIT_INSPECTOR_SERVER=127.0.0.1:<inspector_port>; yields its port."""
    server = None
    try:
        with port_held_until_listening() as port:
            with open(log_path, "wb") as log:
                server = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1",
                                           f"--target=127.0.0.1:{inspector_port}"], stdout=log, stderr=log)
            wait_for_port(port, process=server)
        yield port
    finally:
        if server is not None:
            server.kill()
            server.wait()
