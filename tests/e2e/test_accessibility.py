"""A screen reader reads the agent over AT-SPI, on the session's accessibility
bus: the application by its product name, its window, and the page, which
the web process renders inside its sandbox."""
import json
import os
import subprocess

from conftest import TITLE, wait_until
from processes import web_processes

HERE = os.path.dirname(os.path.abspath(__file__))


class ScreenReader:
    """Reads the accessible applications of a process and their trees
    (accessible_tree.py), each time as a new reader."""

    def __init__(self, process, bus):
        self.process = process
        self.bus = bus
        self.last_failure = ""

    def read(self):
        """The applications, or None when the reader failed (the accessibility
        bus may still be starting); why is kept in last_failure."""
        result = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "accessible_tree.py"), str(self.process.pid)],
                                env={"PATH": "/usr/bin:/bin", **self.bus.env()}, capture_output=True, timeout=60)
        if result.returncode != 0:
            self.last_failure = f"status {result.returncode}: {result.stderr.decode(errors='replace')}"
            return None
        return json.loads(result.stdout)


def after(nodes, role):
    """The nodes below the first node of `role`, in document order."""
    at = next(i for i, node in enumerate(nodes) if node["role"] == role)
    return [node for node in nodes[at + 1:] if node["depth"] > nodes[at]["depth"]]


def test_a_screen_reader_reads_the_agent_and_its_page(launch, screen, session_bus):
    agent = launch(env={**session_bus.env(), "ORGANIZATION_ID": "acme"})
    window = screen.wait_for_window(TITLE, process=agent.process)
    pages = wait_until(lambda: web_processes(agent.process.pid), timeout=30)
    assert pages, "the web process was found"
    # The sandbox is on: the web process sees mounts of its own.
    assert all(os.readlink(f"/proc/{page}/ns/mnt") != os.readlink(f"/proc/{agent.process.pid}/ns/mnt")
               for page in pages)

    reader = ScreenReader(agent.process, session_bus)

    def read_once_settled():
        applications = reader.read() or []
        texts = [node["text"] for app in applications for node in app["nodes"]]
        return applications if "Organization: acme" in texts else None

    applications = wait_until(read_once_settled, timeout=30, interval=0.5)
    assert applications, f"the organisation line was read (last failure of the reader: {reader.last_failure})"
    # Announced by the product's name; the desktop still knows the window by
    # the identifier.
    assert [app["name"] for app in applications] == ["Pellora Bastor"]
    assert screen.application_id(window) == "com.pellora.bastor"
    nodes = applications[0]["nodes"]
    assert (nodes[0]["role"], nodes[0]["name"]) == ("frame", TITLE)
    document = after(nodes, "frame")
    assert [node["name"] for node in document if node["role"] == "document web"] == ["Pellora Bastor"]
    page = after(document, "document web")
    assert [(node["role"], node["text"]) for node in page] == [
        ("heading", "PelloraBastor"),
        ("paragraph", "Organization: acme"),
        ("paragraph", "Agent idle."),
    ]
