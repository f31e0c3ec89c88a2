"""A tiny GTK program that offers URIs to drag, as a file manager or a web
browser does: `drag_source.py TITLE X Y URI...` shows a window titled TITLE
at (X, Y) whose whole area starts a drag of the URIs as text/uri-list."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main(title, x, y, uris):
    window = Gtk.Window(title=title)
    window.set_default_size(200, 150)
    window.move(int(x), int(y))
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()
    area.connect("drag-data-get", lambda _widget, _drag, data, _info, _time: data.set_uris(uris))
    window.add(area)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])
