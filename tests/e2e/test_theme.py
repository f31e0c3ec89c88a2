"""The window follows the desktop's colour scheme, as the XDG desktop portal reports it."""
import os
import subprocess

import pytest

from conftest import wait_until
from page_helpers import wait_for_page

PREFERS_DARK = "return matchMedia('(prefers-color-scheme: dark)').matches"


class Portal:
    def __init__(self, address, color_scheme):
        self.process = subprocess.Popen(
            [os.environ["FAKE_DESKTOP_PORTAL"], str(color_scheme)],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def set(self, color_scheme):
        self.process.stdin.write(f"{color_scheme}\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == "changed"

    def stop(self):
        self.process.kill()
        self.process.wait()


@pytest.fixture
def start_portal(session_bus):
    portals = []

    def start(color_scheme):
        portal = Portal(session_bus.address, color_scheme)
        portals.append(portal)
        return portal

    yield start
    for portal in portals:
        portal.stop()


@pytest.mark.parametrize("initial, dark", [(1, True), (2, False), (0, False)], ids=["dark", "light", "no-preference"])
def test_the_scheme_at_start(drive, session_bus, start_portal, initial, dark):
    start_portal(initial)
    driver = drive(env={"DBUS_SESSION_BUS_ADDRESS": session_bus.address})
    wait_for_page(driver)
    assert wait_until(lambda: driver.execute_script(PREFERS_DARK) == dark, timeout=10)


def test_the_window_follows_changes(drive, session_bus, start_portal):
    portal = start_portal(2)
    driver = drive(env={"DBUS_SESSION_BUS_ADDRESS": session_bus.address})
    wait_for_page(driver)
    for scheme, dark in [(1, True), (2, False), (1, True), (0, False)]:
        portal.set(scheme)
        assert wait_until(lambda: driver.execute_script(PREFERS_DARK) == dark, timeout=10), f"scheme {scheme}"


def test_without_a_portal_the_toolkit_default_stays(drive, session_bus):
    driver = drive(env={"DBUS_SESSION_BUS_ADDRESS": session_bus.address})
    wait_for_page(driver)
    assert driver.execute_script(PREFERS_DARK) is False
