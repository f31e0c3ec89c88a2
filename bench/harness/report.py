"""Medians, ratios and the printed tables. Figures are reported, never judged:
the goal column is there to read, and nothing fails on a number."""
import statistics


def _values(runs, key):
    return [run[key] for run in runs]


def row(name, agent_runs, raw_runs, key, digits, goal=""):
    a = _values(agent_runs, key)
    r = _values(raw_runs, key)
    am, rm = statistics.median(a), statistics.median(r)
    # Run i of the agent against run i of raw, which ran right after it: a
    # slow change in the machine's load cancels out of each pair.
    paired = [x / y for x, y in zip(a, r) if y]
    return {
        "name": name,
        "agent": am,
        "raw": rm,
        "ratio": am / rm if rm else float("nan"),
        "paired": statistics.median(paired) if paired else float("nan"),
        "goal": goal,
        "agent_range": (min(a), max(a)),
        "raw_range": (min(r), max(r)),
        "digits": digits,
    }


def table(title, rows, out):
    out(title)
    head = (f"  {'':38} {'agent':>10} {'raw':>10} {'agent/raw':>10} {'paired':>7} {'goal':>7}"
            f"   {'agent min..max':>19}   {'raw min..max':>19}")
    out(head)
    out("  " + "-" * (len(head) - 2))
    for r in rows:
        d = r["digits"]
        fmt = lambda v: f"{v:,.{d}f}"  # noqa: E731
        ar = f"{fmt(r['agent_range'][0])}..{fmt(r['agent_range'][1])}"
        rr = f"{fmt(r['raw_range'][0])}..{fmt(r['raw_range'][1])}"
        out(f"  {r['name']:38} {fmt(r['agent']):>10} {fmt(r['raw']):>10} {r['ratio']:>10.3f} {r['paired']:>7.3f}"
            f" {r['goal']:>7}   {ar:>19}   {rr:>19}")
    out("  agent/raw: the ratio of the medians; paired: the median of the ratios of run i of each program.")
    out("")


def invoke_rows(results, agent, raw):
    a, r = results[agent], results[raw]
    for runs in (a, r):
        for run in runs:
            run["us_per_call"] = 1e6 / run["calls_per_s"]
    return [
        row("round trips per second (median)", a, r, "calls_per_s", 0, ">= 1.00"),
        row("microseconds per round trip", a, r, "us_per_call", 1),
        row("CPU per call, program process, us", a, r, "main_cpu_us", 1),
        row("CPU per call, web process, us", a, r, "web_cpu_us", 1),
    ]


def event_rows(results, agent, raw):
    a, r = results[agent], results[raw]
    return [
        row("events per second (median)", a, r, "events_per_s", 0, ">= 0.90"),
        row("microseconds per event", a, r, "us_per_event", 1),
        row("CPU per event, program process, us", a, r, "main_cpu_us", 1),
        row("CPU per event, web process, us", a, r, "web_cpu_us", 1),
    ]


def binary_rows(results, agent, raw):
    a, r = results[agent], results[raw]
    return [
        row("ms per round trip (mean)", a, r, "ms_per_trip", 2, "<= 1.20"),
        row("ms per round trip (median trip)", a, r, "median_trip_ms", 2),
        row("MiB/s (both ways)", a, r, "mib_per_s", 1),
        row("CPU per round trip, program, ms", a, r, "main_cpu_ms", 2),
        row("CPU per round trip, web process, ms", a, r, "web_cpu_ms", 2),
    ]


def startup_rows(results, agent, raw):
    a, r = results[agent], results[raw]
    return [
        row("window shown, ms", a, r, "window_ms", 1),
        row("organisation line written, ms", a, r, "line_ms", 1, "<= 0.85"),
        row("peak RSS, main process, MiB", a, r, "main_hwm_mib", 1, "<= 1.00"),
        row("peak RSS, process tree (sum), MiB", a, r, "tree_hwm_mib", 1),
        row("PSS, process tree after settle, MiB", a, r, "tree_pss_mib", 1, "<= 0.90"),
    ]
