"""On GNOME's compositor: mutter, headless, in a session bus of its own. A
launcher that has the focus (as a dock or a file manager has when the user
clicks in it) launches the agent's desktop entry through GIO, as a desktop
does. The agent started from a terminal shows its window, which takes the
focus; a second launch, from another application the user works in, ends at
once and brings the running agent's window forward: the entry asks for
startup notification, so the launch carries an activation token, which the
second process hands to the running agent. Without it, mutter keeps the focus
where it is (the agent's own request for a token is refused). Closed as the
user closes a window (Alt+F4), the agent ends with status 0."""
import os
import pathlib
import queue
import shutil
import subprocess
import threading
import time

import pytest

from compositor import KEY_F4, KEY_LEFTALT, Mutter
from conftest import agent_binary
from processes import web_processes
from session_bus import SessionBus, bus_without_services

HERE = pathlib.Path(__file__).resolve().parent
IDENTIFIER = "com.pellora.bastor"

if shutil.which("mutter") is None:
    pytest.skip("mutter is not installed (scripts/install-deps installs it)", allow_module_level=True)


class Launcher:
    """launcher_application.py: a window that reports its focus and launches entries."""

    def __init__(self, title, env):
        self.process = subprocess.Popen(["/usr/bin/python3", str(HERE / "launcher_application.py"), title],
                                        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.reports = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.active = False

    def _read(self):
        for line in self.process.stdout:
            self.reports.put(line.strip())

    def _next(self, deadline):
        """The next report before `deadline`, or None; keeps the window's state."""
        try:
            report = self.reports.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        if report in ("active", "inactive"):
            self.active = report == "active"
        return report

    def wait_for(self, wanted, timeout=60.0):
        """The next report that starts with `wanted`; None when none came in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            report = self._next(deadline)
            if report is not None and report.startswith(wanted):
                return report
        return None

    def settles(self, active, timeout=60.0, steady=1.0):
        """Whether the window ends up active (or not) and stays so for `steady` seconds.
        (A window's state may flicker while it is being mapped.)"""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.active == active:
                steady_until = min(time.monotonic() + steady, deadline)
                while time.monotonic() < steady_until and self.active == active:
                    self._next(steady_until)
                if self.active == active:
                    return True
            else:
                self._next(deadline)
        return False

    def launch(self, entry):
        """Launches the entry; the id of the process it started."""
        self.process.stdin.write(f"{entry}\n")
        self.process.stdin.flush()
        report = self.wait_for("launched ")
        assert report, "the launcher started nothing"
        return int(report.split()[1])

    def type_key(self, keyboard):
        """The user presses a key in this window (which must have the focus).
        A virtual keyboard's first keystroke may reach no window: it is
        pressed again until this one reports it."""
        for _ in range(5):
            keyboard.press()
            if self.wait_for("key", timeout=2):
                return
        raise AssertionError("the keystroke did not reach the window")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


@pytest.fixture
def gnome(tmp_path):
    """The compositor, and the environment of the session's clients: a runtime
    folder of their own and a session bus (the agent runs once per bus)."""
    compositor = Mutter()
    keyboard = compositor.keyboard()
    bus = SessionBus(config=bus_without_services(str(tmp_path)))
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    compositor.link_socket_into(runtime)
    home = tmp_path / "home"
    home.mkdir()
    env = {"PATH": f"{os.path.dirname(agent_binary())}:/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8",
           "ORGANIZATION_ID": "acme", "NO_AT_BRIDGE": "1", **compositor.client_env(runtime), **bus.env()}
    started = []
    yield env, started, compositor, keyboard
    for thing in started:
        if isinstance(thing, Launcher):
            thing.stop()
        elif isinstance(thing, subprocess.Popen):
            if thing.poll() is None:
                os.killpg(thing.pid, 9)
            thing.wait()
        elif alive(thing):
            os.kill(thing, 9)
    bus.stop()
    keyboard.close()
    compositor.stop()


def entries(tmp_path, startup_notify):
    """The agent's desktop entry as built, and one the same but for StartupNotify."""
    built = pathlib.Path(agent_binary()).parent / f"{IDENTIFIER}.desktop"
    text = built.read_text()
    assert "StartupNotify=true\n" in text
    other = tmp_path / f"{IDENTIFIER}.desktop"
    other.write_text(text if startup_notify else text.replace("StartupNotify=true\n", ""))
    return str(built), str(other)


@pytest.mark.parametrize("startup_notify", [True, False], ids=["entry-as-built", "without-startup-notify"])
def test_a_second_launch_of_the_entry_brings_the_agent_forward(gnome, tmp_path, startup_notify):
    env, started, compositor, keyboard = gnome
    first_entry, second_entry = entries(tmp_path, startup_notify)

    # The agent started from a terminal: its window shows and takes the focus
    # from the application the user was in.
    terminal = Launcher("Terminal", env)
    started.append(terminal)
    assert terminal.settles(active=True), f"the terminal has no focus: {compositor.log_text()}"
    agent = subprocess.Popen([agent_binary()], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    started.append(agent)
    assert terminal.settles(active=False), "the agent's window did not take the focus"
    assert wait_until(lambda: web_processes(agent.pid), timeout=60), "the agent has no web process"

    # The user turns to another application, and launches the agent from it.
    other = Launcher("Other application", env)
    started.append(other)
    assert other.settles(active=True), "the other application has no focus"
    # The user's act in it (a keystroke), which a launch token stands for.
    other.type_key(keyboard)
    second = other.launch(second_entry)
    started.append(second)
    assert other.wait_for(f"exited {second} ", timeout=30) == f"exited {second} 0", "the second launch ends with 0"
    assert agent.poll() is None, "the first agent runs on"
    if not startup_notify:
        assert other.settles(active=True, timeout=5, steady=5), "mutter gave the focus without a launch token"
        return
    assert other.settles(active=False, timeout=30), "the agent's window was not brought forward"
    # The agent's window has the focus: closing it as the user would (Alt+F4) ends the agent.
    keyboard.press(KEY_LEFTALT, KEY_F4)
    assert agent.wait(timeout=30) == 0
    assert other.settles(active=True), "the other application has the focus again"
