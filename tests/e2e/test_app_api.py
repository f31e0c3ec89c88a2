"""The app group in the real window: the application's identity, the
commands the agent does not grant, app-level events, and bad input."""
import pytest

from event_helpers import heard, helper, listen, stop
from page_helpers import fulfilled, invoke, rejected


@pytest.fixture
def page(shared_page):
    """These ask the application and listen in the page: one agent serves
    every test, each with a document of its own."""
    return shared_page


@pytest.mark.parametrize("command, helper_name, value", [
    ("name", "name", "Pellora Bastor"),
    ("version", "version", "0.1.0"),
    ("identifier", "identifier", "com.pellora.bastor"),
    ("shell_version", "shellVersion", "0.1.0"),
    ("supports_multiple_windows", "supportsMultipleWindows", True),
    ("bundle_type", "bundleType", None),  # the agent runs from the build tree
])
def test_the_application_describes_itself(page, command, helper_name, value):
    assert invoke(page, f"plugin:app|{command}") == fulfilled(value)
    assert helper(page, "app", helper_name) == fulfilled(value)


@pytest.mark.parametrize("command, args", [
    ("app_show", {}),
    ("app_hide", {}),
    ("set_app_theme", {"theme": "dark"}),
    ("default_window_icon", {}),
    ("set_dock_visibility", {"visible": False}),
])
def test_commands_the_agent_does_not_grant_are_refused(page, command, args):
    assert invoke(page, f"plugin:app|{command}", args) == rejected(f"Command plugin:app|{command} not allowed by ACL")
    # Refused means not done: the window is still there and shown.
    assert invoke(page, "plugin:app|name") == fulfilled("Pellora Bastor")
    assert page.execute_script("return document.visibilityState") == "visible"


def test_theme_changes_reach_app_listeners(page):
    listen(page, "theme-changed", "theme", group="app")
    listen(page, "theme-changed", "forged-only")  # an event-group listener of the same name
    invoke(page, "plugin:event|emit", {"event": "shell-automation/echo",
                                       "payload": {"event": "done-dark", "theme": "dark"}})
    invoke(page, "plugin:event|emit", {"event": "shell-automation/echo",
                                       "payload": {"event": "done-light", "theme": "light"}})
    events = heard(page, "theme", 2)
    assert [(e["event"], e["payload"]) for e in events] == [("theme-changed", "dark"), ("theme-changed", "light")]
    stop(page, "theme")
    invoke(page, "plugin:event|emit", {"event": "shell-automation/echo",
                                       "payload": {"event": "done", "theme": "dark"}})
    invoke(page, "plugin:event|emit", {"event": "theme-changed", "payload": "page-made"})
    # The page's own "theme-changed" went to the event-group listener only,
    # and the app listener, stopped, heard nothing of the last change.
    assert [e["payload"] for e in heard(page, "forged-only", 1)] == ["page-made"]
    assert len(heard(page, "theme", 0)) == 2


@pytest.mark.parametrize("command, args, error", [
    ("register_listener", {}, "missing argument `event`"),
    ("register_listener", {"event": "window-closed"}, "unknown app event `window-closed`"),
    ("register_listener", {"event": "bad name"}, "invalid event name `bad name`"),
    ("register_listener", {"event": ["exit-requested"]}, "invalid argument `event`: expected a string"),
    ("remove_listener", {"event": "theme-changed"}, "missing argument `id`"),
    ("remove_listener", {"event": "theme-changed", "id": -1},
     "invalid argument `id`: expected a whole number from 0 to 9007199254740991"),
    ("name", "not an object", "invalid arguments: expected an object"),
])
def test_bad_input_gets_one_clear_error(page, command, args, error):
    assert invoke(page, f"plugin:app|{command}", args) == rejected(error)
    assert invoke(page, "plugin:app|identifier") == fulfilled("com.pellora.bastor")


@pytest.mark.parametrize("event", ["exit-requested", "theme-changed"])
def test_app_listeners_register_and_go_away(page, event):
    answer = invoke(page, "plugin:app|register_listener", {"event": event})
    assert answer["ok"] and isinstance(answer["value"], int)
    assert invoke(page, "plugin:app|remove_listener", {"event": event, "id": answer["value"]}) == fulfilled(None)
    assert invoke(page, "plugin:app|remove_listener", {"event": event, "id": answer["value"]}) == fulfilled(None)
