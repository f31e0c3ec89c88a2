"""The web process that renders the page runs in WebKit's sandbox, in other
namespaces than the agent, and the agent refuses to start without one."""
import os
import subprocess

import pytest

from conftest import agent_binary, wait_until
from page_helpers import organization_line
from processes import processes_in_group, web_processes


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


def test_the_page_and_the_bridge_work_from_a_web_process_in_its_own_namespaces(drive):
    driver = drive(env={"ORGANIZATION_ID": "acme"})
    # The line is the page asking native code through the bridge.
    assert organization_line(driver) == "Organization: acme"
    group = driver.agent_process_group
    agents = processes_in_group(group, "pellora_bastor")
    assert len(agents) == 1, agents
    pages = wait_until(lambda: web_processes(group))
    assert pages, "the web process was found"
    for page in pages:
        # Its own mounts (it sees only what the sandbox mounts for it), its own
        # process ids, and a network with nothing to reach out on.
        for kind in ("mnt", "pid", "net"):
            assert namespace(page, kind) != namespace(agents[0], kind), f"the web process shares the agent's {kind}"
        # Seen from inside, files outside what it needs are not there: this test's own file.
        here = os.path.abspath(__file__)
        assert os.path.exists(here) and not os.path.exists(f"/proc/{page}/root{here}")


def user_namespaces_allowed():
    try:
        subprocess.run(["unshare", "--user", "--map-root-user", "true"], check=True, capture_output=True)
        return True
    except (OSError, subprocess.CalledProcessError):
        return False


@pytest.mark.skipif(not user_namespaces_allowed(), reason="this machine lets no process create a user namespace")
def test_without_user_namespaces_the_agent_stops_with_a_clear_report(launch, tmp_path):
    # A user namespace in which no further one may be made: the agent inside
    # it is on a system that cannot start the sandbox.
    agent = launch(binary="/usr/bin/unshare", args=[
        "--user", "--map-root-user", "sh", "-c", 'echo 0 > /proc/sys/user/max_user_namespaces && exec "$0"',
        agent_binary()])
    assert agent.wait(timeout=30) == 101
    stderr = agent.stderr().decode()
    assert "the web content sandbox cannot start: this system does not let the agent create a user namespace" \
        in stderr, stderr
    assert "user.max_user_namespaces" in stderr
