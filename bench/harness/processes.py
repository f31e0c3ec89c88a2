"""Starting a measured program, reading its memory, and ending it.

Every program runs in a session (and so a process group) of its own; WebKit's
web and network processes are its children and stay in that group. Ending a
run ends that group, by its id, and nothing else.
"""
import os
import subprocess

# Shared with the end-to-end tests (bench/run puts tests/e2e on the path).
from process_groups import end_group, group_members, stop_group, stat_fields as _stat_fields  # noqa: F401


def descendants(pid):
    """pid and every process below it, parents first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            ppid = int(_stat_fields(entry)[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found = [pid]
    stack = [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return found


def cpu_seconds(pid):
    """User plus system CPU time the process has used so far; 0 once it is gone."""
    try:
        fields = _stat_fields(pid)
    except (OSError, ValueError):
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def _status_kib(pid):
    values = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Name", "VmHWM", "VmRSS"):
                    values[name] = rest.strip()
    except OSError:
        return None
    if "VmHWM" not in values:  # a zombie, or a kernel thread
        return None
    return values["Name"], int(values["VmHWM"].split()[0]), int(values["VmRSS"].split()[0])


def resident_kib(pid):
    """The process's resident size now (VmRSS), in KiB; None once it is gone."""
    status = _status_kib(pid)
    return None if status is None else status[2]


def _pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class MemorySnapshot:
    """Peak resident memory (VmHWM) of the main process and of each process of
    its tree, and the tree's proportional set size now (PSS: shared pages are
    split between the processes that map them, so the sum counts them once)."""

    def __init__(self, pid):
        self.processes = []  # (pid, name, VmHWM KiB, VmRSS KiB, PSS KiB)
        for member in descendants(pid):
            status = _status_kib(member)
            if status is None:
                continue
            name, hwm, rss = status
            self.processes.append((member, name, hwm, rss, _pss_kib(member)))
        self.main_hwm_kib = next((p[2] for p in self.processes if p[0] == pid), 0)
        self.tree_hwm_kib = sum(p[2] for p in self.processes)
        self.tree_pss_kib = sum(p[4] for p in self.processes)

    def names(self):
        return [p[1] for p in self.processes]


def start(argv, env, log_path, cwd):
    log = open(log_path, "ab")
    try:
        return subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)
    finally:
        log.close()


