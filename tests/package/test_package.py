"""The agent's packages: made by scripts/package in the release tree, read
with the packaging tools, then the .deb installed on this machine, its agent
started from /usr/bin under a private X server, and the package purged. Then
the deployment: the organisation and the start-at-login choice given at
install time (variables, preseeded debconf answers, dpkg-reconfigure), what
each kind of session takes from what was recorded, and the purge of it."""
import configparser
import contextlib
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
    f"/usr/share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg",
    f"/usr/share/doc/{PACKAGE}/copyright",
    f"/usr/share/doc/{PACKAGE}/changelog.gz",
]
ICON_SIZES = {"32x32": 32, "128x128": 128, "256x256": 256}
LAUNCHER_ICONS = {"128x128": 128, "256x256": 256}
# What the installation records, for every session of the machine.
ENVIRONMENT_D_FILE = f"/etc/environment.d/60-{PACKAGE}.conf"
XSESSION_FILE = f"/etc/X11/Xsession.d/60{PACKAGE}"
AUTOSTART_FILE = f"/etc/xdg/autostart/{IDENTIFIER}.desktop"
RECORDED = (ENVIRONMENT_D_FILE, XSESSION_FILE, AUTOSTART_FILE)
ENVIRONMENT_D_GENERATOR = "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator"
# An organisation that every quoting a session file might get wrong must carry.
AWKWARD = "Acme \"R&D\" O'Brien $HOME ${USER:-x} $$ `id` \\n back\\slash; #1 é 中"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=kwargs.pop("timeout", 300), **kwargs)


def checked(args, **kwargs):
    result = run(args, **kwargs)
    assert result.returncode == 0, f"{args} exited with {result.returncode}:\n{result.stdout}\n{result.stderr}"
    return result.stdout


def installed_state():
    return run(["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE]).stdout.strip()


def apt_env(**variables):
    """apt-get's environment: no questions asked, and the variables given (no others of the deployment)."""
    env = {k: v for k, v in os.environ.items() if k not in ("ORGANIZATION_ID", "PELLORA_BASTOR_AUTOSTART")}
    return dict(env, DEBIAN_FRONTEND="noninteractive", **variables)


def purge():
    """The package purged, and any debconf answer left for it (a preseeded one) gone."""
    if installed_state() not in ("", "not-installed"):
        checked(["dpkg", "--purge", PACKAGE], env=apt_env())
    checked(["debconf-communicate", PACKAGE], input="PURGE\n")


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
    purge()
    try:
        checked(["apt-get", "install", "-y", str(deb)], env=apt_env(), timeout=600)
        listed = checked(["dpkg", "-L", PACKAGE]).split()
        yield listed
    finally:
        purge()


def test_the_package_installs_its_files(installed):
    for path in INSTALLED:
        assert path in installed
        assert os.path.isfile(path), path
    assert os.access(BINARY, os.X_OK)


def pixbuf(path, size):
    """(width, rowstride, pixels, has_alpha) of an image file loaded at size x size by GdkPixbuf."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    image = GdkPixbuf.Pixbuf.new_from_file_at_size(path, size, size)
    assert (image.get_width(), image.get_height()) == (size, size), path
    return image.get_rowstride(), image.get_pixels(), image.get_has_alpha()


def alpha_of(image, x, y):
    stride, pixels, has_alpha = image
    return pixels[y * stride + x * 4 + 3] if has_alpha else 255


def test_the_launcher_icons_sit_on_transparency_and_the_window_icon_stays_opaque(installed):
    icon = "/usr/share/icons/hicolor/{}/apps/" + IDENTIFIER + ".{}"
    scalable = icon.format("scalable", "svg")
    for size, pixels in [*LAUNCHER_ICONS.items(), ("scalable", 256)]:
        image = pixbuf(icon.format(size, "svg" if size == "scalable" else "png"), pixels)
        last = pixels - 1
        corners = [alpha_of(image, x, y) for x in (0, last) for y in (0, last)]
        assert corners == [0, 0, 0, 0], (size, corners)
        # The shield: opaque below its middle; the letter's stem is cut through it.
        assert alpha_of(image, pixels // 2, pixels * 8 // 10) == 255, size
        assert alpha_of(image, pixels * 43 // 100, pixels // 2) == 0, size
    # The scalable icon draws what the 256-pixel one shows.
    svg, png = pixbuf(scalable, 256), pixbuf(icon.format("256x256", "png"), 256)
    differences = [abs(alpha_of(svg, x, y) - alpha_of(png, x, y)) for y in range(256) for x in range(256)]
    assert sum(differences) / len(differences) < 2, "the SVG and the PNG differ"
    window_icon = pixbuf(icon.format("32x32", "png"), 32)
    assert {alpha_of(window_icon, x, y) for y in range(32) for x in range(32)} == {255}


def test_the_installed_desktop_entry_and_metadata_validate(installed):
    checked(["desktop-file-validate", DESKTOP_FILE])
    checked(["appstreamcli", "validate", "--no-net", METAINFO_FILE])
    entry = desktop_entry()
    assert entry["Name"] == CONFIG["configuration"]["productName"]
    assert entry["Exec"] == os.path.basename(BINARY)
    assert entry["Icon"] == IDENTIFIER
    assert entry["Comment"] == CONFIG["package"]["description"]
    assert entry["Type"] == "Application"
    # A launch through the entry carries a startup id (X11) and an activation
    # token (Wayland), which the running agent's window is raised with.
    assert entry["StartupNotify"] == "true"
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


@contextlib.contextmanager
def automation_agent_as_installed(tmp_path):
    """The release program answers no WebDriver session: the automation build
    stands in for it at the same place, in the file dpkg lists, until the end."""
    automation = os.environ.get("PELLORA_AUTOMATION_AGENT")
    if not automation:
        pytest.skip("PELLORA_AUTOMATION_AGENT does not name an automation build of the agent")
    release_copy = tmp_path / "pellora_bastor.release"
    shutil.copy2(BINARY, release_copy)
    try:
        shutil.copy2(automation, BINARY)
        yield BINARY
    finally:
        shutil.copy2(release_copy, BINARY)


@contextlib.contextmanager
def page_of_installed_agent(env, tmp_path):
    """A WebDriver session on the installed agent started with `env`, its page loaded."""
    with automation_agent_as_installed(tmp_path) as binary:
        session = WebDriverSession(binary, env, tmp_path / "webdriver.log")
        try:
            wait_for_page(session.driver)
            yield session.driver
        finally:
            session.close()


def test_the_installed_program_knows_it_came_from_a_deb(installed, agent_env, tmp_path):
    with page_of_installed_agent(agent_env, tmp_path) as page:
        assert organization_line(page) == "Organization: acme"
        assert invoke(page, "plugin:app|bundle_type") == fulfilled("deb")


def test_an_installation_without_choices_records_nothing(installed):
    assert [path for path in RECORDED if os.path.lexists(path)] == []
    assert "ORGANIZATION_ID" not in systemd_session_environment()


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


# ---------------------------------------------------------------------------
# Deployment: what the installation records, and what each session gets.


def environment_of(script):
    """The environment a shell has after running `script` in an empty environment."""
    output = subprocess.run(["sh", "-c", script + "\nexec env -0"], env={"PATH": "/usr/bin:/bin"},
                            capture_output=True, check=True, timeout=60).stdout
    return dict(item.decode().split("=", 1) for item in output.split(b"\0") if item)


def systemd_session_environment():
    """What a systemd user session (GNOME, KDE Plasma) gets: systemd's
    environment.d generator run on the machine's files (and an empty user
    folder), its output read as systemd reads it (sh's double-quote rules)."""
    empty = pathlib.Path(checked(["mktemp", "-d"]).strip())
    try:
        output = subprocess.run([ENVIRONMENT_D_GENERATOR], env={"HOME": str(empty), "XDG_CONFIG_HOME": str(empty)},
                                capture_output=True, text=True, check=True, timeout=60).stdout
    finally:
        shutil.rmtree(empty)
    return environment_of("set -a\n" + output)


def xsession_environment():
    """What a session started through Xsession gets: Debian's Xsession sources
    each file run-parts lists in Xsession.d."""
    listed = checked(["run-parts", "--list", "/etc/X11/Xsession.d"]).split()
    assert XSESSION_FILE in listed, listed
    return environment_of(f". {XSESSION_FILE}")


def session_organisations():
    """ORGANIZATION_ID as each kind of session gets it (None: not set)."""
    return {"systemd": systemd_session_environment().get("ORGANIZATION_ID"),
            "Xsession": xsession_environment().get("ORGANIZATION_ID") if os.path.exists(XSESSION_FILE) else None}


def install(deb, reinstall=False, **variables):
    """apt-get's output of installing the .deb with the deployment's `variables`."""
    command = ["apt-get", "install", "-y"] + (["--reinstall"] if reinstall else []) + [str(deb)]
    result = run(command, env=apt_env(**variables), timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr
    assert installed_state() == "installed"
    return result.stdout + result.stderr


def reconfigure(**variables):
    return checked(["dpkg-reconfigure", "-f", "noninteractive", PACKAGE], env=apt_env(**variables))


def preseed(*answers):
    lines = "".join(f"{PACKAGE} {PACKAGE}/{question} {kind} {value}\n" for question, kind, value in answers)
    checked(["debconf-set-selections"], input=lines)


def debconf_answers():
    return run(["debconf-show", PACKAGE]).stdout.strip()


@pytest.fixture
def deb_to_deploy(packages):
    """The .deb, for a test that installs it as it chooses; purged afterwards."""
    purge()
    yield packages[0]
    purge()


def test_the_organisation_given_to_the_installation_reaches_every_session_and_the_agent(deb_to_deploy, agent_env,
                                                                                        tmp_path):
    install(deb_to_deploy, ORGANIZATION_ID=AWKWARD, PELLORA_BASTOR_AUTOSTART="true")
    assert session_organisations() == {"systemd": AWKWARD, "Xsession": AWKWARD}
    # Nothing else of an Xsession session changes.
    assert set(xsession_environment()) - set(environment_of("")) == {"ORGANIZATION_ID"}
    # Start at login: an autostart entry for every graphical session.
    checked(["desktop-file-validate", AUTOSTART_FILE])
    autostart = configparser.ConfigParser(interpolation=None)
    autostart.optionxform = str
    autostart.read(AUTOSTART_FILE)
    assert autostart["Desktop Entry"]["Exec"] == os.path.basename(BINARY)
    assert autostart["Desktop Entry"]["TryExec"] == os.path.basename(BINARY)
    # The agent started in such a session shows the organisation as given.
    session_env = {k: v for k, v in agent_env.items() if k != "ORGANIZATION_ID"}
    session_env["ORGANIZATION_ID"] = systemd_session_environment()["ORGANIZATION_ID"]
    with page_of_installed_agent(session_env, tmp_path) as page:
        assert organization_line(page) == f"Organization: {AWKWARD}"

    # An upgrade (the package installed again) without the variables keeps both.
    recorded = {path: pathlib.Path(path).read_bytes() for path in RECORDED}
    install(deb_to_deploy, reinstall=True)
    assert {path: pathlib.Path(path).read_bytes() for path in RECORDED} == recorded

    # Reconfiguring changes them: with the variables, or with preseeded answers.
    reconfigure(ORGANIZATION_ID="", PELLORA_BASTOR_AUTOSTART="false")
    assert session_organisations() == {"systemd": "", "Xsession": ""}
    assert not os.path.exists(AUTOSTART_FILE)
    preseed(("organization", "string", "globex"), ("autostart", "boolean", "true"))
    reconfigure()
    assert session_organisations() == {"systemd": "globex", "Xsession": "globex"}
    assert os.path.exists(AUTOSTART_FILE)

    # Removing the package keeps the administrator's choices; purging removes them.
    checked(["apt-get", "remove", "-y", PACKAGE], env=apt_env())
    assert all(os.path.exists(path) for path in RECORDED)
    checked(["apt-get", "purge", "-y", PACKAGE], env=apt_env())
    assert [path for path in RECORDED if os.path.lexists(path)] == []
    assert debconf_answers() == ""
    assert "ORGANIZATION_ID" not in systemd_session_environment()


def test_a_preseeded_answer_is_the_organisation(deb_to_deploy):
    preseed(("organization", "string", "acme"))
    install(deb_to_deploy)
    assert session_organisations() == {"systemd": "acme", "Xsession": "acme"}
    assert not os.path.exists(AUTOSTART_FILE)


def bytes_env(env, **variables):
    """An environment whose deployment variables may hold any bytes but NUL."""
    env = {k.encode(): v.encode() for k, v in env.items()}
    env.update({k.encode(): v for k, v in variables.items()})
    return env


REFUSED = [
    (b"acme\nevil", "it contains a line break, which a session's environment cannot carry"),
    (b"acme\tcorp", "it contains a control character, which systemd's environment.d cannot carry unchanged"),
    (b" acme", "it begins or ends with a space, which the debconf database does not keep"),
    (b"acme\xff", "it is not UTF-8 text"),
]


def refusal(reason):
    return f"{PACKAGE}: ORGANIZATION_ID is refused: {reason}. Nothing is recorded for it."


def test_a_value_a_session_cannot_carry_is_refused_and_nothing_is_written(deb_to_deploy):
    (value, reason), *others = REFUSED
    result = subprocess.run(["apt-get", "install", "-y", str(deb_to_deploy)],
                            env=bytes_env(apt_env(), ORGANIZATION_ID=value), capture_output=True, timeout=600)
    output = (result.stdout + result.stderr).decode(errors="replace")
    assert result.returncode == 0, output
    assert installed_state() == "installed"
    assert refusal(reason) in output
    assert [path for path in RECORDED if os.path.lexists(path)] == []
    # The same refusals when the package is configured again, which changes nothing recorded.
    for value, reason in others:
        result = subprocess.run(["dpkg-reconfigure", "-f", "noninteractive", PACKAGE],
                                env=bytes_env(apt_env(), ORGANIZATION_ID=value), capture_output=True, timeout=300)
        output = (result.stdout + result.stderr).decode(errors="replace")
        assert result.returncode == 0, output
        assert refusal(reason) in output, value
        assert [path for path in RECORDED if os.path.lexists(path)] == [], value
    assert "ORGANIZATION_ID" not in systemd_session_environment()


def rpm_scriptlet(rpm, tag, tmp_path):
    """The .rpm's scriptlet `tag` (POSTIN, POSTUN) as a file rpm would run with /bin/sh."""
    script = tmp_path / tag
    script.write_text(checked(["rpm", "-qp", "--queryformat", f"%{{{tag}}}", str(rpm)]))
    return script


def test_the_rpm_records_the_variables_of_its_installation(packages, deb_to_deploy, tmp_path):
    """rpm runs a scriptlet with /bin/sh, its argument the number of the
    package's installations after it (1: installed, 2: upgraded, 0: erased)."""
    _, rpm = packages
    post, postun = rpm_scriptlet(rpm, "POSTIN", tmp_path), rpm_scriptlet(rpm, "POSTUN", tmp_path)
    base = apt_env()
    try:
        checked(["sh", str(post), "1"], env=dict(base, ORGANIZATION_ID=AWKWARD, PELLORA_BASTOR_AUTOSTART="yes"))
        assert session_organisations() == {"systemd": AWKWARD, "Xsession": AWKWARD}
        checked(["desktop-file-validate", AUTOSTART_FILE])
        recorded = {path: pathlib.Path(path).read_bytes() for path in RECORDED}
        # An upgrade without the variables keeps them, and so does the old package's removal after it.
        checked(["sh", str(post), "2"], env=base)
        checked(["sh", str(postun), "1"], env=base)
        assert {path: pathlib.Path(path).read_bytes() for path in RECORDED} == recorded
        # A refused value changes nothing.
        result = run(["sh", str(post), "2"], env=dict(base, ORGANIZATION_ID="acme\nevil"))
        assert result.returncode == 0 and refusal(REFUSED[0][1]) in result.stderr, result.stderr
        assert {path: pathlib.Path(path).read_bytes() for path in RECORDED} == recorded
        checked(["sh", str(postun), "0"], env=base)
        assert [path for path in RECORDED if os.path.lexists(path)] == []
    finally:
        run(["sh", str(postun), "0"], env=base)
