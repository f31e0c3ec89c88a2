"""A session bus of a test's own, made by dbus-run-session as a desktop
session makes one: the services it starts on demand (the accessibility bus)
end with it."""
import os
import signal
import subprocess

# Tells the bus's address, then holds the session open until its input closes.
HOLD = 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'


class SessionBus:
    def __init__(self):
        self.process = subprocess.Popen(["dbus-run-session", "--", "sh", "-c", HOLD],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, start_new_session=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("dbus-run-session did not start a session bus")

    def env(self):
        """What a process is given to use this bus."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        # Whatever the session started and left behind goes too.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
