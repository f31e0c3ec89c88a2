"""Looking at and talking to the agent's window as an X11 client does."""
import subprocess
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

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, timeout=30,
                       env={"DISPLAY": self.display.get_display_name(), "PATH": "/usr/bin:/bin"})

    def pointer(self):
        """Where the pointer is on the screen."""
        reply = self.root.query_pointer()
        return reply.root_x, reply.root_y

    def move_pointer(self, x, y):
        """Moves the pointer to (x, y) of the screen and waits until it is
        there. xdotool's wait is for the pointer to move, and one that is
        there already never does (it gives up after 15 s)."""
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))

    def click(self, x, y, button="1"):
        """A real click at (x, y) of the screen."""
        self.move_pointer(x, y)
        self.xdotool("click", button)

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

    def _pid(self, window):
        try:
            prop = window.get_full_property(self.atom("_NET_WM_PID"), Xatom.CARDINAL)
            return prop.value[0] if prop is not None and len(prop.value) else None
        except xerror.XError:
            return None

    def find_windows(self, title, mapped_only=True, pid=None):
        """Windows titled `title`; with `pid`, only those of that process
        (another agent may show the same title on this display)."""
        found = []
        stack = [self.root]
        while stack:
            window = stack.pop()
            for child in self._children(window):
                if (self._title(child) == title and (not mapped_only or self._mapped(child))
                        and (pid is None or self._pid(child) == pid)):
                    found.append(child)
                stack.append(child)
        return found

    def wait_for_window(self, title, timeout=30.0, process=None, pid=None):
        """The window titled `title` of the process `pid`, or of `process`
        (which is also watched for an early end), or of any process."""
        if pid is None and process is not None:
            pid = process.pid
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.find_windows(title, pid=pid)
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

    def user_time(self, window):
        """When the user last acted in a client window (_NET_WM_USER_TIME, on the
        window itself or on the one its _NET_WM_USER_TIME_WINDOW names), or None."""
        holders = [window]
        named = window.get_full_property(self.atom("_NET_WM_USER_TIME_WINDOW"), Xatom.WINDOW)
        if named is not None and len(named.value):
            holders.append(self.display.create_resource_object("window", named.value[0]))
        times = []
        for holder in holders:
            prop = holder.get_full_property(self.atom("_NET_WM_USER_TIME"), Xatom.CARDINAL)
            times += list(prop.value) if prop is not None else []
        return max(times, default=None)

    def frames_of(self, window):
        """The window and the frames around it: under a window manager a client
        window sits inside the manager's frame, which may be what is active."""
        found = set()
        node = window
        while node is not None and node.id != self.root.id:
            found.add(node.id)
            node = node.query_tree().parent
        return found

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


class RootMessages:
    """What clients tell the window manager and the launcher through the root
    window, overheard on a connection of its own from the moment it is made:
    requests for the focus (_NET_ACTIVE_WINDOW) and startup notification
    (_NET_STARTUP_INFO)."""

    def __init__(self, display_name):
        self.display = xdisplay.Display(display_name)
        self.display.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        self.active_window = self.display.intern_atom("_NET_ACTIVE_WINDOW")
        self.startup_begin = self.display.intern_atom("_NET_STARTUP_INFO_BEGIN")
        self.startup_more = self.display.intern_atom("_NET_STARTUP_INFO")
        self.display.sync()
        self.requests = []
        self.startup = []
        self._startup_text = b""

    def _read(self):
        while self.display.pending_events():
            event = self.display.next_event()
            if event.type != X.ClientMessage:
                continue
            if event.client_type == self.active_window:
                source, time = event.data[1][0], event.data[1][1]
                self.requests.append((event.window.id, source, time))
            elif event.client_type in (self.startup_begin, self.startup_more):
                self._startup_piece(event.client_type == self.startup_begin, bytes(event.data[1]))

    def _startup_piece(self, begins, piece):
        # A message comes 20 bytes at a time and ends with a zero byte.
        if begins:
            self._startup_text = b""
        self._startup_text += piece
        if b"\0" in self._startup_text:
            self.startup.append(self._startup_text.split(b"\0", 1)[0].decode())
            self._startup_text = b""

    def focus_requests(self):
        """Every request for the focus so far, as (window id, source indication, time)."""
        self._read()
        return list(self.requests)

    def startup_messages(self):
        """Every startup notification message so far, as its text."""
        self._read()
        return list(self.startup)

    def close(self):
        self.display.close()
