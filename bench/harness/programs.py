"""The two programs under comparison and the environment they run in."""
import os

TITLE = "Pellora Bastor"


class Program:
    """One measured program: its binary, and a home and runtime folder of its
    own that are kept from run to run (as a user's are)."""

    def __init__(self, label, binary, work_dir):
        self.label = label
        self.binary = binary
        self.home = os.path.join(work_dir, label, "home")
        self.runtime = os.path.join(work_dir, label, "runtime")
        self.logs = os.path.join(work_dir, label, "logs")
        for path in (self.home, self.logs):
            os.makedirs(path, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.chmod(self.runtime, 0o700)

    def env(self, display, organization):
        return {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "DISPLAY": display,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "ORGANIZATION_ID": organization,
            # No accessibility bus: GTK would otherwise start (or find) one
            # shared between runs, which only adds the same noise to both.
            "NO_AT_BRIDGE": "1",
        }

    def log(self, name):
        return os.path.join(self.logs, name)


def alternate(first, second, runs):
    """first, second, first, second, ... runs times each."""
    for index in range(runs):
        yield index, first
        yield index, second


def alternate_runs(agent, raw, runs, measure, progress, describe):
    """Runs `measure(program, tag)` alternately, `runs` times each; every
    figure by program label. `describe(figure)` is the progress line's end."""
    results = {agent.label: [], raw.label: []}
    for index, program in alternate(agent, raw, runs):
        figure = measure(program, f"{index}")
        results[program.label].append(figure)
        progress(f"{program.label:5} run {index + 1}/{runs}: {describe(figure)}")
    return results
