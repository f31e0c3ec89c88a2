"""Looking at and talking to the agent's window as an X11 client does."""
import time

from Xlib import X, Xatom, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

from colours import TEAL, TOP_ROWS, count_colour


class X11:
    def __init__(self, display_name):
        self.display = xdisplay.Display(display_name)
        self.root = self.display.screen().root

    def close(self):
        self.display.close()

    def atom(self, name):
        return self.display.intern_atom(name)

    def _children(self, window):
        try:
            return window.query_tree().children
        except xerror.BadWindow:
            return []

    def _title(self, window):
        try:
            prop = window.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
            if prop is not None:
                return prop.value.decode("utf-8", "replace")
            name = window.get_wm_name()
            return name if isinstance(name, str) else None
        except xerror.XError:
            return None

    def _mapped(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            return False

    def find_windows(self, title, mapped_only=True):
        found = []
        stack = [self.root]
        while stack:
            window = stack.pop()
            for child in self._children(window):
                if self._title(child) == title and (not mapped_only or self._mapped(child)):
                    found.append(child)
                stack.append(child)
        return found

    def wait_for_window(self, title, timeout=30.0, process=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.find_windows(title)
            if windows:
                return windows[0]
            if process is not None and process.poll() is not None:
                raise AssertionError(f"the agent exited with {process.returncode} before showing a window")
            time.sleep(0.1)
        raise AssertionError(f"no window titled {title!r} within {timeout} s")

    def title(self, window):
        return self._title(window)

    def inner_size(self, window):
        geometry = window.get_geometry()
        return geometry.width, geometry.height

    def icons(self, window):
        """The images of _NET_WM_ICON as (width, height, ARGB pixels)."""
        prop = window.get_full_property(self.atom("_NET_WM_ICON"), Xatom.CARDINAL)
        values = list(prop.value) if prop is not None else []
        images = []
        while len(values) >= 2:
            width, height = values[0], values[1]
            pixels = values[2:2 + width * height]
            images.append((width, height, pixels))
            values = values[2 + width * height:]
        return images

    def protocols(self, window):
        return [self.display.get_atom_name(a) for a in (window.get_wm_protocols() or [])]

    def request_close(self, window):
        """What a window manager sends when the user clicks the close button.
        A window that is already gone needs no closing."""
        message = xevent.ClientMessage(
            window=window, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        try:
            window.send_event(message, event_mask=X.NoEventMask)
            self.display.sync()
        except xerror.XError:
            pass

    def net_wm_state(self, window):
        prop = window.get_full_property(self.atom("_NET_WM_STATE"), Xatom.ATOM)
        return [self.display.get_atom_name(a) for a in (prop.value if prop is not None else [])]

    def allowed_actions(self, window):
        prop = window.get_full_property(self.atom("_NET_WM_ALLOWED_ACTIONS"), Xatom.ATOM)
        return [self.display.get_atom_name(a) for a in (prop.value if prop is not None else [])]

    def active_window(self):
        prop = self.root.get_full_property(self.atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW)
        return prop.value[0] if prop is not None and len(prop.value) else None

    def root_position(self, window):
        """Where the window's top left corner is on the screen."""
        position = window.translate_coords(self.root, 0, 0)
        return -position.x, -position.y

    def pixels(self, window, x, y, width, height):
        """What the window shows in that rectangle, as rows of (r, g, b)."""
        image = window.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        rows = []
        for row in range(height):
            start = row * width * 4
            rows.append([(data[i + 2], data[i + 1], data[i]) for i in range(start, start + width * 4, 4)])
        return rows

    def teal_pixels(self, window):
        """How many pixels of the page heading's teal the window's top shows:
        the page is on screen."""
        width, height = self.inner_size(window)
        return count_colour(self.pixels(window, 0, 0, width, min(height, TOP_ROWS)), TEAL)

    def popup_menus(self):
        """The menus that are open (windows of a menu type that show over the
        others), with their screen geometry as (x, y, width, height)."""
        menu_types = {self.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"), self.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")}
        found = []
        for child in self._children(self.root):
            try:
                kind = child.get_full_property(self.atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM)
                if kind is None or not menu_types & set(kind.value) or not self._mapped(child):
                    continue
                g = child.get_geometry()
                found.append((g.x, g.y, g.width, g.height))
            except xerror.XError:
                continue
        return found
