"""Invoke round trips per second, measured inside the page.

Each run is a fresh WebDriver session on the automation build of one program;
the same loop text (js/invoke_loop.js) runs in its page and times itself with
performance.now(), so neither WebDriver nor the harness is in the figure.
Beside it, the CPU time that the program's own process and its web process
spend per call, read from /proc around the loop.
"""
import os
import time

from harness import processes
from webdriver_session import WebDriverSession  # bench/run puts tests/e2e on the path
from harness.programs import alternate_runs

LOOP = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "js", "invoke_loop.js")).read()

READY = """
return document.readyState === "complete" && typeof window.__SHELL__ === "object"
  && document.getElementById("org-id").textContent.startsWith("Organization:");
"""


def wait_ready(driver, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not driver.execute_script(READY):
        if time.monotonic() > deadline:
            raise RuntimeError("the page did not show its organisation line")
        time.sleep(0.05)


def program_processes(session, program):
    """The program's own process and its web processes, below the WebDriver
    server that started them."""
    tree = [pid for pid in processes.descendants(session.server.pid) if pid != session.server.pid]
    main = next(pid for pid in tree if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(program.binary))
    web = [pid for pid in tree if processes.command_name(pid).startswith("WebKitWebProces")]
    return main, web


def loop_with_cpu(program, display, organization, log_name, loop, *args):
    """Runs `loop` in a new session of `program` once its page is ready; its
    result, and the CPU seconds that the program's own process and its web
    processes spent meanwhile: less disturbed than the elapsed time by other
    work on the machine."""
    session = WebDriverSession(program.binary, program.env(display, organization),
                               program.log(log_name), cwd=program.home)
    try:
        driver = session.driver
        driver.set_script_timeout(600)
        wait_ready(driver)
        main, web = program_processes(session, program)
        before = {pid: processes.cpu_seconds(pid) for pid in [main, *web]}
        result = driver.execute_async_script(loop, *args)
        after = {pid: processes.cpu_seconds(pid) for pid in [main, *web]}
    finally:
        session.close()
    if "error" in result:
        raise RuntimeError(f"{program.label}: the loop failed: {result['error']}")
    return result, after[main] - before[main], sum(after[pid] - before[pid] for pid in web)


def one_run(program, display, organization, calls, warmup, tag):
    result, main_cpu, web_cpu = loop_with_cpu(program, display, organization, f"invoke-{tag}.log", LOOP,
                                              calls, warmup)
    if result["answer"] != organization:
        raise RuntimeError(f"{program.label}: answered {result['answer']!r}, not {organization!r}")
    elapsed_ms = float(result["elapsed"])
    total = calls + warmup
    return {
        "elapsed_ms": elapsed_ms,
        "calls_per_s": calls / (elapsed_ms / 1000.0),
        # Over the warm-up and the timed calls together (and one WebDriver command).
        "main_cpu_us": main_cpu * 1e6 / total,
        "web_cpu_us": web_cpu * 1e6 / total,
    }


def run(agent, raw, display, organization, runs, calls, warmup, progress):
    return alternate_runs(agent, raw, runs,
                          lambda program, tag: one_run(program, display, organization, calls, warmup, tag),
                          lambda line: progress(f"invoke {line}"),
                          lambda f: f"{f['calls_per_s']:10.0f} calls/s ({f['elapsed_ms']:.1f} ms)")
