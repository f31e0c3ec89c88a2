"""Runs a command as a client of a private headless Wayland compositor:
WAYLAND_DISPLAY and SWAYSOCK name it, GDK_BACKEND is wayland, DISPLAY is
unset. The command's exit status is this program's.

    under_compositor.py [--] command [args...]"""
import os
import subprocess
import sys
import tempfile

from compositor import Sway


def main(command):
    if command[:1] == ["--"]:
        command = command[1:]
    compositor = Sway()
    try:
        with tempfile.TemporaryDirectory(prefix="pellora-runtime-") as runtime:
            compositor.link_socket_into(runtime)
            env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=compositor.display,
                       SWAYSOCK=compositor.ipc_socket, GDK_BACKEND="wayland")
            env.pop("DISPLAY", None)
            return subprocess.call(command, env=env)
    finally:
        compositor.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
