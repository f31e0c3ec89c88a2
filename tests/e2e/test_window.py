"""The agent's window and process, from the outside: as the display server
(an X server, or a Wayland compositor) and a window manager see them."""
import pytest

from conftest import TITLE, agents_own_output, wait_until


def test_window_has_its_title_and_size(running_agent, screen):
    # On Wayland: as the compositor reports it for a floating window.
    _, window = running_agent
    assert screen.title(window) == TITLE
    assert screen.inner_size(window) == (420, 600)


def test_window_has_the_default_icon(launch, x11):
    agent = launch()
    window = x11.wait_for_window(TITLE, process=agent.process)
    icons = x11.icons(window)
    assert [(w, h) for w, h, _ in icons] == [(32, 32)]
    pixels = icons[0][2]
    assert all(p >> 24 == 0xFF for p in pixels), "every icon pixel is opaque"
    assert 0xFF20E3D2 in pixels, "the mark's teal is in the icon"
    assert "WM_DELETE_WINDOW" in x11.protocols(window)


def test_window_class_is_the_identifier(running_agent, screen):
    # The desktop entry (com.pellora.bastor.desktop, StartupWMClass) is matched
    # to the window by its WM_CLASS on X11 (GDK would capitalise the class by
    # default), by its app id on Wayland.
    _, window = running_agent
    assert screen.application_id(window) == "com.pellora.bastor"
    if screen.name == "x11":
        assert window.get_wm_class() == ("com.pellora.bastor", "com.pellora.bastor")


def test_window_is_twice_as_large_in_device_pixels_at_scale_two(launch, screen, scaled):
    agent = launch(env=scaled(2))
    window = screen.wait_for_window(TITLE, process=agent.process)
    assert screen.inner_size(window) == (840, 1200)


def test_window_is_shown_focused_and_offers_every_control(launch, x11, window_manager):
    agent = launch()
    window = x11.wait_for_window(TITLE, process=agent.process)
    frame_ids = set()
    node = window
    # Under a window manager the client window sits inside the manager's frame.
    while node is not None and node.id != x11.root.id:
        frame_ids.add(node.id)
        node = node.query_tree().parent
    assert wait_until(lambda: x11.active_window() in frame_ids), "the window has the focus"
    actions = wait_until(lambda: x11.allowed_actions(window))
    for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                   "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_CLOSE"):
        assert action in actions
    state = x11.net_wm_state(window)
    for flag in ("_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_FULLSCREEN",
                 "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"):
        assert flag not in state
    assert x11.inner_size(window) == (420, 600)


@pytest.mark.parametrize("args", [
    ["--unknown-option"],
    ["positional", "--organization=acme", "-x"],
    ["--g-fatal-warnings-not-really", "--", "--help-all-of-it"],
])
def test_unknown_arguments_are_ignored(launch, screen, args):
    agent = launch(args=args)
    window = screen.wait_for_window(TITLE, process=agent.process)
    assert screen.inner_size(window) == (420, 600)


def test_closing_the_window_ends_the_process_with_status_zero(running_agent, screen):
    # On Wayland the compositor closes it, as when the user closes it there.
    agent, window = running_agent
    screen.request_close(window)
    assert agent.wait(timeout=20) == 0
    assert agent.complaints() == b""


def test_closing_under_a_window_manager_ends_the_process_with_status_zero(launch, x11, window_manager):
    agent = launch()
    window = x11.wait_for_window(TITLE, process=agent.process)
    x11.request_close(window)
    assert agent.wait(timeout=20) == 0
    assert agent.complaints() == b""


def test_without_a_display_the_agent_fails_with_status_101(launch):
    agent = launch(unset=("DISPLAY", "WAYLAND_DISPLAY"))
    assert agent.wait(timeout=20) == 101
    stderr = agent.stderr().decode()
    assert "Failed to initialize gtk backend!" in stderr
    assert "Failed to initialize GTK" in stderr


def test_an_unreachable_display_fails_the_same_way(launch, screen):
    agent = launch(env=screen.unreachable_env(), unset=("DISPLAY", "WAYLAND_DISPLAY"))
    assert agent.wait(timeout=20) == 101
    assert "Failed to initialize gtk backend!" in agent.stderr().decode()


@pytest.mark.parametrize("xdg_data_home, expected", [
    ("{tmp}/data", "{tmp}/data/com.pellora.bastor"),
    ("relative/data", "{home}/.local/share/com.pellora.bastor"),
    (None, "{home}/.local/share/com.pellora.bastor"),
])
def test_web_data_folder_follows_xdg_data_home(launch, screen, tmp_path, home, xdg_data_home, expected):
    fill = lambda text: text.format(tmp=tmp_path, home=home)
    env = {} if xdg_data_home is None else {"XDG_DATA_HOME": fill(xdg_data_home)}
    agent = launch(env=env)
    screen.wait_for_window(TITLE, process=agent.process)
    folder = tmp_path.joinpath(fill(expected))
    assert wait_until(folder.is_dir), f"{folder} was not created"
    assert not (home / "relative").exists() and not (tmp_path / "relative").exists()


@pytest.mark.parametrize("stderr, own", [
    # What a desktop's libraries print in the web process is not the agent's.
    (b"\n(WebKitWebProcess:2): GLib-GIO-WARNING **: 06:42:00.642: Failed to create file monitor for "
     b"/h/.config/glib-2.0/settings/keyfile: Unable to find default local file monitor type\n", b""),
    (b"\n** (WebKitWebProcess:2): WARNING **: 06:34:22.837: Can't connect to a11y bus: no\n", b""),
    (b"\n(WebKitNetworkProcess:7): GLib-Net-WARNING **: 06:34:22.837: something\n", b""),
    # The agent's own messages, and anything no process claims, stay.
    (b"\n(com.pellora.bastor:4242): Gtk-WARNING **: 06:34:22.837: cannot open display\n",
     b"\n(com.pellora.bastor:4242): Gtk-WARNING **: 06:34:22.837: cannot open display\n"),
    (b"fatal error in thread 'main'\n\n(WebKitWebProcess:2): Gdk-WARNING **: x\nleft\n",
     b"fatal error in thread 'main'\nleft\n"),
])
def test_a_stderr_check_counts_the_agents_own_output_only(stderr, own):
    assert agents_own_output(stderr) == own
