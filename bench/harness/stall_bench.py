"""The longest time one command holds the agent's main thread, for each group
of commands, measured from the page of the automation build with no change
to the agent (see js/stall_probe.js for the method).

One WebDriver session runs every candidate, each `reps` times in a row; a
group's line is its candidate with the longest median stall.
"""
import os
import statistics
import struct
import zlib

from webdriver_session import WebDriverSession  # bench/run puts tests/e2e on the path
from harness.invoke_bench import wait_ready

PROBE = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "js", "stall_probe.js")).read()

# In the order they run. The event group's 10,000 listeners stay until the
# session ends, so it comes last.
CANDIDATES = [
    "image-new-64mib", "image-new-json", "image-from-bytes-64mib", "image-from-bytes-4096",
    "image-from-path-64mib", "image-rgba-4096",
    "menu-set-window-menu-shared", "menu-set-text-shared", "menu-set-text-wide-bar", "menu-new-largest",
    "window-available-monitors", "window-cursor-position", "window-current-monitor", "window-title-args",
    "window-set-title", "window-set-size", "window-set-position",
    "webview-size", "webview-all", "webview-devtools", "webview-zoom", "webview-clear-data",
    "path-join", "path-resolve", "path-normalize",
    "resources-close-image", "resources-close-many",
    "app-version-args", "app-bundle-type", "app-default-icon",
    "event-emit-numbers", "event-emit-string",
]
GROUPS = ["window", "webview", "resources", "path", "event", "app", "image", "menu"]
GOAL_MS = 50.0
MAX_FILE_BYTES = 64 * 1024 * 1024

RUN = """
const [name, reps, options, done] = arguments;
window.__STALL_PROBE__.run(name, reps, options).then(done, (error) => done({ error: String(error) }));
"""


def noise_png(path):
    """Writes the largest square PNG file of RGBA noise within the image
    group's file limit (stored, not compressed: every byte is there to
    decode) and returns its side."""

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    side = 4094
    while True:
        row = side * 4 + 1
        raw = bytearray(os.urandom(side * row))
        raw[::row] = bytes(side)  # filter type 0 on every row
        data = zlib.compress(bytes(raw), 0)
        if 8 + 25 + 12 + len(data) + 12 <= MAX_FILE_BYTES:
            break
        side -= 2
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", data))
        f.write(chunk(b"IEND", b""))
    return side


def run(agent, display, organization, reps, tail_ms, menu_shape, progress):
    files = os.path.join(agent.home, "stall-files")
    os.makedirs(files, exist_ok=True)
    png = os.path.join(files, "noise.png")
    side = noise_png(png)
    options = {
        "tail": tail_ms,
        "limit": 60000,
        "menuWide": menu_shape[0],
        "menuLeaves": menu_shape[1],
        "files": {"noisePng": {"path": png, "side": side, "size": os.path.getsize(png)}},
    }
    session = WebDriverSession(agent.binary, agent.env(display, organization), agent.log("stall.log"),
                               cwd=agent.home)
    results = []
    try:
        driver = session.driver
        driver.set_script_timeout(600)
        wait_ready(driver)
        driver.execute_script(PROBE)
        for name in CANDIDATES:
            result = driver.execute_async_script(RUN, name, reps, options)
            if "error" in result and "reps" not in result:
                raise RuntimeError(f"stall candidate {name} failed: {result['error']}")
            summarise(result)
            results.append(result)
            progress(f"stall {result['group']:9} {result['command']:26} {result['stall_ms']:8.1f} ms"
                     f"  (page {result['page_ms']:.1f} ms; {outcome(result)})")
    finally:
        session.close()
        try:
            os.remove(png)
        except OSError:
            pass
    return results


def summarise(result):
    stalls = [rep["stall"] for rep in result["reps"]]
    result["stall_ms"] = statistics.median(stalls)
    result["stall_range"] = (min(stalls), max(stalls))
    result["wait_ms"] = statistics.median(rep["wait"] for rep in result["reps"])
    result["page_ms"] = statistics.median(rep["pageBusy"] for rep in result["reps"])
    result["sync_ms"] = statistics.median(rep["sync"] for rep in result["reps"])
    result["idle_ms"] = statistics.median(rep["idle"] for rep in result["reps"])
    errors = sorted({rep["error"] for rep in result["reps"] if not rep["ok"]})
    result["errors"] = errors
    result["refused"] = any("not allowed by ACL" in error for error in errors)


def outcome(result):
    if not result["errors"]:
        return "answered"
    if result["refused"]:
        return "refused by the access check"
    return "rejected: " + "; ".join(result["errors"])[:160]


def table(results, reps, seconds, out):
    out(f"Worst main-thread stall per group: the longest wait of a ping (plugin:app|version) for the agent's "
        f"main thread while a heavy command runs, less an idle ping; median of {reps} repetitions; automation "
        f"build, agent only [{seconds:.0f} s]")
    head = (f"  {'group':10} {'command':26} {'stall ms':>9} {'min..max':>15} {'ping ms':>8} {'page ms':>8} "
            f"{'goal':>9}  {'':4}  input")
    out(head)
    out("  " + "-" * (len(head) + 40))
    for group in GROUPS:
        mine = [r for r in results if r["group"] == group]
        if not mine:
            continue
        # Commands the access check refuses run nothing: a group's worst is
        # among those that ran, when any did.
        ran = [r for r in mine if not r["refused"]] or mine
        worst = max(ran, key=lambda r: r["stall_ms"])
        low, high = worst["stall_range"]
        mark = "OVER" if worst["stall_ms"] > GOAL_MS else ""
        out(f"  {group:10} {worst['command']:26} {worst['stall_ms']:9.1f} {f'{low:.1f}..{high:.1f}':>15} "
            f"{worst['wait_ms']:8.1f} {worst['page_ms']:8.1f} {'<= 50 ms':>9}  {mark:4}  {worst['input']}"
            + ("" if not worst["errors"] else f" [{outcome(worst)}]"))
    over = [r for r in results if r["stall_ms"] > GOAL_MS and not r["refused"]]
    shown = {max([r for r in results if r["group"] == g and not r["refused"]] or
                 [r for r in results if r["group"] == g], key=lambda r: r["stall_ms"])["name"]
             for g in GROUPS if any(r["group"] == g for r in results)}
    others = [r for r in over if r["name"] not in shown]
    if others:
        out("  Other commands over 50 ms:")
        for r in others:
            out(f"    {r['group']:8} {r['command']:26} {r['stall_ms']:9.1f} ms  {r['input']}")
    refused = sorted({f"{r['group']}|{r['command']}" for r in results if r["refused"]})
    if refused:
        out("  Refused by the agent's access check, so they ran nothing: " + ", ".join(refused) + ".")
    notes = [r["note"] for r in results if r.get("note")]
    for note in dict.fromkeys(notes):
        out(f"  Note: {note}")
    out("  stall: the longest wait of a ping for the agent: its round trip less the median idle round trip and "
        "less the time the page itself was busy meanwhile (a lower bound when both were busy at once); ping ms: the "
        "longest round trip less the idle one, page time included (an upper bound); page ms: the page's own longest "
        "busy spell, its timer's longest gap. Every candidate and repetition is in results.json.")
    out("")
