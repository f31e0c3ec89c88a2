"""Private headless Wayland compositors, started and stopped by the
end-to-end fixtures and by the Wayland unit tests: sway, and what it tells
about its windows; and GNOME's mutter.

sway refuses to run as root. Run as root, the compositor runs as an
unprivileged system user created for it; a client running as root still
connects to its socket, which is linked into the client's runtime folder
(WebKit's sandbox binds the socket it finds there into the web process)."""
import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time

from session_bus import bus_without_services
from xserver import end

COMPOSITOR_USER = "pellora-compositor"
# Every window floats at the size it asks for, without a border, on one
# output as large as the tests' X screen.
CONFIG = """\
output HEADLESS-1 resolution 1920x1440 position 0 0
for_window [app_id=".*"] floating enable
for_window [title=".*"] floating enable
default_border none
default_floating_border none
"""


def compositor_account():
    """(uid, gid) the compositor runs as: this user's, or an unprivileged one's when root."""
    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(COMPOSITOR_USER)
    except KeyError:
        # Another test starting at the same time may create it first.
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", COMPOSITOR_USER], timeout=60, capture_output=True)
        entry = pwd.getpwnam(COMPOSITOR_USER)
    return entry.pw_uid, entry.pw_gid


class Sway:
    def __init__(self, width=1920, height=1440):
        self.folder = tempfile.mkdtemp(prefix="pellora-sway-")
        uid, gid = compositor_account()
        os.chown(self.folder, uid, gid)
        os.chmod(self.folder, 0o700)
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            f.write(CONFIG.replace("1920x1440", f"{width}x{height}"))
        os.chown(config, uid, gid)
        self.log = open(os.path.join(self.folder, "sway.log"), "wb")
        env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.folder, "HOME": self.folder,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        as_user = {"user": uid, "group": gid, "extra_groups": []} if os.getuid() == 0 else {}
        self.process = subprocess.Popen(["sway", "--config", config], env=env, cwd=self.folder,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                        start_new_session=True, **as_user)
        try:
            self.socket_name, self.ipc_socket = self._wait_for_sockets()
        except Exception:
            self.stop()
            raise

    def _wait_for_sockets(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"sway exited with {self.process.returncode}: {self.log_text()}")
            names = os.listdir(self.folder)
            display = next((n for n in names if n.startswith("wayland-") and not n.endswith(".lock")), None)
            ipc = next((n for n in names if n.startswith("sway-ipc.")), None)
            if display and ipc:
                return display, os.path.join(self.folder, ipc)
            time.sleep(0.05)
        raise RuntimeError(f"sway did not open its sockets: {self.log_text()}")

    def log_text(self):
        with open(os.path.join(self.folder, "sway.log"), "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    @property
    def display(self):
        """What WAYLAND_DISPLAY names, in a runtime folder the socket was linked into."""
        return self.socket_name

    def link_socket_into(self, runtime_folder):
        """Makes the compositor's socket reachable as `display` from `runtime_folder`."""
        os.link(os.path.join(self.folder, self.socket_name), os.path.join(runtime_folder, self.socket_name))

    def client_env(self):
        """An environment for a tool (grim) that connects as a client of the compositor."""
        return {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.folder, "WAYLAND_DISPLAY": self.socket_name}

    def message(self, *args, kind=None):
        command = ["swaymsg", "--raw", "--socket", self.ipc_socket]
        if kind:
            command += ["--type", kind]
        result = subprocess.run(command + list(args), capture_output=True, timeout=30, check=True)
        return json.loads(result.stdout)

    def windows(self):
        """Every client window the compositor shows: name, app_id, pid, rect (logical pixels), con id."""
        found = []
        stack = [self.message(kind="get_tree")]
        while stack:
            node = stack.pop()
            if node.get("pid") is not None:
                found.append(node)
            stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return found

    def output_scale(self):
        return self.message(kind="get_outputs")[0]["scale"]

    def set_scale(self, scale):
        self.message("output", "*", "scale", str(scale))

    def close(self, window):
        """What the compositor does when the user closes the window: an xdg close request."""
        self.message(f"[con_id={window['id']}]", "kill")

    def screenshot(self, path, rect=None, image_type="png"):
        """An image of the output, or of `rect` (logical pixels) of it, in device pixels."""
        command = ["grim", "-t", image_type]
        if rect is not None:
            command += ["-g", f"{rect['x']},{rect['y']} {rect['width']}x{rect['height']}"]
        subprocess.run(command + [str(path)], env=self.client_env(), check=True, timeout=30,
                       capture_output=True)

    def stop(self):
        end(self.process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Mutter:
    """GNOME's compositor, headless (`mutter --headless --wayland`), with
    one virtual monitor, on a session bus of its own (one that starts no
    services), which it needs. Without GNOME Shell it has no way to tell
    about its windows: what a test learns, it learns from the clients."""

    def __init__(self, width=1024, height=768):
        self.folder = tempfile.mkdtemp(prefix="pellora-mutter-")
        os.chmod(self.folder, 0o700)
        self.log = open(os.path.join(self.folder, "mutter.log"), "wb")
        env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.folder, "HOME": self.folder}
        # The bus's address, then the compositor in the same session.
        script = ('echo "$DBUS_SESSION_BUS_ADDRESS"; '
                  f'exec mutter --headless --wayland --no-x11 --virtual-monitor {width}x{height}')
        config = bus_without_services(self.folder)
        self.process = subprocess.Popen(["dbus-run-session", f"--config-file={config}", "--", "sh", "-c", script],
                                        env=env, cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log,
                                        start_new_session=True)
        try:
            self.bus_address = self.process.stdout.readline().decode().strip()
            self.socket_name = self._wait_for_socket()
        except Exception:
            self.stop()
            raise

    def _wait_for_socket(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"mutter exited with {self.process.returncode}: {self.log_text()}")
            if os.path.exists(os.path.join(self.folder, "wayland-0")):
                return "wayland-0"
            time.sleep(0.05)
        raise RuntimeError(f"mutter did not open its socket: {self.log_text()}")

    def log_text(self):
        with open(os.path.join(self.folder, "mutter.log"), "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def keyboard(self):
        """A virtual keyboard of the compositor's seat (a remote desktop
        session of mutter's own D-Bus interface), whose keystrokes go to the
        window that has the focus, as the user's do."""
        return VirtualKeyboard(self.bus_address)

    def link_socket_into(self, runtime_folder):
        """Makes the compositor's socket reachable as WAYLAND_DISPLAY from `runtime_folder`."""
        os.link(os.path.join(self.folder, self.socket_name), os.path.join(runtime_folder, self.socket_name))

    def client_env(self, runtime_folder):
        """What a client of the compositor is given, its runtime folder one the socket was linked into."""
        return {"XDG_RUNTIME_DIR": str(runtime_folder), "WAYLAND_DISPLAY": self.socket_name, "GDK_BACKEND": "wayland"}

    def stop(self):
        # The session's bus and the compositor go together: the whole group.
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process.stdout.close()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


# evdev keycodes
KEY_A = 30
KEY_LEFTALT = 56
KEY_F4 = 62


class VirtualKeyboard:
    REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop"
    SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self, bus_address):
        from gi.repository import Gio
        # The session lasts as long as the connection that made it.
        self.connection = Gio.DBusConnection.new_for_address_sync(
            bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.session = self._call("/org/gnome/Mutter/RemoteDesktop", self.REMOTE_DESKTOP, "CreateSession")[0]
        self._call(self.session, self.SESSION, "Start")

    def _call(self, path, interface, method, args=None):
        return self.connection.call_sync(self.REMOTE_DESKTOP, path, interface, method, args, None, 0, 20000,
                                         None).unpack()

    def press(self, *keycodes):
        """One keystroke: the keys (evdev keycodes) pressed in order and released
        in the reverse order. A by default."""
        from gi.repository import GLib
        keycodes = keycodes or (KEY_A,)
        for keycode, pressed in [(k, True) for k in keycodes] + [(k, False) for k in reversed(keycodes)]:
            self._call(self.session, self.SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (keycode, pressed)))

    def close(self):
        self._call(self.session, self.SESSION, "Stop")
        self.connection.close_sync(None)
