"""Whether the agent's memory stays put under repeated use: the resident size
of its main process after a warm-up and at the end of a long loop of one
kind of request, for each kind (a row each).

The agent alone, on its automation build: one WebDriver session, one
process, the rows one after the other, as a long-running agent would see
them. A new agent's process grows over its first ten thousand or so
requests of any kind (in WebKit's own memory) before WebKit gives most of
it back; the first row (the invokes) has that in its warm-up, so the later
rows show what their own loops keep.

The loops run in the page (js/soak_loops.js), in batches through
execute_async_script, so that WebDriver's round trip is paid once a batch;
only the reloads go through WebDriver, one refresh and readiness wait each.
Between batches the harness reads VmRSS from /proc/<pid>/status of the
agent's own process.
"""
import os
import time

from harness import processes
from webdriver_session import WebDriverSession  # bench/run puts tests/e2e on the path
from harness.invoke_bench import program_processes, wait_ready

LOOPS = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "js", "soak_loops.js")).read()

RUN = """
const [name, from, count, done] = arguments;
window.__SOAK__.run(name, from, count).then(done, (error) => done({ error: String(error) }));
"""

# name, what one iteration does, iterations
ROWS = [
    ("invoke", "invoke get_organization_id", 100000),
    ("image", "image.new 16x16 + resources.close", 10000),
    ("event", "event.listen + unlisten", 10000),
    ("reload", "reload, wait for the page", 500),
    ("menu", "menu.new + set_as_window_menu + close", 1000),
]
GOAL_MIB = 5.0
# Seconds before the warm and the last reading: idle work that the loop left
# (freeing, redrawing) runs first.
SETTLE = 1.0
KIB = 1024.0


def _web_kib(session, agent):
    """The resident size of the agent's web processes now (they may change
    over reloads)."""
    _, web = program_processes(session, agent)
    return sum(processes.resident_kib(pid) or 0 for pid in web)


def _batches(total, warmup, count):
    """The warm-up, then the rest of `total` iterations in `count` batches:
    (first iteration, iterations) each."""
    batches = [(0, warmup)]
    rest = total - warmup
    start = warmup
    for index in range(count):
        size = rest // count + (1 if index < rest % count else 0)
        if size:
            batches.append((start, size))
            start += size
    return batches


def one_row(session, agent, main, name, iterations, warmup_fraction, batch_count, progress):
    driver = session.driver
    warmup = max(1, round(iterations * warmup_fraction))
    samples = []  # (iterations done, main VmRSS KiB)

    def rss():
        value = processes.resident_kib(main)
        if value is None:
            raise RuntimeError(f"soak {name}: the agent's process {main} is gone")
        return value

    def batch(first, count):
        if name == "reload":
            for _ in range(count):
                driver.refresh()
                wait_ready(driver)
            return
        driver.execute_script(LOOPS)  # once a document: it defines nothing twice
        result = driver.execute_async_script(RUN, name, first, count)
        if "error" in result:
            raise RuntimeError(f"soak {name}: the loop failed: {result['error']}")

    start_kib = rss()
    started = time.monotonic()
    for index, (first, count) in enumerate(_batches(iterations, warmup, batch_count)):
        batch(first, count)
        if index == 0:
            time.sleep(SETTLE)
            warm_kib, warm_web_kib = rss(), _web_kib(session, agent)
        samples.append((first + count, rss()))
    elapsed = time.monotonic() - started
    time.sleep(SETTLE)
    end_kib, end_web_kib = rss(), _web_kib(session, agent)
    growth_kib = end_kib - warm_kib
    # A heap that grows until it has reached its working size levels off;
    # one that keeps what each iteration left grows in the second half of
    # the loop as much as in the first. Both readings are taken right after
    # a batch.
    halfway = warmup + (iterations - warmup) // 2
    half_kib = next(kib for done, kib in samples if done >= halfway)
    figure = {
        "iterations": iterations,
        "warmup": warmup,
        "seconds": elapsed,
        "start_mib": start_kib / KIB,
        "warm_mib": warm_kib / KIB,
        "end_mib": end_kib / KIB,
        "growth_mib": growth_kib / KIB,
        "second_half_mib": (samples[-1][1] - half_kib) / KIB,
        "peak_mib": max(kib for _, kib in samples) / KIB,
        "bytes_per_iteration": growth_kib * 1024.0 / max(1, iterations - warmup),
        "web_growth_mib": (end_web_kib - warm_web_kib) / KIB,
        "samples_mib": [(done, kib / KIB) for done, kib in samples],
        "met": growth_kib / KIB < GOAL_MIB,
    }
    progress(f"soak {name:7} {iterations:7,} iterations in {elapsed:6.1f} s: {figure['warm_mib']:.1f} -> "
             f"{figure['end_mib']:.1f} MiB ({figure['growth_mib']:+.2f} MiB)")
    return figure


def run(agent, display, organization, scale, warmup_fraction, batch_count, progress):
    results = {}
    session = WebDriverSession(agent.binary, agent.env(display, organization), agent.log("soak.log"),
                               cwd=agent.home)
    try:
        session.driver.set_script_timeout(600)
        wait_ready(session.driver)
        main, _ = program_processes(session, agent)
        for name, what, iterations in ROWS:
            count = max(2, round(iterations * scale))
            results[name] = one_row(session, agent, main, name, count, warmup_fraction, batch_count, progress)
            results[name]["what"] = what
    finally:
        session.close()
    return results


def table(results, warmup_fraction, seconds, out):
    out(f"Soak: the resident size (VmRSS) of the agent's main process after a warm-up (the first "
        f"{warmup_fraction:.0%} of each loop) and at the end; one loop a row, one after the other in one "
        f"session; automation build, agent only [{seconds:.0f} s]")
    head = (f"  {'loop':8} {'one iteration':40} {'iterations':>10} {'s':>6} {'warm MiB':>9} {'end MiB':>8} "
            f"{'growth MiB':>10} {'B/iter':>8} {'2nd half':>8} {'peak MiB':>9} {'web MiB':>8} {'goal':>9}  met")
    out(head)
    out("  " + "-" * (len(head) + 6))
    for name, _, _ in ROWS:
        if name not in results:
            continue
        r = results[name]
        out(f"  {name:8} {r['what']:40} {r['iterations']:>10,} {r['seconds']:6.1f} {r['warm_mib']:9.1f} "
            f"{r['end_mib']:8.1f} {r['growth_mib']:+10.2f} {r['bytes_per_iteration']:+8.0f} "
            f"{r['second_half_mib']:+8.2f} {r['peak_mib']:9.1f} {r['web_growth_mib']:+8.1f} {'< 5 MiB':>9}  "
            f"{'met' if r['met'] else 'not met'}")
    out(f"  warm and end: read {SETTLE:g} s after the warm-up and after the last iteration; growth: end less warm; "
        "B/iter: that growth over the iterations after the warm-up; 2nd half: the growth in MiB over the second half "
        "of them (a heap that grows to its working size and levels off shows none); peak: the highest reading after "
        "a batch; web MiB: the growth of the web processes' resident size from warm to end (the page's own memory, "
        "to read only). Every batch's reading is in results.json.")
    out("")
