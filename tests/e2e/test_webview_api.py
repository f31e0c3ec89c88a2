"""The webview and resources groups through the real window: what the web
view reports against what the X server sees, the commands the agent's
access-control set grants and refuses, and bad input."""
import subprocess

import pytest

from conftest import agent_window
from page_helpers import fulfilled, invoke, rejected

DEVTOOLS_DISABLED = "devtools are disabled for this web view"

# Runs in the page: calls one helper of a group of window.__SHELL__.
HELPER = """
const [group, name, args, done] = arguments;
window.__SHELL__[group][name](...args).then((value) => done({ok: true, value}),
                                            (value) => done({ok: false, value, type: typeof value}));
"""


def helper(driver, group, name, *args):
    return driver.execute_async_script(HELPER, group, name, list(args))


def xwininfo_size(display, window_id):
    """The window's inner size as xwininfo reports it."""
    out = subprocess.run(["xwininfo", "-display", display, "-id", hex(window_id)], check=True,
                         capture_output=True, text=True).stdout
    fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line and line.startswith("  "))
    return int(fields["Width"]), int(fields["Height"])


@pytest.fixture
def page(shared_page):
    """Most tests here ask the web view and change nothing: one agent serves
    them, each with a document of its own."""
    return shared_page


def test_the_web_view_fills_its_window(page, x11, xserver):
    window = agent_window(x11, page)
    width, height = xwininfo_size(xserver.display, window.id)
    size = {"width": width, "height": height}
    origin = {"x": 0, "y": 0}
    for args in (None, {}, {"label": "main"}, {"label": None}):
        assert invoke(page, "plugin:webview|webview_size", args) == fulfilled(size)
        assert invoke(page, "plugin:webview|webview_position", args) == fulfilled(origin)
    assert helper(page, "webview", "webviewSize") == fulfilled(size)
    assert helper(page, "webview", "webviewPosition", "main") == fulfilled(origin)


def test_the_size_follows_the_window(own_page, x11, xserver):
    window = agent_window(x11, own_page)
    own_page.set_window_rect(width=500, height=420)
    width, height = xwininfo_size(xserver.display, window.id)
    assert (width, height) != (0, 0)
    assert invoke(own_page, "plugin:webview|webview_size") == fulfilled({"width": width, "height": height})


def test_all_web_views_are_listed(page):
    expected = fulfilled([{"label": "main", "windowLabel": "main"}])
    assert invoke(page, "plugin:webview|get_all_webviews") == expected
    assert invoke(page, "plugin:webview|get_all_webviews", {"label": "other"}) == expected
    assert helper(page, "webview", "getAllWebviews") == expected


def test_devtools_are_off_in_the_release_configuration(page):
    # The automation build is a release build whose configuration leaves
    # devtools unset: the inspector is not available, however asked.
    for args in (None, {"label": "main"}):
        assert invoke(page, "plugin:webview|internal_toggle_devtools", args) == rejected(DEVTOOLS_DISABLED)
    assert helper(page, "webview", "internalToggleDevtools") == rejected(DEVTOOLS_DISABLED)
    assert invoke(page, "plugin:webview|webview_size")["ok"]


@pytest.mark.parametrize("command, args", [
    ("clear_all_browsing_data", {}),
    ("set_webview_zoom", {"zoom": 2}),
    ("set_webview_background_color", {"color": "#000"}),
    ("set_webview_focus", {}),
    ("webview_hide", {}),
    ("webview_show", {}),
    ("set_webview_size", {"size": {"width": 10, "height": 10}}),
    ("set_webview_position", {"position": {"x": 0, "y": 0}}),
    ("webview_close", {}),
    ("create_webview", {"label": "x"}),
    ("create_webview_window", {"label": "x"}),
    ("reparent", {"window": "main"}),
    ("print", {}),
])
def test_commands_outside_the_default_set_are_refused(page, x11, command, args):
    key = f"plugin:webview|{command}"
    assert invoke(page, key, args) == rejected(f"Command {key} not allowed by ACL")
    # Nothing happened to the window or its web view.
    assert agent_window(x11, page)
    assert invoke(page, "plugin:webview|get_all_webviews") == fulfilled([{"label": "main", "windowLabel": "main"}])


@pytest.mark.parametrize("command, args, expected", [
    ("webview_size", {"label": "nope"}, rejected("webview `nope` not found")),
    ("webview_position", {"label": ""}, rejected("webview `` not found")),
    ("webview_size", {"label": 7}, rejected("invalid argument `label`: expected a string")),
    ("internal_toggle_devtools", {"label": "other"}, rejected("webview `other` not found")),
    ("webview_position", [], rejected("invalid arguments: expected an object")),
    ("get_all_webviews", "main", rejected("invalid arguments: expected an object")),
])
def test_bad_webview_input_is_refused(page, command, args, expected):
    assert invoke(page, f"plugin:webview|{command}", args) == expected
    assert invoke(page, "plugin:webview|get_all_webviews")["ok"]


RID_ERROR = "invalid argument `rid`: expected a whole number from 0 to 9007199254740992"


@pytest.mark.parametrize("args, expected", [
    ({"rid": 7}, rejected("resource 7 not found")),
    ({"rid": 0}, rejected("resource 0 not found")),
    ({"rid": 9007199254740992}, rejected("resource 9007199254740992 not found")),
    ({}, rejected("missing argument `rid`")),
    ({"rid": "7"}, rejected(RID_ERROR)),
    ({"rid": -1}, rejected(RID_ERROR)),
    ({"rid": 1.5}, rejected(RID_ERROR)),
])
def test_closing_a_resource_the_page_does_not_hold(page, args, expected):
    assert invoke(page, "plugin:resources|close", args) == expected


def test_resource_helper(page):
    assert helper(page, "resources", "close", 3) == rejected("resource 3 not found")
    assert helper(page, "resources", "close") == rejected("missing argument `rid`")


def test_the_page_api_lists_the_helpers(page):
    names = page.execute_script(
        "const api = window.__SHELL__;"
        "return Object.fromEntries(['webview', 'resources', 'path'].map(g => [g, Object.keys(api[g]).sort()]));")
    assert names == {
        "webview": sorted(["getAllWebviews", "webviewPosition", "webviewSize", "internalToggleDevtools",
                           "clearAllBrowsingData", "setWebviewZoom", "setWebviewBackgroundColor",
                           "setWebviewFocus", "webviewHide", "webviewShow", "setWebviewSize",
                           "setWebviewPosition", "webviewClose", "createWebview", "createWebviewWindow",
                           "reparent"]),
        "resources": ["close"],
        "path": sorted(["join", "normalize", "resolve", "dirname", "extname", "basename", "isAbsolute",
                        "resolveDirectory"]),
    }
    assert page.execute_script("return Object.isFrozen(window.__SHELL__.webview)") is True
