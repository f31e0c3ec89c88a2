"""Fixtures: a private display server (Xvfb, or a headless Wayland compositor)
and the real agent binary started on it."""
import os
import re
import signal
import subprocess
import time

import pytest

from local_site import LocalSite
from page_helpers import wait_for_page
from processes import processes_in_group
from webdriver_session import WebDriverSession
from x11 import X11
from screens import start_screen
from session_bus import SessionBus
from xserver import WindowManager

TITLE = "Pellora Bastor"

# A message GLib's logger writes for another process than the agent: it names
# the program and its process id, "(WebKitWebProcess:2): Gdk-WARNING **: ...".
# WebKit's helper processes share the agent's standard error, and what the
# libraries of a desktop print in them (no accessibility bus, no settings
# portal, a settings backend of their own) is not the agent's to answer for.
HELPER_PROCESS_MESSAGE = re.compile(
    rb"\n?(\*\* )?\((WebKitWebProcess|WebKitNetworkProcess):\d+\): [^\n]*\n")


def agents_own_output(stderr):
    """Standard error without the messages of WebKit's helper processes."""
    return HELPER_PROCESS_MESSAGE.sub(b"", stderr)


def agent_binary():
    """The release build of the agent: what users run."""
    path = os.environ.get("PELLORA_AGENT")
    if not path:
        pytest.exit("PELLORA_AGENT must name the agent binary to test", returncode=2)
    return path


def automation_binary():
    """The automation build of the agent, which a WebDriver server can drive."""
    path = os.environ.get("PELLORA_AUTOMATION_AGENT")
    if not path:
        pytest.skip("PELLORA_AUTOMATION_AGENT does not name an automation build of the agent")
    return path


def window_changes_binary():
    """The automation build whose main window's page may also make windows
    (tests/e2e/window_changes_agent)."""
    path = os.environ.get("PELLORA_WINDOW_CHANGES_AGENT")
    if not path:
        pytest.skip("PELLORA_WINDOW_CHANGES_AGENT does not name the agent with window changes granted")
    return path


class Agent:
    """One run of the agent binary, with its standard error captured to a file."""

    def __init__(self, args, env, stderr_path, cwd, binary=None):
        self.stderr_path = stderr_path
        with open(stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([binary or agent_binary(), *args], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr,
                                            cwd=cwd, start_new_session=True)

    def wait(self, timeout=30.0):
        """The exit status; fails the test if the agent is still running after `timeout`."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise AssertionError(f"the agent did not exit within {timeout} s")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def complaints(self):
        """What the agent itself wrote to standard error: without the messages
        of WebKit's helper processes."""
        return agents_own_output(self.stderr())

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


@pytest.fixture(scope="session")
def screen():
    """The display server the agent runs on: Xvfb, or sway with PELLORA_E2E_DISPLAY=wayland."""
    started = start_screen()
    yield started
    started.stop()


@pytest.fixture(scope="session")
def xserver(screen):
    """The X server, for tests of what only X11 has (properties, xdotool, a window manager)."""
    if screen.name != "x11":
        pytest.skip("X11 only")
    return screen.server


@pytest.fixture
def window_manager(xserver):
    wm = WindowManager(xserver.display)
    yield wm
    wm.stop()


@pytest.fixture
def x11(xserver):
    client = X11(xserver.display)
    yield client
    client.close()


@pytest.fixture
def scaled(screen):
    """scaled(n) makes agents started afterwards draw at scale n; answers the
    environment entries that takes. The scale is set back afterwards."""
    used = []

    def use(scale):
        used.append(scale)
        return screen.use_scale(scale)

    yield use
    if used:
        screen.use_scale(1)


@pytest.fixture
def home(tmp_path):
    path = tmp_path / "home"
    path.mkdir()
    return path


@pytest.fixture
def agent_env(screen, home, tmp_path):
    """A minimal, predictable environment for the agent: a private home and runtime folder."""
    return agent_environment(screen, home, tmp_path / "runtime")


def agent_environment(screen, home, runtime):
    """The environment of an agent on `screen` whose home and runtime folder
    are those given (the runtime folder is made here)."""
    runtime.mkdir(mode=0o700)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(home),
        "XDG_RUNTIME_DIR": str(runtime),
        "LANG": "C.UTF-8",
        **screen.agent_env(str(runtime)),
    }
    # A sanitizer build of the agent runs with the options the tests were given.
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def with_changes(base, env, unset):
    full_env = dict(base)
    full_env.update(env or {})
    for name in unset:
        full_env.pop(name, None)
    return full_env


@pytest.fixture
def session_bus():
    """A session bus of the test's own (agents are started without one unless
    given its env())."""
    bus = SessionBus()
    yield bus
    bus.stop()


@pytest.fixture
def launch(agent_env, tmp_path):
    """launch(args=(), env=None, unset=(), binary=None) starts the agent (by default the
    release build); every agent is ended after the test."""
    started = []

    def start(args=(), env=None, unset=(), binary=None):
        agent = Agent(list(args), with_changes(agent_env, env, unset), tmp_path / f"stderr-{len(started)}.txt",
                      cwd=tmp_path, binary=binary)
        started.append(agent)
        return agent

    yield start
    for agent in started:
        agent.stop()


def driven_agent(binary, env, log_path, args=(), cwd=None):
    """A WebDriver session on `binary` (working in `cwd`, by default the
    test's); its driver knows the agent's process group (the agent runs in
    the WebDriver server's)."""
    session = WebDriverSession(binary, env, log_path, args=args, cwd=cwd)
    session.driver.agent_process_group = session.server.pid
    return session


@pytest.fixture
def drive(agent_env, tmp_path):
    """drive(env=None, unset=(), args=(), binary=None) starts the automation build of
    the agent (or `binary`) under a WebDriver server and returns the selenium
    driver of its window."""
    sessions = []

    def start(env=None, unset=(), args=(), binary=None):
        session = driven_agent(binary or automation_binary(), with_changes(agent_env, env, unset),
                               tmp_path / f"webdriver-{len(sessions)}.log", args=args)
        sessions.append(session)
        return session.driver

    yield start
    for session in sessions:
        session.close()


@pytest.fixture
def driver(drive):
    """A WebDriver session on the agent's window, started with the default environment."""
    return drive()


@pytest.fixture
def page(driver):
    """The agent's window once its page has loaded."""
    wait_for_page(driver)
    return driver


@pytest.fixture
def own_page(drive):
    """An agent of the test's own, with ORGANIZATION_ID=acme as the shared
    one, its page loaded: for a test that measures or changes more than its
    document."""
    driver = drive(env={"ORGANIZATION_ID": "acme"})
    wait_for_page(driver)
    return driver


@pytest.fixture(scope="module")
def shared_driver(screen, tmp_path_factory):
    """One automation agent for the tests of a file that only ask its page
    and change nothing outside it (starting an agent costs more than most
    of them), with ORGANIZATION_ID=acme. Used through shared_page."""
    folder = tmp_path_factory.mktemp("shared-agent")
    home = folder / "home"
    home.mkdir()
    env = with_changes(agent_environment(screen, home, folder / "runtime"), {"ORGANIZATION_ID": "acme"}, ())
    session = driven_agent(automation_binary(), env, folder / "webdriver.log")
    yield session.driver
    session.close()


@pytest.fixture
def shared_page(shared_driver):
    """The shared agent's page, loaded anew for the test: a document of its
    own, without what an earlier test's script set up or made (what a
    document made goes with it)."""
    shared_driver.refresh()
    wait_for_page(shared_driver)
    return shared_driver


def agent_window(x11, driver):
    """The X window of the agent that `driver` drives: another agent (a file's
    shared one) may show a window of the same title on the display."""
    [pid] = processes_in_group(driver.agent_process_group, "pellora_bastor")
    return x11.wait_for_window(TITLE, pid=pid)


@pytest.fixture
def foreign_site():
    """The URL of a page titled "Foreign" on 127.0.0.1."""
    site = LocalSite("Foreign", "foreign page")
    yield site.url
    site.stop()


@pytest.fixture
def running_agent(launch, screen):
    """The agent, started with no arguments, and its window once it is shown."""
    agent = launch()
    window = screen.wait_for_window(TITLE, process=agent.process)
    return agent, window


def wait_until(predicate, timeout=10.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()
