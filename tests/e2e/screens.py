"""The display server the end-to-end tests run the agent on, seen the same way
whether it is an X server (Xvfb) or a Wayland compositor (sway): the agent's
windows, their size, what they show, and closing them as a user would.

PELLORA_E2E_DISPLAY=wayland chooses the compositor; X11 is the default."""
import os
import subprocess
import tempfile
import time

from colours import GREY, TEAL, TOP_ROWS, count_colour
from compositor import Sway
from x11 import X11
from xserver import XServer


def display_server_name():
    name = os.environ.get("PELLORA_E2E_DISPLAY", "x11")
    if name not in ("x11", "wayland"):
        raise ValueError(f"PELLORA_E2E_DISPLAY must be x11 or wayland, not {name!r}")
    return name


def wait_for(find, what, timeout, process):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = find()
        if found is not None:
            return found
        if process is not None and process.poll() is not None:
            raise AssertionError(f"the agent exited with {process.returncode} before showing a window")
        time.sleep(0.1)
    raise AssertionError(f"no window {what} within {timeout} s")


class X11Screen:
    name = "x11"

    def __init__(self):
        self.server = XServer()
        self.client = X11(self.server.display)
        self.scale = 1  # what agents started from now on are given in GDK_SCALE

    def agent_env(self, runtime_folder):
        return {"DISPLAY": self.server.display}

    def display_option(self):
        """The argument naming this display to GTK, and the variable it replaces."""
        return f"--display={self.server.display}", "DISPLAY"

    def unreachable_env(self):
        return {"DISPLAY": ":9999"}

    def use_scale(self, scale):
        """Environment entries that make the agent draw at `scale`."""
        self.scale = scale
        return {"GDK_SCALE": str(scale)}

    def wait_for_window(self, title, process=None, timeout=30.0):
        return self.client.wait_for_window(title, timeout=timeout, process=process)

    def windows_titled(self, title):
        """The shown windows titled `title`, now."""
        return self.client.find_windows(title)

    def title(self, window):
        return self.client.title(window)

    def application_id(self, window):
        return window.get_wm_class()[1]

    def inner_size(self, window):
        """The content area in device pixels."""
        return self.client.inner_size(window)

    def request_close(self, window):
        self.client.request_close(window)

    def top_rows(self, window):
        width, height = self.inner_size(window)
        return self.client.pixels(window, 0, 0, width, min(height, TOP_ROWS * self.scale))

    def stop(self):
        self.client.close()
        self.server.stop()


class WaylandScreen:
    name = "wayland"

    def __init__(self):
        self.compositor = Sway()

    def agent_env(self, runtime_folder):
        self.compositor.link_socket_into(runtime_folder)
        return {"WAYLAND_DISPLAY": self.compositor.display, "GDK_BACKEND": "wayland"}

    def display_option(self):
        return f"--display={self.compositor.display}", "WAYLAND_DISPLAY"

    def unreachable_env(self):
        return {"WAYLAND_DISPLAY": "wayland-99", "GDK_BACKEND": "wayland"}

    def use_scale(self, scale):
        # A Wayland client draws at the scale of the output it is on.
        self.compositor.set_scale(scale)
        return {}

    def _window(self, con_id):
        return next((w for w in self.compositor.windows() if w["id"] == con_id), None)

    def wait_for_window(self, title, process=None, timeout=30.0):
        def find():
            return next((w for w in self.compositor.windows()
                         if w.get("name") == title and w.get("visible", True)
                         and (process is None or w.get("pid") == process.pid)), None)
        return wait_for(find, f"titled {title!r}", timeout, process)

    def windows_titled(self, title):
        return [w for w in self.compositor.windows() if w.get("name") == title and w.get("visible", True)]

    def title(self, window):
        return self._window(window["id"])["name"]

    def application_id(self, window):
        return self._window(window["id"])["app_id"]

    def inner_size(self, window):
        """The content area in device pixels: the compositor's logical size times the output's scale."""
        rect = self._window(window["id"])["window_rect"]
        scale = self.compositor.output_scale()
        return round(rect["width"] * scale), round(rect["height"] * scale)

    def request_close(self, window):
        self.compositor.close(window)

    def top_rows(self, window):
        node = self._window(window["id"])
        if node is None:
            return []
        rect = dict(node["rect"])
        rect["height"] = min(rect["height"], TOP_ROWS)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "shot.ppm")
            try:
                self.compositor.screenshot(path, rect, image_type="ppm")
            except subprocess.CalledProcessError:
                return []
            return read_ppm(path)

    def stop(self):
        self.compositor.stop()


def read_ppm(path):
    """The rows of (r, g, b) of a binary PPM (P6, 8 bits a channel)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    position += 1
    magic, width, height, maximum = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    assert magic == b"P6" and maximum == 255, (magic, maximum)
    pixels = data[position:position + width * height * 3]
    return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def start_screen():
    return WaylandScreen() if display_server_name() == "wayland" else X11Screen()


def page_colours(screen, window):
    """How many pixels of the heading's teal and of the organisation line's grey
    the window's top shows."""
    rows = screen.top_rows(window)
    return count_colour(rows, TEAL), count_colour(rows, GREY)
