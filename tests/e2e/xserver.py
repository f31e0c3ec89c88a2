"""A private X server (Xvfb), started and stopped by the end-to-end fixtures
and by the benchmarks."""
import os
import select
import subprocess
import time


class XServer:
    def __init__(self, width=1920, height=1440):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_fd], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        try:
            self.display = f":{self._read_display_number(read_fd)}"
        except Exception:
            self.stop()
            raise

    def _read_display_number(self, fd, timeout=20.0):
        deadline = time.monotonic() + timeout
        data = b""
        try:
            while not data.endswith(b"\n"):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("Xvfb did not start")
                ready, _, _ = select.select([fd], [], [], 0.1)
                if not ready:
                    continue
                chunk = os.read(fd, 16)
                if not chunk:
                    raise RuntimeError("Xvfb closed its display pipe")
                data += chunk
        finally:
            os.close(fd)
        return int(data.strip())

    def stop(self):
        end(self.process)


def end(process):
    """Ends a process: politely first, then for sure."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class WindowManager:
    """A small window manager (openbox) for behaviour that needs one."""

    def __init__(self, display):
        env = dict(os.environ, DISPLAY=display)
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def stop(self):
        end(self.process)
