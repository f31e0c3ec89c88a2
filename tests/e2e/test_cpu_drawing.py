"""While pages are drawn by the CPU, neither the agent nor its web process
loads a GPU driver: EGL goes to the shell's own vendor, which offers nothing,
and the page looks as it did with the system's driver. EGL vendors the user
chose are theirs."""
import os
import re
import shutil
import time

import pytest

from conftest import TITLE, agent_binary, wait_until
from processes import web_processes
from screens import page_colours

# Mesa's GPU and software drivers, its EGL vendor and the LLVM they bring.
GPU_DRIVER = re.compile(r"libLLVM|_dri\.so|libgallium|libEGL_mesa|libGLX_mesa")
SHELL_VENDOR = "libshell-egl-vendor.so"
VENDOR_FILES = "__EGL_VENDOR_LIBRARY_FILENAMES"
VENDOR_FOLDERS = "__EGL_VENDOR_LIBRARY_DIRS"
MESA_VENDOR_FOLDER = "/usr/share/glvnd/egl_vendor.d"
MESA_VENDOR_FILE = f"{MESA_VENDOR_FOLDER}/50_mesa.json"


def mapped_files(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        entries = f.read().split(b"\0")
    return dict(entry.decode().split("=", 1) for entry in entries if b"=" in entry)


def shown_page(launch, screen, env=None):
    """The agent (release build), once its window shows the heading and the
    organisation line, and the processes that drew them: its own and its web
    process."""
    agent = launch(env={"ORGANIZATION_ID": "acme", **(env or {})})
    window = screen.wait_for_window(TITLE, process=agent.process)
    assert wait_until(lambda: min(page_colours(screen, window)) > 20, timeout=20), "the page is shown"
    pages = web_processes(agent.process.pid)
    assert len(pages) == 1, pages
    return agent, window, agent.process.pid, pages[0]


def settled_rows(screen, window):
    """The window's top rows once two readings half a second apart agree."""
    previous = None
    for _ in range(40):
        rows = screen.top_rows(window)
        if rows and rows == previous:
            return rows
        previous = rows
        time.sleep(0.5)
    raise AssertionError("the window's top kept changing")


def test_neither_the_agent_nor_its_web_process_loads_a_gpu_driver(launch, screen):
    _, _, agent, page = shown_page(launch, screen)
    for name, pid in (("agent", agent), ("web process", page)):
        files = mapped_files(pid)
        assert not sorted(f for f in files if GPU_DRIVER.search(f)), f"the {name} loaded a GPU driver"
        # EGL was opened, and answered by the shell's vendor.
        assert any(f.endswith("/" + SHELL_VENDOR) for f in files), f"the {name} has no EGL vendor of the shell's"


def test_the_web_process_sees_the_vendors_folder_read_only(launch, screen):
    _, _, agent, page = shown_page(launch, screen)
    if os.readlink(f"/proc/{page}/ns/mnt") == os.readlink(f"/proc/{agent}/ns/mnt"):
        pytest.skip("WebKit started its web process without the sandbox (it does inside a container)")
    vendor = environment_of(page)[VENDOR_FILES]
    folder = os.path.dirname(vendor)
    assert os.path.isfile(f"/proc/{page}/root{vendor}")
    # The mount that holds the folder in the sandbox, the innermost one.
    with open(f"/proc/{page}/mountinfo") as f:
        mounts = [line.split() for line in f]
    holding = [m for m in mounts if folder == m[4] or folder.startswith(m[4].rstrip("/") + "/")]
    innermost = max(holding, key=lambda m: len(m[4]))
    assert "ro" in innermost[5].split(","), innermost


def test_the_page_looks_the_same_as_with_the_systems_egl_driver(launch, screen):
    if not os.path.exists(MESA_VENDOR_FILE):
        pytest.skip("Mesa's EGL vendor is not installed")
    looks = {}
    for driver, env in (("shell's vendor", {}), ("Mesa", {VENDOR_FILES: MESA_VENDOR_FILE})):
        agent, window, _, _ = shown_page(launch, screen, env)
        looks[driver] = settled_rows(screen, window)
        agent.stop()
    assert looks["shell's vendor"] == looks["Mesa"]


@pytest.mark.parametrize("variable, value", [(VENDOR_FILES, MESA_VENDOR_FILE), (VENDOR_FOLDERS, MESA_VENDOR_FOLDER)],
                         ids=["vendor files", "vendor folders"])
def test_egl_vendors_the_user_chose_are_used(launch, screen, variable, value):
    if not os.path.exists(MESA_VENDOR_FILE):
        pytest.skip("Mesa's EGL vendor is not installed")
    _, _, agent, page = shown_page(launch, screen, {variable: value})
    environment = environment_of(page)
    assert environment.get(variable) == value
    if variable == VENDOR_FOLDERS:
        assert VENDOR_FILES not in environment
    for pid in (agent, page):
        files = mapped_files(pid)
        assert not any(f.endswith("/" + SHELL_VENDOR) for f in files)
        assert any("libEGL_mesa" in f for f in files), "the user's vendor was not loaded"


def test_an_agent_without_its_egl_vendor_stops_with_status_101(launch, tmp_path):
    # The program and its web process extension, without the vendor beside it.
    program = tmp_path / "agent" / "pellora_bastor"
    extensions = program.parent / "web-extensions"
    extensions.mkdir(parents=True)
    shutil.copy(agent_binary(), program)
    shutil.copy(os.path.join(os.path.dirname(agent_binary()), "web-extensions", "libshell-bridge.so"), extensions)
    agent = launch(binary=str(program), env={"ORGANIZATION_ID": "acme"})
    assert agent.wait(timeout=30) == 101
    expected = extensions / "egl-vendor" / "shell-egl-vendor.json"
    assert f"Failed to setup app: the shell's EGL vendor is missing: {expected}" in agent.stderr().decode()
