"""Another application's window, which the user works in: `other_application.py
TITLE` shows a small GTK window titled TITLE with a text field that has the
keyboard focus, until the program is ended."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main(title):
    window = Gtk.Window(title=title)
    window.set_default_size(200, 100)
    window.add(Gtk.Entry())
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1])
