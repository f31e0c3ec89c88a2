"""A launcher the user works in, as a desktop's dock or file manager is:
`launcher_application.py TITLE` shows a small GTK window titled TITLE with a
text field that has the keyboard focus. Each line read on standard input
names a desktop entry file, which it launches through GIO with the display's
launch context (the startup id or activation token a desktop hands on). On
standard output it reports "active" and "inactive" as the display server
makes its window the active one and takes that away (the window's focused
state: a compositor without a keyboard sends no keyboard focus), "key" for
each key pressed in it, "launched PID" for each program it starts, and
"exited PID STATUS" (a wait status) when that program ends."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def report(word):
    print(word, flush=True)


def launched(entry, pid, _data):
    report(f"launched {pid}")
    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, pid, lambda pid, status: report(f"exited {pid} {status}"))


def launch(path):
    """As GNOME Shell launches an application: GIO with the display's launch
    context, keeping the child to learn how it ended."""
    entry = Gio.DesktopAppInfo.new_from_filename(path)
    context = Gdk.Display.get_default().get_app_launch_context()
    entry.launch_uris_as_manager([], context, GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD,
                                 None, None, launched, None)


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    launch(line.strip())
    return True


def on_state(window, event):
    if event.changed_mask & Gdk.WindowState.FOCUSED:
        report("active" if event.new_window_state & Gdk.WindowState.FOCUSED else "inactive")
    return False


def main(title):
    window = Gtk.Window(title=title)
    window.set_default_size(200, 100)
    window.add(Gtk.Entry())
    window.connect("destroy", Gtk.main_quit)
    window.connect("window-state-event", on_state)
    window.connect("key-press-event", lambda *_: report("key") and False)
    window.show_all()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      on_input)
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1])
