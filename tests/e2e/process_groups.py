"""Ending a program's process group: the program (or the WebDriver server
that launched it) runs in a session of its own, and WebKit's web and network
processes are its children in the same group. Ending it ends that group, by
its id, and nothing else; the end-to-end tests and the benchmarks share it."""
import os
import signal
import time


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name."""
    with open(f"/proc/{pid}/stat") as f:
        data = f.read()
    # The command name is in parentheses and may hold spaces: split after it.
    return data[data.rindex(")") + 2:].split()


def group_members(pgid):
    """The live (not zombie) processes of the group."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = stat_fields(entry)
            if int(fields[2]) == pgid and fields[0] != "Z":
                members.append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    return members


def end_group(process, grace=5.0):
    """Waits up to `grace` seconds for the process and its group to go, then
    kills what is left of the group."""
    pgid = process.pid
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if process.poll() is not None and not group_members(pgid):
            return
        time.sleep(0.02)
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    deadline = time.monotonic() + grace
    while group_members(pgid) and time.monotonic() < deadline:
        time.sleep(0.02)


def stop_group(process, grace=5.0):
    """Asks the group to end (SIGTERM), then ends it as end_group does."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    end_group(process, grace)
