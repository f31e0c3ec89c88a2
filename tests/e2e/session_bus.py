"""A session bus of a test's own, made by dbus-run-session as a desktop
session makes one: the services it starts on demand (the accessibility bus)
end with it."""
import os
import shutil
import signal
import subprocess
import tempfile

# Tells the bus's address, then holds the session open until its input closes.
HOLD = 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'


# A session bus that starts no service on demand: the desktop's portals and
# the accessibility bus, which a GTK client would otherwise start and wait
# for, are not there.
WITHOUT_SERVICES = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def bus_without_services(folder):
    """The path of a configuration of a session bus without services, written in `folder`."""
    path = os.path.join(folder, "session-without-services.conf")
    with open(path, "w") as f:
        f.write(WITHOUT_SERVICES)
    return path


class SessionBus:
    def __init__(self, config=None):
        options = [f"--config-file={config}"] if config else []
        # The services the bus starts keep their sockets in a runtime folder
        # of the bus's own (the accessibility bus's would otherwise be
        # ~/.cache/at-spi/bus, shared with any other test's bus).
        self.runtime = tempfile.mkdtemp(prefix="pellora-bus-")
        self.process = subprocess.Popen(["dbus-run-session", *options, "--", "sh", "-c", HOLD],
                                        env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime),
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
        shutil.rmtree(self.runtime, ignore_errors=True)
