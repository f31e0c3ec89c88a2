"""The agent's packages: made by scripts/package in the release tree, read
with the packaging tools, then the .deb installed on this machine, its agent
started from /usr/bin under a private X server, and the package purged."""
import configparser
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

if os.geteuid() != 0:
    pytest.skip("the package tests install and purge a .deb, which needs root", allow_module_level=True)

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from conftest import wait_until  # noqa: E402
from page_helpers import fulfilled, invoke, organization_line, wait_for_page  # noqa: E402
from webdriver_session import WebDriverSession  # noqa: E402
from x11 import X11  # noqa: E402
from xserver import XServer  # noqa: E402

RELEASE_TREE = ROOT / "build" / "release"
CONFIG = json.loads((ROOT / "native" / "agent.json").read_text())
PACKAGE = CONFIG["package"]["packageName"]
VERSION = CONFIG["package"]["version"]
IDENTIFIER = CONFIG["configuration"]["identifier"]
TITLE = CONFIG["configuration"]["windows"][0]["title"]
RPM_RELEASE = CONFIG["configuration"]["packaging"]["rpm"]["release"]
BINARY = "/usr/bin/pellora_bastor"
DESKTOP_FILE = f"/usr/share/applications/{IDENTIFIER}.desktop"
METAINFO_FILE = f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml"
# The shell's web process extension, found from the program's own path.
MULTIARCH = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True, check=True).stdout.strip()
EXTENSION = f"/usr/lib/{MULTIARCH}/{PACKAGE}/web-extensions/libshell-bridge.so"
# Beside it, the shell's EGL vendor and the vendor file that names it.
EGL_VENDOR = f"/usr/lib/{MULTIARCH}/{PACKAGE}/web-extensions/egl-vendor/libshell-egl-vendor.so"
EGL_VENDOR_FILE = f"/usr/lib/{MULTIARCH}/{PACKAGE}/web-extensions/egl-vendor/shell-egl-vendor.json"
INSTALLED = [
    BINARY,
    EXTENSION,
    EGL_VENDOR,
    EGL_VENDOR_FILE,
    DESKTOP_FILE,
    METAINFO_FILE,
    f"/usr/share/icons/hicolor/32x32/apps/{IDENTIFIER}.png",
    f"/usr/share/icons/hicolor/128x128/apps/{IDENTIFIER}.png",
    f"/usr/share/icons/hicolor/256x256/apps/{IDENTIFIER}.png",
    f"/usr/share/doc/{PACKAGE}/copyright",
    f"/usr/share/doc/{PACKAGE}/changelog.gz",
]
ICON_SIZES = {"32x32": 32, "128x128": 128, "256x256": 256}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=kwargs.pop("timeout", 300), **kwargs)


def checked(args, **kwargs):
    result = run(args, **kwargs)
    assert result.returncode == 0, f"{args} exited with {result.returncode}:\n{result.stdout}\n{result.stderr}"
    return result.stdout


def installed_state():
    return run(["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE]).stdout.strip()


def purge():
    if installed_state() not in ("", "not-installed"):
        checked(["apt-get", "purge", "-y", PACKAGE], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


@pytest.fixture(scope="module")
def packages():
    """The .deb and the .rpm, made afresh from the release tree."""
    deb_arch = checked(["dpkg", "--print-architecture"]).strip()
    rpm_arch = os.uname().machine
    deb = RELEASE_TREE / f"{PACKAGE}_{VERSION}_{deb_arch}.deb"
    rpm = RELEASE_TREE / f"{PACKAGE}-{VERSION}-{RPM_RELEASE}.{rpm_arch}.rpm"
    for old in (deb, rpm):
        old.unlink(missing_ok=True)
    checked(["nice", str(ROOT / "scripts" / "package")], env=dict(os.environ, JOBS="2"), timeout=800)
    return deb, rpm


def elf_is_stripped(path):
    sections = checked(["readelf", "--wide", "--sections", str(path)])
    return " .symtab " not in sections and " .debug_info " not in sections


def file_from_cpio(archive, wanted):
    """One file's bytes from a cpio archive in the "new ASCII" format (what rpm2cpio writes)."""
    offset = 0
    while offset + 110 <= len(archive):
        header = archive[offset:offset + 110]
        assert header[:6] in (b"070701", b"070702"), "not a new ASCII cpio archive"
        fields = [int(header[6 + 8 * i:14 + 8 * i], 16) for i in range(13)]
        size, name_size = fields[6], fields[11]
        name_start = offset + 110
        name = archive[name_start:name_start + name_size - 1].decode()
        data_start = (name_start + name_size + 3) & ~3
        if name == "TRAILER!!!":
            break
        if name.lstrip(".") == wanted:
            return archive[data_start:data_start + size]
        offset = (data_start + size + 3) & ~3
    raise AssertionError(f"{wanted} is not in the archive")


def test_both_packages_are_built_with_the_configured_names(packages):
    deb, rpm = packages
    assert deb.is_file() and deb.stat().st_size > 0, f"{deb} was not made"
    assert rpm.is_file() and rpm.stat().st_size > 0, f"{rpm} was not made"
    fields = checked(["dpkg-deb", "--show", "--showformat=${Package} ${Version}", str(deb)])
    assert fields == f"{PACKAGE} {VERSION}"
    fields = checked(["rpm", "-qp", "--queryformat", "%{NAME} %{VERSION} %{RELEASE}", str(rpm)])
    assert fields == f"{PACKAGE} {VERSION} {RPM_RELEASE}"


def test_lintian_reports_no_errors(packages):
    deb, _ = packages
    result = run(["lintian", "--no-tag-display-limit", str(deb)], timeout=600)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    assert not errors, result.stdout
    # lintian ends with status 1 when it finds errors, 2 when it fails to run.
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_deb_holds_the_expected_files(packages, tmp_path):
    deb, _ = packages
    checked(["dpkg-deb", "-x", str(deb), str(tmp_path)])
    files = {"/" + str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if not p.is_dir()}
    assert set(INSTALLED) <= files
    assert not [f for f in files if f.endswith((".icns", ".ico"))]
    assert elf_is_stripped(tmp_path / BINARY.lstrip("/"))
    assert elf_is_stripped(tmp_path / EXTENSION.lstrip("/"))
    assert elf_is_stripped(tmp_path / EGL_VENDOR.lstrip("/"))
    for size, pixels in ICON_SIZES.items():
        icon = tmp_path / f"usr/share/icons/hicolor/{size}/apps/{IDENTIFIER}.png"
        data = icon.read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n"
        # The IHDR chunk's width and height.
        assert int.from_bytes(data[16:20], "big") == pixels and int.from_bytes(data[20:24], "big") == pixels


def test_the_deb_depends_on_its_libraries_and_the_sandbox_helpers(packages):
    deb, _ = packages
    depends = [d.strip().split(" ")[0] for d in checked(["dpkg-deb", "-f", str(deb), "Depends"]).split(",")]
    for package in ("bubblewrap", "xdg-dbus-proxy", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6"):
        assert package in depends, depends


def test_the_rpm_lists_the_expected_files(packages):
    _, rpm = packages
    files = set(checked(["rpm", "-qp", "--list", str(rpm)]).split())
    assert set(INSTALLED) <= files
    assert not [f for f in files if f.endswith((".icns", ".ico"))]
    binary = file_from_cpio(subprocess.run(["rpm2cpio", str(rpm)], capture_output=True, check=True).stdout, BINARY)
    path = pathlib.Path(rpm).with_name("pellora_bastor.from-rpm")
    try:
        path.write_bytes(binary)
        assert elf_is_stripped(path)
    finally:
        path.unlink(missing_ok=True)


def test_the_rpm_requires_its_libraries_and_the_sandbox_helpers(packages):
    _, rpm = packages
    requires = set(line.strip() for line in checked(["rpm", "-qp", "--requires", str(rpm)]).splitlines())
    for capability in ("libwebkit2gtk-4.1.so.0()(64bit)", "libgtk-3.so.0()(64bit)", "libc.so.6()(64bit)",
                       "bubblewrap", "xdg-dbus-proxy"):
        assert capability in requires, sorted(requires)


@pytest.fixture(scope="module")
def installed(packages):
    """The .deb installed with apt-get; its file list (dpkg -L). Purged at the end whatever happened."""
    deb, _ = packages
    assert installed_state() in ("", "not-installed"), f"{PACKAGE} is installed already"
    try:
        checked(["apt-get", "install", "-y", str(deb)], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                timeout=600)
        listed = checked(["dpkg", "-L", PACKAGE]).split()
        yield listed
    finally:
        purge()


def test_the_package_installs_its_files(installed):
    for path in INSTALLED:
        assert path in installed
        assert os.path.isfile(path), path
    assert os.access(BINARY, os.X_OK)


def test_the_installed_desktop_entry_and_metadata_validate(installed):
    checked(["desktop-file-validate", DESKTOP_FILE])
    checked(["appstreamcli", "validate", "--no-net", METAINFO_FILE])
    entry = desktop_entry()
    assert entry["Name"] == CONFIG["configuration"]["productName"]
    assert entry["Exec"] == os.path.basename(BINARY)
    assert entry["Icon"] == IDENTIFIER
    assert entry["Comment"] == CONFIG["package"]["description"]
    assert entry["Type"] == "Application"
    metainfo = pathlib.Path(METAINFO_FILE).read_text()
    assert f'<launchable type="desktop-id">{os.path.basename(DESKTOP_FILE)}</launchable>' in metainfo


def desktop_entry():
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(DESKTOP_FILE)
    return parser["Desktop Entry"]


@pytest.fixture
def xserver():
    server = XServer()
    yield server
    server.stop()


@pytest.fixture
def agent_env(xserver, tmp_path):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    home = tmp_path / "home"
    home.mkdir()
    return {"PATH": "/usr/bin:/bin", "HOME": str(home), "DISPLAY": xserver.display,
            "XDG_RUNTIME_DIR": str(runtime), "LANG": "C.UTF-8", "ORGANIZATION_ID": "acme"}


def test_the_installed_agent_shows_its_page_in_a_window_of_the_desktop_entry(installed, agent_env, xserver,
                                                                              tmp_path):
    x11 = X11(xserver.display)
    stderr_path = tmp_path / "stderr.txt"
    with open(stderr_path, "wb") as stderr:
        agent = subprocess.Popen([BINARY], env=agent_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=stderr, cwd=tmp_path, start_new_session=True)
    try:
        window = x11.wait_for_window(TITLE, process=agent)
        wm_class = window.get_wm_class()
        assert wm_class is not None, "the window has no WM_CLASS"
        instance, class_name = wm_class
        assert class_name == desktop_entry()["StartupWMClass"]
        assert instance == IDENTIFIER
        assert wait_until(lambda: x11.teal_pixels(window) > 20, timeout=20), \
            f"the page is not shown; the agent said: {stderr_path.read_bytes()!r}"
        assert agent.poll() is None
        # EGL went to the installed vendor, and no GPU driver was loaded.
        with open(f"/proc/{agent.pid}/maps") as f:
            mapped = f.read()
        assert EGL_VENDOR in mapped
        assert "libLLVM" not in mapped and "_dri.so" not in mapped
    finally:
        if agent.poll() is None:
            os.killpg(agent.pid, 9)
        agent.wait()
        x11.close()


def test_the_installed_program_knows_it_came_from_a_deb(installed, agent_env, tmp_path):
    automation = os.environ.get("PELLORA_AUTOMATION_AGENT")
    if not automation:
        pytest.skip("PELLORA_AUTOMATION_AGENT does not name an automation build of the agent")
    # The release program answers no WebDriver session: the automation build
    # stands in for it at the same place, in the file dpkg lists.
    release_copy = tmp_path / "pellora_bastor.release"
    shutil.copy2(BINARY, release_copy)
    session = None
    try:
        shutil.copy2(automation, BINARY)
        session = WebDriverSession(BINARY, agent_env, tmp_path / "webdriver.log")
        wait_for_page(session.driver)
        assert organization_line(session.driver) == "Organization: acme"
        assert invoke(session.driver, "plugin:app|bundle_type") == fulfilled("deb")
    finally:
        if session is not None:
            session.close()
        shutil.copy2(release_copy, BINARY)


def test_purging_leaves_none_of_the_package_files(installed):
    files = [path for path in installed if os.path.isfile(path) or os.path.islink(path)]
    assert BINARY in files
    checked(["apt-get", "purge", "-y", PACKAGE], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    assert installed_state() in ("", "not-installed")
    left = [path for path in files if os.path.lexists(path)]
    assert not left, left
    # Directories the package alone made go too.
    own_dirs = [path for path in installed if path.startswith(f"/usr/share/doc/{PACKAGE}")]
    assert not [path for path in own_dirs if os.path.lexists(path)]
