"""Events per second from native code to the page, measured inside the page.

Each run is a fresh WebDriver session on the automation build of one program;
the same loop text (js/event_loop.js) runs in its page: native code sends a
burst of events to one listener, and the page times the burst from its
request to the last event's arrival. The agent sends through its event group
(the automation build's echo, repeated); raw calls
webkit_web_view_call_async_javascript_function once an event.
"""
import os

from harness.invoke_bench import loop_with_cpu
from harness.programs import alternate_runs

LOOP = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "js", "event_loop.js")).read()


def one_run(program, display, organization, count, warmup, tag):
    result, main_cpu, web_cpu = loop_with_cpu(program, display, organization, f"events-{tag}.log", LOOP,
                                              count, warmup, organization)
    if result["wrong"]:
        raise RuntimeError(f"{program.label}: {result['wrong']} events came with another payload")
    elapsed_ms = float(result["elapsed"])
    total = count + warmup
    return {
        "elapsed_ms": elapsed_ms,
        "events_per_s": count / (elapsed_ms / 1000.0),
        "us_per_event": elapsed_ms * 1000.0 / count,
        "main_cpu_us": main_cpu * 1e6 / total,
        "web_cpu_us": web_cpu * 1e6 / total,
    }


def run(agent, raw, display, organization, runs, count, warmup, progress):
    return alternate_runs(agent, raw, runs,
                          lambda program, tag: one_run(program, display, organization, count, warmup, tag),
                          lambda line: progress(f"events {line}"),
                          lambda f: f"{f['events_per_s']:10.0f} events/s ({f['elapsed_ms']:.1f} ms)")
