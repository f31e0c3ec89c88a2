"""The web process that renders the page runs in WebKit's sandbox, in other
namespaces than the agent, and the agent refuses to start without one."""
import os
import signal
import subprocess

import pytest

from conftest import TITLE, agent_binary, wait_until
from page_helpers import organization_line
from processes import processes_in_group, web_processes
from screens import page_colours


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
def test_without_user_namespaces_the_agent_stops_with_a_clear_report(launch, screen, tmp_path):
    if screen.name == "wayland":
        pytest.skip("the compositor's socket belongs to a user the namespace does not map; X11 runs it")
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


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        entries = f.read().split(b"\0")
    return dict(entry.decode().split("=", 1) for entry in entries if b"=" in entry)


def the_web_process(driver):
    pages = wait_until(lambda: web_processes(driver.agent_process_group))
    assert len(pages) == 1, pages
    return pages[0]


def test_a_broken_renderer_finds_neither_the_agents_secrets_nor_other_programs_caches(drive, home):
    other_cache = home / ".cache" / "another-program"
    other_cache.mkdir(parents=True)
    (other_cache / "session").write_text("another program's session")
    driver = drive(env={"ORGANIZATION_ID": "acme", "ENROLLMENT_TOKEN": "s3cret-token", "LC_TIME": "C"})
    # The agent keeps its own values: the page asks it for the organisation.
    assert organization_line(driver) == "Organization: acme"
    page = the_web_process(driver)
    environment = environment_of(page)
    for secret in ("ENROLLMENT_TOKEN", "ORGANIZATION_ID"):
        assert secret not in environment, f"the web process was given {secret}"
    for needed in ("HOME", "LANG", "LC_TIME", "XDG_RUNTIME_DIR"):
        assert needed in environment, f"the web process lacks {needed}"
    # The user's cache folder is not in the sandbox; the agent's own one is.
    assert os.path.isdir(other_cache)
    assert not os.path.exists(f"/proc/{page}/root{other_cache}")
    assert not os.path.exists(f"/proc/{page}/root{home}/.cache/another-program/session")
    own_cache = home / ".cache" / "com.pellora.bastor"
    assert os.path.isdir(f"/proc/{page}/root{own_cache}")
    assert environment["XDG_CACHE_HOME"] == str(own_cache)


def inotify_watches(pid):
    """The files and folders process `pid` watches with inotify."""
    watches = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") != "anon_inode:inotify":
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                watches += sum(1 for line in f if line.startswith("inotify wd:"))
        except OSError:
            continue
    return watches


def test_without_dconf_the_web_process_reads_no_settings_file_it_would_have_to_watch(drive, tmp_path):
    # No GIO modules, so no dconf: GLib's default settings backend is then a
    # key file, which the web process would watch (and, once the user's
    # watches run out, warn about at every start). It needs no settings:
    # WebKit hands it the agent's.
    no_modules = tmp_path / "no-gio-modules"
    no_modules.mkdir()
    driver = drive(env={"ORGANIZATION_ID": "acme", "GIO_MODULE_DIR": str(no_modules)})
    assert organization_line(driver) == "Organization: acme"
    page = the_web_process(driver)
    assert environment_of(page).get("GSETTINGS_BACKEND") == "memory"
    assert inotify_watches(page) == 0


def test_a_settings_backend_the_user_names_is_the_web_processes_too(drive):
    driver = drive(env={"ORGANIZATION_ID": "acme", "GSETTINGS_BACKEND": "keyfile"})
    assert organization_line(driver) == "Organization: acme"
    assert environment_of(the_web_process(driver)).get("GSETTINGS_BACKEND") == "keyfile"


def test_on_wayland_the_web_process_is_given_no_x_server(drive, screen, tmp_path):
    if screen.name != "wayland":
        pytest.skip("on X11 the web process opens the X display itself (WebKit's GTK 3 web process)")
    # A Wayland desktop often runs an X server beside the compositor (Xwayland).
    cookie = tmp_path / "xauthority"
    cookie.write_bytes(b"")
    driver = drive(env={"ORGANIZATION_ID": "acme", "DISPLAY": ":0", "XAUTHORITY": str(cookie)})
    assert organization_line(driver) == "Organization: acme"
    page = the_web_process(driver)
    environment = environment_of(page)
    assert "DISPLAY" not in environment and "XAUTHORITY" not in environment
    assert not os.path.exists(f"/proc/{page}/root{cookie}")


@pytest.mark.parametrize("bus", ["no session bus", "a session bus"])
def test_a_start_says_nothing_with_a_session_bus_or_without_one(launch, screen, request, bus):
    # Without a session bus (a bare X session, ssh -X) there is no
    # accessibility bus either, and the sandboxed web process is told so
    # rather than sent to a proxy that never started. The test's runtime
    # folder has no bus socket.
    env = {"ORGANIZATION_ID": "acme"}
    if bus == "a session bus":
        env.update(request.getfixturevalue("session_bus").env())
    agent = launch(env=env, unset=("AT_SPI_BUS_ADDRESS", "WEBKIT_A11Y_BUS_ADDRESS"))
    window = screen.wait_for_window(TITLE, process=agent.process)
    assert wait_until(lambda: page_colours(screen, window)[0] > 20, timeout=20), "the page is shown"
    pages = web_processes(agent.process.pid)
    assert pages, "the page's web process was found"
    assert all(namespace(page, "pid") != namespace(agent.process.pid, "pid") for page in pages), \
        "the web process runs in the sandbox"
    screen.request_close(window)
    assert agent.wait(timeout=20) == 0
    if screen.name == "wayland":
        # There GDK in the web process asks the desktop's settings portal
        # too, and says so when the session has none.
        assert b"a11y bus" not in agent.stderr()
    else:
        assert agent.stderr() == b""


def test_a_start_without_a_session_bus_launches_none(launch, screen, tmp_path):
    # Asked for the session bus where there is none, GLib and libdbus run
    # dbus-launch, which on a desktop with dbus-x11 starts a bus that
    # outlives the agent. Installed or not, the trace sees each try, in the
    # agent and in its sandboxed web processes: the first, and the one
    # started again after it crashed.
    trace = tmp_path / "programs-run.txt"
    agent = launch(binary="/usr/bin/strace", args=["-f", "-qq", "-e", "trace=execve", "-o", str(trace), agent_binary()],
                   env={"ORGANIZATION_ID": "acme"})
    # The window is the traced agent's (the display is this file's own), not
    # strace's.
    window = screen.wait_for_window(TITLE)
    assert wait_until(lambda: page_colours(screen, window)[0] > 20, timeout=20), "the page is shown"
    first = web_processes(agent.process.pid)
    assert first, "the page's web process was found"
    os.kill(first[0], signal.SIGKILL)
    assert wait_until(lambda: set(web_processes(agent.process.pid)) - set(first), timeout=20), \
        "a web process took over"
    assert wait_until(lambda: page_colours(screen, window)[0] > 20, timeout=20), "the page is shown again"
    screen.request_close(window)
    assert agent.wait(timeout=20) == 0
    programs = trace.read_text()
    assert programs.count("WebKitWebProcess\"") >= 2, "the trace followed the web processes"
    assert "dbus-launch" not in programs
