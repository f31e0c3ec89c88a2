"""Watching what the benchmark's X server shows.

`Screen` is an X11 client of that server. It asks the DAMAGE extension to
report drawing on the screen and in a watched window, so a benchmark can sleep
until something is drawn and only then look at the window's pixels, instead of
polling them.
"""
import select

from Xlib import X, error as xerror
from Xlib.ext import damage

from x11 import X11  # the end-to-end tests' X11 client (bench/run puts tests/e2e on the path)


class Region:
    """A band of rows of a window, with the pixels it must show."""

    def __init__(self, y, width, height, pixels):
        self.y = y
        self.width = width
        self.height = height
        self.pixels = pixels


class Screen(X11):
    """The X11 client of the end-to-end tests (titles, closing a window as
    a user does), with drawing reported through DAMAGE."""

    def __init__(self, display_name):
        super().__init__(display_name)
        if not self.display.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.display.damage_query_version()
        # NonEmpty: one event each time the damage goes from empty to not
        # empty; `rearm` empties it again.
        self.damage = self.root.damage_create(damage.DamageReportNonEmpty)
        self.watched = []
        self.display.sync()
        self._net_wm_pid = self.display.intern_atom("_NET_WM_PID")

    def watch(self, window):
        """Also reports drawing into `window` and its descendants: drawing
        inside a window is not reported by the root's damage, which sees a
        new window mapped but not what is drawn in it afterwards."""
        stack = [window]
        while stack:
            current = stack.pop()
            try:
                if current.get_attributes().win_class != X.InputOutput:
                    continue
                self.watched.append(current.damage_create(damage.DamageReportNonEmpty))
                stack.extend(current.query_tree().children)
            except xerror.XError:
                continue
        self.display.sync()

    def unwatch(self):
        """Call while the watched windows still exist."""
        for watched in self.watched:
            self.display.damage_destroy(watched)
        self.watched = []
        try:
            self.display.sync()
        except xerror.XError:
            pass

    def rearm(self):
        """Drops the queued events and empties every damage, so that the next
        drawing sends a new event."""
        while self.display.pending_events():
            self.display.next_event()
        for each in [self.damage, *self.watched]:
            self.display.damage_subtract(each)
        self.display.sync()

    def wait_for_drawing(self, timeout):
        """Sleeps until an event arrives or `timeout` seconds have passed."""
        if self.display.pending_events():
            return
        select.select([self.display.fileno()], [], [], timeout)

    # Windows -----------------------------------------------------------------

    def _pid(self, window):
        prop = window.get_full_property(self._net_wm_pid, X.AnyPropertyType)
        return prop.value[0] if prop is not None and len(prop.value) else None

    def find_window(self, title, pid=None):
        """A mapped top-level window with this title (and, if given, of this process)."""
        try:
            children = self.root.query_tree().children
        except xerror.XError:
            return None
        for child in children:
            try:
                if child.get_attributes().map_state != X.IsViewable:
                    continue
                if self._title(child) != title:
                    continue
                if pid is not None and self._pid(child) != pid:
                    continue
                return child
            except xerror.XError:
                continue
        return None

    def windows_titled(self, title):
        found = []
        try:
            children = self.root.query_tree().children
        except xerror.XError:
            return found
        for child in children:
            try:
                if self._title(child) == title:
                    found.append(child)
            except xerror.XError:
                continue
        return found

    # Pixels ------------------------------------------------------------------

    def image(self, window, y=0, height=None):
        """The window's pixels (ZPixmap, 4 bytes a pixel) of rows y..y+height,
        with the window's width; None if the window cannot be read now."""
        try:
            geometry = window.get_geometry()
            if height is None:
                height = geometry.height - y
            reply = window.get_image(0, y, geometry.width, height, X.ZPixmap, 0xFFFFFFFF)
            return geometry.width, height, reply.data
        except xerror.XError:
            return None

    def shows(self, window, region):
        got = self.image(window, region.y, region.height)
        return got is not None and got[0] == region.width and got[2] == region.pixels


def text_bands(width, height, pixels):
    """The bands of consecutive rows that hold anything but the background
    (the colour of the bottom-right pixel), top to bottom, as (first, last)."""
    stride = len(pixels) // height
    background = pixels[stride * (height - 1) + 4 * (width - 1):stride * (height - 1) + 4 * width]
    blank = background * width
    bands = []
    start = None
    for row in range(height):
        line = pixels[row * stride:row * stride + 4 * width]
        if line != blank:
            if start is None:
                start = row
        elif start is not None:
            bands.append((start, row - 1))
            start = None
    if start is not None:
        bands.append((start, height - 1))
    return bands
