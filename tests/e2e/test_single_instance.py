"""The agent runs once in the user's session: a second launch on the same
session bus presents the running agent's window and ends with status 0,
without a window or a web process of its own. Without a session bus every
launch is an agent of its own."""
import os
import subprocess
import sys

import pytest

from conftest import TITLE, wait_until
from processes import processes_in_group, web_processes
from x11 import RootMessages

HERE = os.path.dirname(os.path.abspath(__file__))
OTHER_TITLE = "Other application"


@pytest.fixture
def other_application(agent_env):
    """start() shows another application's window, which takes the focus."""
    started = []

    def start():
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "other_application.py"), OTHER_TITLE],
                                   env=agent_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        started.append(process)
        return process

    yield start
    for process in started:
        process.kill()
        process.wait()


def type_keys(xserver):
    """Keys typed by the user, into the window that has the focus."""
    subprocess.run(["xdotool", "type", "abc"], env={"DISPLAY": xserver.display}, check=True, timeout=10)


def agent_windows(screen):
    """The agent windows the display server shows, whoever made them."""
    if screen.name == "x11":
        return screen.client.find_windows(TITLE)
    return [w for w in screen.compositor.windows() if w.get("name") == TITLE]


def first_agent(launch, screen, env):
    """An agent with its window shown and its page rendered by a web process."""
    agent = launch(env=env)
    screen.wait_for_window(TITLE, process=agent.process)
    assert wait_until(lambda: web_processes(agent.process.pid), timeout=30), "the first agent has a web process"
    return agent


@pytest.mark.parametrize("args", [[], ["--unknown-option", "positional", "--", "-x"]], ids=["no-arguments", "arguments"])
def test_a_second_launch_leaves_one_agent_running(launch, screen, session_bus, args):
    first = first_agent(launch, screen, session_bus.env())
    second = launch(env=session_bus.env(), args=args)
    assert second.wait(timeout=30) == 0
    assert second.complaints() == b""
    assert first.process.poll() is None, "the first agent runs on"
    assert len(agent_windows(screen)) == 1
    assert len(web_processes(first.process.pid)) == 1
    # What the second launch started would be in its process group still.
    assert processes_in_group(second.process.pid, "") == []


def test_the_running_agent_is_handed_on_when_it_ends(launch, screen, session_bus):
    first = first_agent(launch, screen, session_bus.env())
    screen.request_close(screen.wait_for_window(TITLE, process=first.process))
    assert first.wait(timeout=20) == 0
    # The identifier is free again: the next launch is the agent.
    second = launch(env=session_bus.env())
    screen.wait_for_window(TITLE, process=second.process)
    assert second.process.poll() is None


def test_without_a_session_bus_every_launch_is_an_agent(launch, screen):
    agents = [launch(), launch()]
    assert wait_until(lambda: len(agent_windows(screen)) == 2, timeout=30), "each launch shows a window"
    assert wait_until(lambda: all(web_processes(agent.process.pid) for agent in agents), timeout=30), \
        "each launch has a web process"
    assert all(agent.process.poll() is None for agent in agents)


@pytest.mark.parametrize("from_launcher", [False, True], ids=["from-a-terminal", "from-a-launcher"])
def test_a_second_launch_gives_the_running_agent_the_focus(launch, screen, xserver, x11, window_manager, session_bus,
                                                           other_application, from_launcher):
    first = first_agent(launch, screen, session_bus.env())
    agent_window = x11.wait_for_window(TITLE, process=first.process)
    assert wait_until(lambda: x11.active_window() in x11.frames_of(agent_window)), "the agent has the focus"
    # The user works in the agent, then in another application: the agent's
    # last use is older than the other's, which a window manager that
    # prevents focus stealing weighs against a request for the focus.
    type_keys(xserver)
    other_application()
    other = x11.wait_for_window(OTHER_TITLE)
    assert wait_until(lambda: x11.active_window() in x11.frames_of(other)), "the other application has the focus"
    type_keys(xserver)
    other_use = wait_until(lambda: x11.user_time(other))
    # A launcher names the launch by a startup id that carries the time of
    # the user's click, just after the typing.
    launched_at = other_use + 1
    startup_id = f"pellora-test-{os.getpid()}_TIME{launched_at}"
    messages = RootMessages(xserver.display)
    try:
        second = launch(env={**session_bus.env(), **({"DESKTOP_STARTUP_ID": startup_id} if from_launcher else {})})
        assert second.wait(timeout=30) == 0
        assert wait_until(lambda: x11.active_window() in x11.frames_of(agent_window)), \
            "the running agent's window has the focus"
        # A window manager that prevents focus stealing grants the focus to a
        # request made after the user's last act elsewhere, and no other.
        asked = [time for window, _, time in messages.focus_requests() if window == agent_window.id]
        assert asked and asked[-1] >= other_use, (asked, other_use)
        if from_launcher:
            assert asked[-1] == launched_at
            # The launcher stops showing the launch as under way.
            removals = (f"remove: ID={startup_id}", f'remove: ID="{startup_id}"')
            assert wait_until(lambda: set(removals) & set(messages.startup_messages())), messages.startup_messages()
    finally:
        messages.close()
