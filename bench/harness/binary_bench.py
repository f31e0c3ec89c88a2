"""Binary round trips: the same pixels from the page to native code and back,
measured inside the page.

Each run is a fresh WebDriver session on the automation build of one program;
js/binary_loop.js runs in its page and times each round trip with
performance.now(). Beside it, the CPU time that the program's own process and
its web process spend per round trip, read from /proc around the loop.
"""
import os
import statistics

from harness.invoke_bench import loop_with_cpu
from harness.programs import alternate_runs

LOOP = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "js", "binary_loop.js")).read()

MIB = 1024 * 1024


def one_run(program, display, organization, trips, warmup, side, tag):
    result, main_cpu, web_cpu = loop_with_cpu(program, display, organization, f"binary-{tag}.log", LOOP,
                                              program.label, trips, warmup, side)
    if not result["same"]:
        raise RuntimeError(f"{program.label}: the bytes that came back are not those sent")
    ms_per_trip = float(result["elapsed"]) / trips
    total = trips + warmup
    return {
        "ms_per_trip": ms_per_trip,
        "median_trip_ms": statistics.median(result["times"]),
        # Both ways: the bytes go to native code and come back.
        "mib_per_s": 2 * result["bytes"] / MIB / (ms_per_trip / 1000.0),
        "bytes": result["bytes"],
        # Over the warm-up and the timed round trips together.
        "main_cpu_ms": main_cpu * 1e3 / total,
        "web_cpu_ms": web_cpu * 1e3 / total,
    }


def run(agent, raw, display, organization, runs, trips, warmup, side, progress):
    return alternate_runs(agent, raw, runs,
                          lambda program, tag: one_run(program, display, organization, trips, warmup, side, tag),
                          lambda line: progress(f"binary {line}"),
                          lambda f: f"{f['ms_per_trip']:8.1f} ms a round trip ({f['mib_per_s']:.0f} MiB/s)")
