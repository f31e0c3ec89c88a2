"""Only the automation build can be driven by WebDriver; the release build opens no inspector port."""
import json
import urllib.error
import urllib.request

import pytest
from selenium import webdriver

from conftest import TITLE, automation_binary, wait_until
from webdriver_session import agent_options, driver_server_attached_to, free_port, port_is_open, wait_for_port


def test_a_session_drives_the_agents_own_window(driver, x11, foreign_site):
    assert driver.capabilities["browserName"] == "Pellora Bastor"
    assert driver.capabilities["browserVersion"] in ("0.1", "0.1.0")
    window = x11.wait_for_window(TITLE)
    assert x11.title(window) == TITLE
    assert len(driver.window_handles) == 1
    driver.get(foreign_site)
    assert driver.title == "Foreign"
    assert driver.find_element("id", "where").text == "foreign page"
    # Still the one window of the agent, not a window of the driver's own.
    assert x11.find_windows(TITLE) == [window]


def test_a_session_can_attach_to_a_running_automation_build(launch, tmp_path, x11):
    inspector = free_port()
    agent = launch(binary=automation_binary(), env={"WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{inspector}"})
    x11.wait_for_window(TITLE, process=agent.process)
    wait_for_port(inspector, process=agent.process)
    with driver_server_attached_to(inspector, tmp_path / "attach.log") as port:
        options = agent_options(automation_binary())
        options.binary_location = ""  # attach; do not launch
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        assert driver.capabilities["browserName"] == "Pellora Bastor"
        assert driver.execute_script("return 6 * 7") == 42
        driver.quit()


@pytest.mark.parametrize("variable", ["WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"])
def test_the_release_build_opens_no_inspector_port(launch, x11, variable):
    # The same variable opens the port in the automation build: the check below can fail.
    control_port = free_port()
    control = launch(binary=automation_binary(), env={variable: f"127.0.0.1:{control_port}"})
    x11.wait_for_window(TITLE, process=control.process)
    assert wait_until(lambda: port_is_open(control_port)), "the automation build opened its inspector port"
    control.stop()

    port = free_port()
    agent = launch(env={variable: f"127.0.0.1:{port}"})
    x11.wait_for_window(TITLE, process=agent.process)
    # The window is up and its page has been created; give WebKit the time it took the control.
    assert not wait_until(lambda: port_is_open(port), timeout=3)
    assert agent.process.poll() is None


def test_the_release_build_cannot_be_attached_to(launch, x11, tmp_path):
    inspector = free_port()
    agent = launch(env={"WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{inspector}"})
    x11.wait_for_window(TITLE, process=agent.process)
    with driver_server_attached_to(inspector, tmp_path / "attach.log") as port:
        # Either an error answer or no answer at all: no session.
        assert new_session_status(port, timeout=15) != 200


def new_session_status(port, timeout):
    """The HTTP status of a W3C new-session request without a binary, or None without an answer."""
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}/session", data=json.dumps({"capabilities": {}}).encode(),
        headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return response.status
    except urllib.error.HTTPError as error:
        return error.code
    except (TimeoutError, urllib.error.URLError):
        return None
