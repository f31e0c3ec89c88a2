"""The window group of the page API in the real agent: its answers set against
what the X server, a window manager and xdotool say about the same window,
and on Wayland against what the compositor keeps to itself."""
import json
import os
import subprocess

import pytest

from conftest import TITLE, wait_until, window_changes_binary
from page_helpers import fulfilled, invoke, rejected, wait_for_page

PERMISSIONS = os.path.join(os.path.dirname(__file__), "..", "..", "shell", "permissions", "window.json")
SCREEN = {"width": 1920, "height": 1440}


def catalogue():
    with open(PERMISSIONS) as f:
        return json.load(f)


def refused_commands():
    data = catalogue()
    return sorted(set(data["commands"]) - set(data["default"]))


def value(driver, command, args=None):
    answer = invoke(driver, f"plugin:window|{command}", args)
    assert answer["ok"], f"{command}: {answer}"
    return answer["value"]


def x11_window(x11):
    return x11.wait_for_window(TITLE)


def root_origin(x11, window):
    coords = x11.root.translate_coords(window, 0, 0)
    return {"x": coords.x, "y": coords.y}


@pytest.mark.parametrize("scale", [1, 2])
def test_geometry_is_what_x11_sees_in_physical_pixels(drive, x11, scale):
    driver = drive(env={"GDK_SCALE": str(scale)})
    wait_for_page(driver)
    window = x11_window(x11)
    geometry = window.get_geometry()
    size = {"width": geometry.width, "height": geometry.height}
    assert size == {"width": 420 * scale, "height": 600 * scale}
    assert value(driver, "scale_factor") == scale
    assert value(driver, "inner_size") == size
    assert value(driver, "inner_position") == root_origin(x11, window)
    # No window manager: no frame, the outer rectangle is the inner one.
    assert value(driver, "outer_size") == size
    assert value(driver, "outer_position") == root_origin(x11, window)
    monitor = value(driver, "current_monitor")
    assert monitor["size"] == SCREEN
    assert monitor["scaleFactor"] == scale


def test_outer_geometry_includes_the_window_managers_frame(window_manager, x11, page):
    window = x11_window(x11)

    def top_frame():
        node = window
        while node.query_tree().parent.id != x11.root.id:
            node = node.query_tree().parent
        return node

    # Under a window manager the client window sits inside the manager's frame.
    assert wait_until(lambda: top_frame().id != window.id), "the window manager framed the window"
    frame = top_frame()
    geometry = frame.get_geometry()
    outer = {"width": geometry.width + 2 * geometry.border_width, "height": geometry.height + 2 * geometry.border_width}
    assert wait_until(lambda: value(page, "outer_size") == outer), value(page, "outer_size")
    assert value(page, "outer_position") == {"x": geometry.x, "y": geometry.y}
    assert value(page, "inner_position") == root_origin(x11, window)
    inner = value(page, "inner_size")
    assert outer["width"] >= inner["width"] and outer["height"] > inner["height"]


MONITOR = {"name": None, "position": {"x": 0, "y": 0}, "size": SCREEN,
           "workArea": {"position": {"x": 0, "y": 0}, "size": SCREEN}, "scaleFactor": 1}


def test_monitors_are_the_display_servers_screen(page, screen):
    monitors = value(page, "available_monitors")
    assert len(monitors) == 1
    monitor = monitors[0]
    # A compositor does not tell a client what its panels leave free, and
    # has no primary monitor.
    expected = MONITOR if screen.name == "x11" else {**MONITOR, "workArea": None}
    assert {k: v for k, v in monitor.items() if k != "name"} == {k: v for k, v in expected.items() if k != "name"}
    assert monitor["name"] is None or isinstance(monitor["name"], str)
    if screen.name == "x11":
        assert value(page, "primary_monitor") == monitor
    else:
        assert invoke(page, "plugin:window|primary_monitor") == rejected("not supported on this platform")
    assert value(page, "current_monitor") == monitor
    for point, inside in [((0, 0), True), ((1919, 1439), True), ((960, 700), True), ((1920, 0), False),
                          ((0, 1440), False), ((-1, -1), False), ((-32768, 32767), False)]:
        found = value(page, "monitor_from_point", {"x": point[0], "y": point[1]})
        assert found == (monitor if inside else None), point


def test_flags_of_the_configured_window(page, screen):
    expected = {
        "title": TITLE, "is_visible": True, "is_decorated": True, "is_resizable": True, "is_closable": True,
        "is_maximizable": True, "is_minimizable": True, "is_always_on_top": False, "is_enabled": True,
        "is_fullscreen": False, "is_maximized": False, "is_minimized": False, "theme": "light",
        "get_all_windows": ["main"],
    }
    if screen.name == "wayland":
        # A compositor does not tell a client that it minimised it.
        del expected["is_minimized"]
        assert invoke(page, "plugin:window|is_minimized") == rejected("not supported on this platform")
    answers = {command: value(page, command) for command in expected}
    assert answers == expected


@pytest.mark.parametrize("prefer_dark, expected", [("true", "dark"), ("false", "light")])
def test_theme_follows_gtks_dark_preference(drive, tmp_path, prefer_dark, expected):
    config = tmp_path / "config"
    (config / "gtk-3.0").mkdir(parents=True)
    (config / "gtk-3.0" / "settings.ini").write_text(
        f"[Settings]\ngtk-application-prefer-dark-theme={prefer_dark}\n")
    driver = drive(env={"XDG_CONFIG_HOME": str(config)})
    wait_for_page(driver)
    assert value(driver, "theme") == expected


@pytest.mark.parametrize("command", ["activity_name", "scene_identifier"])
def test_identifiers_of_other_systems_are_not_supported(page, command):
    assert invoke(page, f"plugin:window|{command}") == rejected("not supported on this platform")


def test_focus_and_the_title_bar_toggle_under_a_window_manager(window_manager, x11, page):
    window = x11_window(x11)
    maximized = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
    assert wait_until(lambda: value(page, "is_focused")), "the shown window has the focus"
    for expected in (True, False, True):
        assert value(page, "internal_toggle_maximize") is None
        assert wait_until(lambda: maximized <= set(x11.net_wm_state(window)) if expected
                          else not maximized & set(x11.net_wm_state(window))), expected
        assert wait_until(lambda: value(page, "is_maximized") == expected)
    assert value(page, "is_fullscreen") is False
    assert value(page, "is_minimized") is False


@pytest.mark.parametrize("scale, point, expected", [
    (1, (123, 456), {"x": 123, "y": 456}),
    (1, (0, 0), {"x": 0, "y": 0}),
    (1, (1919, 1439), {"x": 1919, "y": 1439}),
    (2, (124, 456), {"x": 124, "y": 456}),
])
def test_cursor_position_is_where_xdotool_put_the_pointer(drive, xserver, scale, point, expected):
    driver = drive(env={"GDK_SCALE": str(scale)})
    wait_for_page(driver)
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], check=True,
                   env=dict(os.environ, DISPLAY=xserver.display), timeout=20)
    assert wait_until(lambda: value(driver, "cursor_position") == expected), value(driver, "cursor_position")


def test_changes_are_refused_by_the_access_check(page):
    commands = refused_commands()
    assert len(commands) == 44
    for command in commands:
        key = f"plugin:window|{command}"
        assert invoke(page, key, {"value": True}) == rejected(f"Command {key} not allowed by ACL")
    assert value(page, "title") == TITLE
    assert value(page, "is_visible") is True


def test_bad_input_is_refused_and_the_bridge_keeps_serving(page):
    huge = "x" * 70000
    cases = [
        ("inner_size", {"label": 5}, "invalid argument `label`: expected a string"),
        ("inner_size", {"label": "nope"}, "window `nope` not found"),
        ("title", {"label": ""}, "window `` not found"),
        ("is_visible", {"label": None, "other": 1}, None),
        ("title", {"label": huge}, "invalid argument `label`: expected a string of at most 65536 bytes"),
        ("title", [1, 2], "invalid arguments: expected an object"),
        ("monitor_from_point", {}, "missing argument `x`"),
        ("monitor_from_point", {"x": "1", "y": 0}, "invalid argument `x`: expected a whole number from -32768 to 32767"),
        ("monitor_from_point", {"x": 0, "y": 1e10},
         "invalid argument `y`: expected a whole number from -32768 to 32767"),
        ("monitor_from_point", {"x": 0.5, "y": 0}, "invalid argument `x`: expected a whole number from -32768 to 32767"),
        ("current_monitor", {"label": huge}, "invalid argument `label`: expected a string of at most 65536 bytes"),
        ("activity_name", {"label": "nope"}, "window `nope` not found"),
        ("no_such_command", {}, "Command plugin:window|no_such_command not allowed by ACL"),
    ]
    for command, args, error in cases:
        answer = invoke(page, f"plugin:window|{command}", args)
        if error is None:
            assert answer["ok"], (command, answer)
        else:
            assert answer == rejected(error), (command, answer)
    assert value(page, "title") == TITLE


def test_page_api_helpers_reach_every_command(page):
    names = page.execute_script("return Object.keys(window.__SHELL__.window)")
    assert len(names) == 72
    result = page.execute_async_script("""
        const done = arguments[0];
        const w = window.__SHELL__.window;
        const settle = (p) => p.then(v => ({ok: true, value: v}), e => ({ok: false, value: e}));
        Promise.all([w.title(), w.innerSize(), w.monitorFromPoint(5, 5), w.isVisible("main"),
                     w.title("nope"), w.setTitle("x"), w.getAllWindows()].map(settle)).then(done);
    """)
    assert result[0] == fulfilled(TITLE)
    assert result[1] == fulfilled(value(page, "inner_size"))
    assert result[2]["ok"] and result[2]["value"]["size"] == SCREEN
    assert result[3] == fulfilled(True)
    assert result[4] == {"ok": False, "value": "window `nope` not found"}
    assert result[5] == {"ok": False, "value": "Command plugin:window|set_title not allowed by ACL"}
    assert result[6] == fulfilled(["main"])


# Options of `create`, each with whether it asks for what a compositor
# decides: on Wayland such an option is refused and no window is made, as
# its command (`set_position`, `center`, `set_always_on_top`, ...) is refused
# there; the value that holds anyway makes the window, and on X11 every one
# does.
CREATE_OPTIONS = [
    ({"x": 40, "y": 30}, True),
    ({"x": None, "y": None}, False),
    ({"center": True}, True),
    ({"center": False}, False),
    ({"alwaysOnTop": True}, True),
    ({"alwaysOnTop": False}, False),
    ({"alwaysOnBottom": True}, True),
    ({"alwaysOnBottom": False}, False),
    ({"visibleOnAllWorkspaces": True}, True),
    ({"visibleOnAllWorkspaces": False}, False),
    ({"skipTaskbar": True}, True),
    ({"skipTaskbar": False}, False),
    ({"focusable": False}, True),
    ({"focusable": True}, False),
    ({"maximizable": False}, True),
    ({"maximizable": True}, False),
    ({"minimizable": False}, True),
    ({"minimizable": True}, False),
    ({"resizable": False, "decorations": False, "closable": False}, False),
]


def test_create_refuses_on_wayland_what_the_compositor_decides(drive, screen):
    driver = drive(binary=window_changes_binary())
    wait_for_page(driver)
    wayland = screen.name == "wayland"
    mismatches, refused_titles = [], []
    for number, (options, decided_by_compositor) in enumerate(CREATE_OPTIONS):
        label, title = f"created-{number}", f"Created {number}"
        args = {"options": {"label": label, "title": title, "width": 200, "height": 150, **options}}
        answer = invoke(driver, "plugin:window|create", args)
        refused = wayland and decided_by_compositor
        if answer != (rejected("not supported on this platform") if refused else fulfilled(label)):
            mismatches.append(f"{options}: {answer}")
        windows = value(driver, "get_all_windows")
        if windows != (["main"] if refused else ["main", label]):
            mismatches.append(f"{options}: the agent's windows are {windows}")
        if refused:
            refused_titles.append(title)
            continue
        if not wait_until(lambda: screen.windows_titled(title)):
            mismatches.append(f"{options}: no window {title!r} is shown")
        assert value(driver, "destroy", {"label": label}) is None
        assert wait_until(lambda: value(driver, "get_all_windows") == ["main"])
    # Each made window was shown by now; a refused one would have been too.
    mismatches += [f"a window {title!r} is shown" for title in refused_titles if screen.windows_titled(title)]
    assert not mismatches, "\n".join(mismatches)


def test_the_agent_with_window_changes_is_granted_create_and_destroy_only(drive):
    """The agent the test above drives differs from the agent in these two grants."""
    driver = drive(binary=window_changes_binary())
    wait_for_page(driver)
    granted = {"create": ({}, "missing argument `options`"),
               "destroy": ({"label": "nope"}, "window `nope` not found")}
    for command in refused_commands():
        key = f"plugin:window|{command}"
        args, answer = granted.get(command, ({"value": True}, f"Command {key} not allowed by ACL"))
        assert invoke(driver, key, args) == rejected(answer), command
    assert value(driver, "get_all_windows") == ["main"]
