"""The path group through the real window: the page API helpers and
core.invoke, against Python's posixpath where the two agree, and the named
directories taken from the agent's environment."""
import os
import posixpath

import pytest

from page_helpers import fulfilled, invoke, rejected, wait_for_page

IDENTIFIER = "com.pellora.bastor"

# Runs in the page: calls one helper of window.__SHELL__.path and reports how
# its promise settled.
HELPER = """
const [name, args, done] = arguments;
window.__SHELL__.path[name](...args).then((value) => done({ok: true, value}),
                                          (value) => done({ok: false, value, type: typeof value}));
"""


@pytest.fixture
def page(shared_page):
    """The operations compute on what they are given: one agent serves them all."""
    return shared_page


def helper(driver, name, *args):
    return driver.execute_async_script(HELPER, name, list(args))


PATHS = ["", "/", "a", "a/b", "/a/b/c.txt", "./a/../b", "a/./b/.", "../..", "a/../..", "/../x",
         "/a/b/../../..", ".bashrc", "a.", "a.b.c", "..a.b", "...", "a//b", "\u00e4/\u65e5\u672c.txt",
         "x/.hidden.tar.gz", "/" + "d/" * 2000 + "f.md"]


def agreed(path):
    """Whether this shell and posixpath mean the same by the path: posixpath
    keeps a leading "//" and trailing "/" where this shell's Node-like rules
    do not."""
    return not path.startswith("//") and "//" not in path and not path.endswith("/")


@pytest.mark.parametrize("path", [p for p in PATHS if agreed(p) or p == "/"])
def test_single_path_operations_agree_with_posixpath(page, path):
    expected = {
        "normalize": posixpath.normpath(path) if path else ".",
        "dirname": posixpath.dirname(path) or ".",
        "basename": posixpath.basename(path),
        "extname": posixpath.splitext(posixpath.basename(path))[1],
        "is_absolute": posixpath.isabs(path),
    }
    for command, value in expected.items():
        assert invoke(page, f"plugin:path|{command}", {"path": path}) == fulfilled(value), command


@pytest.mark.parametrize("parts", [
    [], ["a"], ["a", "b"], ["a", "/b", "c"], ["/", "..", "x"], ["a", "", "b"], ["a", "../.."],
    ["/usr", "lib", "../share/./doc"], ["\u00e4", "\u65e5\u672c"], ["x"] * 500,
])
def test_join_agrees_with_posixpath(page, parts):
    expected = posixpath.normpath(posixpath.join(*parts)) if any(parts) else "."
    assert invoke(page, "plugin:path|join", {"paths": parts}) == fulfilled(expected)
    assert helper(page, "join", *parts) == fulfilled(expected)


@pytest.mark.parametrize("parts", [[], ["a"], ["a", "..", ".."], ["/etc", "x"], ["..", "..", "..", "..", "..", "..",
                                                                               "..", ".."]])
def test_resolve_starts_from_the_agents_current_directory(page, parts):
    # WebKitWebDriver, and so the agent it starts, run in the test's directory.
    expected = posixpath.normpath(posixpath.join(os.getcwd(), *parts))
    assert invoke(page, "plugin:path|resolve", {"paths": parts}) == fulfilled(expected)


@pytest.mark.parametrize("name, args, expected", [
    ("basename", ["/a/b.js", ".js"], fulfilled("b")),
    ("basename", ["/a/b.js", "b.js"], fulfilled("b.js")),
    ("basename", ["/a/b.js/"], fulfilled("b.js")),
    ("dirname", ["/a/b/"], fulfilled("/a")),
    ("extname", ["a/b.js/"], fulfilled(".js")),
    ("normalize", ["//a//b/"], fulfilled("/a/b")),
    ("isAbsolute", ["//a"], fulfilled(True)),
    ("resolveDirectory", ["nowhere"], rejected("unknown directory `nowhere`")),
    ("normalize", [5], rejected("invalid argument `path`: expected a string")),
    ("normalize", [], rejected("missing argument `path`")),
    ("basename", ["a", 1], rejected("invalid argument `ext`: expected a string")),
    ("normalize", ["a" * (64 * 1024 + 1)],
     rejected("invalid argument `path`: expected a string of at most 65536 bytes")),
])
def test_helpers_and_their_errors(page, name, args, expected):
    assert helper(page, name, *args) == expected


PARTS_ERROR = "invalid argument `paths`: expected an array of at most 1024 strings of at most 65536 bytes in all"


@pytest.mark.parametrize("command, args, expected", [
    ("join", {}, rejected("missing argument `paths`")),
    ("join", {"paths": "a/b"}, rejected(PARTS_ERROR)),
    ("join", {"paths": ["a", 1]}, rejected(PARTS_ERROR)),
    ("resolve", {"paths": ["a"] * 1025}, rejected(PARTS_ERROR)),
    ("resolve", [1], rejected("invalid arguments: expected an object")),
    ("is_absolute", {"path": None}, rejected("missing argument `path`")),
    ("resolve_directory", {}, rejected("missing argument `directory`")),
    ("split", {"path": "a"}, rejected("Command plugin:path|split not allowed by ACL")),
])
def test_bad_input_is_refused_and_the_bridge_keeps_serving(page, command, args, expected):
    assert invoke(page, f"plugin:path|{command}", args) == expected
    assert invoke(page, "plugin:path|normalize", {"path": "a/./b"}) == fulfilled("a/b")


USER_DIRS = {"DESKTOP": "Bureau", "DOCUMENTS": "Papiers", "DOWNLOAD": "T\u00e9l\u00e9chargements", "MUSIC": "Musik",
             "PICTURES": "Bilder", "PUBLICSHARE": "Public", "TEMPLATES": "Vorlagen", "VIDEOS": "Videos"}


def test_directories_follow_the_environment(drive, home, tmp_path):
    xdg = {name: tmp_path / name.lower() for name in
           ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME")}
    runtime = tmp_path / "run"
    temp = tmp_path / "temporary"
    for folder in [*xdg.values(), runtime, temp]:
        folder.mkdir()
    (xdg["XDG_CONFIG_HOME"] / "user-dirs.dirs").write_text(
        "".join(f'XDG_{key}_DIR="$HOME/{value}"\n' for key, value in USER_DIRS.items()), encoding="utf-8")
    env = {name: str(path) for name, path in xdg.items()}
    env.update(XDG_RUNTIME_DIR=str(runtime), TMPDIR=str(temp))
    driver = drive(env=env)
    wait_for_page(driver)
    expected = {
        "home": str(home), "temp": str(temp), "runtime": str(runtime),
        "config": str(xdg["XDG_CONFIG_HOME"]), "data": str(xdg["XDG_DATA_HOME"]),
        "localData": str(xdg["XDG_DATA_HOME"]), "cache": str(xdg["XDG_CACHE_HOME"]),
        "state": str(xdg["XDG_STATE_HOME"]),
        "appConfig": f"{xdg['XDG_CONFIG_HOME']}/{IDENTIFIER}", "appData": f"{xdg['XDG_DATA_HOME']}/{IDENTIFIER}",
        "appLocalData": f"{xdg['XDG_DATA_HOME']}/{IDENTIFIER}", "appCache": f"{xdg['XDG_CACHE_HOME']}/{IDENTIFIER}",
        "appLog": f"{xdg['XDG_STATE_HOME']}/{IDENTIFIER}/logs",
        "desktop": f"{home}/Bureau", "document": f"{home}/Papiers", "download": f"{home}/T\u00e9l\u00e9chargements",
        "music": f"{home}/Musik", "picture": f"{home}/Bilder", "public": f"{home}/Public",
        "template": f"{home}/Vorlagen", "video": f"{home}/Videos",
    }
    for name, path in expected.items():
        assert invoke(driver, "plugin:path|resolve_directory", {"directory": name}) == fulfilled(path), name
    assert helper(driver, "resolveDirectory", "appLog") == fulfilled(expected["appLog"])


def test_directories_without_xdg_settings(drive, home):
    driver = drive(unset=("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                          "XDG_STATE_HOME", "TMPDIR"), env={"XDG_DATA_HOME": "relative/data"})
    wait_for_page(driver)
    cases = {
        "home": fulfilled(str(home)),
        "temp": fulfilled("/tmp"),
        "config": fulfilled(f"{home}/.config"),
        "data": fulfilled(f"{home}/.local/share"),  # a relative XDG value is ignored
        "cache": fulfilled(f"{home}/.cache"),
        "state": fulfilled(f"{home}/.local/state"),
        "appData": fulfilled(f"{home}/.local/share/{IDENTIFIER}"),
        "appLog": fulfilled(f"{home}/.local/state/{IDENTIFIER}/logs"),
        "desktop": fulfilled(f"{home}/Desktop"),  # the XDG user directories' default
        "runtime": rejected("directory `runtime` is not available: XDG_RUNTIME_DIR is not set"),
        "download": rejected("directory `download` is not available: no XDG user directory XDG_DOWNLOAD_DIR is "
                             "configured"),
        "video": rejected("directory `video` is not available: no XDG user directory XDG_VIDEOS_DIR is configured"),
        "Home": rejected("unknown directory `Home`"),
        "": rejected("unknown directory ``"),
    }
    for name, expected in cases.items():
        assert invoke(driver, "plugin:path|resolve_directory", {"directory": name}) == expected, name


def test_a_relative_config_home_is_ignored_for_the_user_directories_too(drive, home):
    # A relative XDG_CONFIG_HOME is ignored wherever it counts: `config` is
    # ~/.config, and the user directories are those of ~/.config/user-dirs.dirs.
    (home / ".config").mkdir()
    (home / ".config" / "user-dirs.dirs").write_text(
        '# written by hand\nXDG_DOWNLOAD_DIR="$HOME/Fetched"\nXDG_DESKTOP_DIR="$HOME/Table"\n', encoding="utf-8")
    driver = drive(env={"XDG_CONFIG_HOME": "relative/config"})
    wait_for_page(driver)
    cases = {
        "config": fulfilled(f"{home}/.config"),
        "download": fulfilled(f"{home}/Fetched"),
        "desktop": fulfilled(f"{home}/Table"),
        "video": rejected("directory `video` is not available: no XDG user directory XDG_VIDEOS_DIR is configured"),
    }
    for name, expected in cases.items():
        assert invoke(driver, "plugin:path|resolve_directory", {"directory": name}) == expected, name
