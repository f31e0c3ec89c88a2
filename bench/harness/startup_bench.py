"""Start-up to the organisation line, and peak memory, of the release builds.

The clock starts just before the harness starts the program and stops when
the organisation line of the page shows its final pixels in the program's
window. Which pixels those are is learnt once per program before the timed
runs (calibration): the program is started, its window is left until nothing
in it has changed for a while, and the second band of text rows of the page
(heading, organisation line, status line) is kept as the reference.

During a timed run the harness looks for the program's window every 10 ms
until it is mapped, then sleeps until the X server reports drawing in it
(DAMAGE extension) and compares that band of the window with the reference
after each drawing; no WebDriver, no change to either program.
"""
import time

from harness import processes
from harness.programs import TITLE, alternate_runs
from harness.xdisplay import Region, text_bands


def _launch(program, display, organization, tag):
    return processes.start([program.binary], program.env(display, organization), program.log(f"startup-{tag}.log"),
                           cwd=program.home)


def _close(screen, process, window):
    if window is not None and process.poll() is None:
        screen.request_close(window)  # as a user closing the window
        processes.end_group(process, grace=5.0)
    else:
        processes.stop_group(process, grace=5.0)
    deadline = time.monotonic() + 5.0
    while screen.windows_titled(TITLE) and time.monotonic() < deadline:
        time.sleep(0.02)


def _wait_for_window(screen, process, timeout):
    deadline = time.monotonic() + timeout
    while True:
        window = screen.find_window(TITLE, process.pid)
        if window is not None:
            return window
        if process.poll() is not None:
            raise RuntimeError(f"exited with {process.returncode} before showing its window")
        if time.monotonic() > deadline:
            raise RuntimeError("showed no window")
        time.sleep(0.05)


def calibrate(program, screen, display, organization, stable_for=1.5, timeout=30.0):
    """The band of window rows that shows the organisation line, as it looks
    once the page has settled."""
    process = _launch(program, display, organization, "calibration")
    window = None
    try:
        window = _wait_for_window(screen, process, timeout)
        deadline = time.monotonic() + timeout
        last = None
        since = time.monotonic()
        bands = []
        while True:
            image = screen.image(window)
            now = time.monotonic()
            if image != last:
                last, since = image, now
                bands = text_bands(*last) if last is not None else []
            elif len(bands) >= 3 and now - since >= stable_for:
                break
            if now > deadline:
                raise RuntimeError(f"{program.label}: the window did not settle on three lines of text "
                                   f"(it shows {len(bands)})")
            time.sleep(0.1)
        width, height, pixels = last
        first, last_row = bands[1]
        stride = len(pixels) // height
        y = max(0, first - 3)
        end = min(height, last_row + 4)
        return Region(y, width, end - y, pixels[y * stride:end * stride])
    finally:
        _close(screen, process, window)


def one_run(program, screen, region, display, organization, settle, tag, timeout=30.0):
    screen.rearm()
    start = time.monotonic()
    process = _launch(program, display, organization, tag)
    window = None
    window_at = None
    try:
        while True:
            if window is None:
                window = screen.find_window(TITLE, process.pid)
                if window is not None:
                    window_at = time.monotonic()
                    screen.watch(window)
            if window is not None and screen.shows(window, region):
                line_at = time.monotonic()
                break
            if process.poll() is not None:
                raise RuntimeError(f"{program.label} exited with {process.returncode} during start-up")
            if time.monotonic() - start > timeout:
                raise RuntimeError(f"{program.label}: no organisation line within {timeout} s")
            # Until the window is there, look for it often; then sleep until
            # something is drawn in it (the timeout is only a safety net).
            screen.wait_for_drawing(0.01 if window is None else 0.05)
            screen.rearm()
        screen.unwatch()
        # Memory is read once the page has settled; VmHWM is each process's
        # peak since it started.
        time.sleep(settle)
        memory = processes.MemorySnapshot(process.pid)
    finally:
        if screen.watched:
            screen.unwatch()
        _close(screen, process, window)
    return {
        "window_ms": (window_at - start) * 1000.0,
        "line_ms": (line_at - start) * 1000.0,
        "main_hwm_mib": memory.main_hwm_kib / 1024.0,
        "tree_hwm_mib": memory.tree_hwm_kib / 1024.0,
        "tree_pss_mib": memory.tree_pss_kib / 1024.0,
        "processes": memory.names(),
    }


def run(agent, raw, screen, display, organization, runs, settle, progress):
    regions = {}
    for program in (agent, raw):
        regions[program.label] = calibrate(program, screen, display, organization)
        progress(f"start-up {program.label:5} calibrated: organisation line in rows "
                 f"{regions[program.label].y}..{regions[program.label].y + regions[program.label].height - 1}")
    a, r = regions[agent.label], regions[raw.label]
    identical = (a.y, a.height, a.width, a.pixels) == (r.y, r.height, r.width, r.pixels)
    results = alternate_runs(
        agent, raw, runs,
        lambda program, tag: one_run(program, screen, regions[program.label], display, organization, settle, tag),
        lambda line: progress(f"start-up {line}"),
        lambda f: (f"line {f['line_ms']:7.1f} ms, main {f['main_hwm_mib']:6.1f} MiB, "
                   f"tree {f['tree_hwm_mib']:6.1f} MiB ({len(f['processes'])} processes)"))
    return results, identical
