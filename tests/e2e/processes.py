"""The processes of a test's agent, found by their process group, and what they use."""
import os


def processes_in_group(process_group, name_prefix):
    """Ids of the processes in `process_group` whose name starts with `name_prefix`
    (names are cut to 15 characters by the kernel)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[2]) == process_group and name.startswith(name_prefix[:15]):
            found.append(int(pid))
    return found


def web_processes(process_group):
    return processes_in_group(process_group, "WebKitWebProcess")


def memory_kib(pid, field):
    """A memory figure of /proc/<pid>/status ("VmHWM", "VmRSS", ...) in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for process {pid}")
