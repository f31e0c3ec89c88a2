"""The window is an application, not a browser. In the real window, driven
through WebDriver: the top frame never leaves the agent's home document while
iframes still load, each web link the user clicks opens once in the desktop's
browser, nothing is downloaded, the context menu keeps the editing commands
only, and files dropped from another program reach the page as app events."""
import os
import stat
import subprocess
from pathlib import Path

import pytest
from selenium.common.exceptions import WebDriverException

from conftest import TITLE, agent_environment, agent_window, automation_binary, driven_agent, wait_until
from event_helpers import heard, listen
from local_site import LocalSite
from page_helpers import LOADING, fulfilled, invoke, organization_line, wait_for_page
from x11 import X11

HOME_PAGE = "shell://localhost"
HERE = Path(__file__).resolve().parent
FIXED_TOP_LEFT = "position: fixed; left: 0; top: 0; width: 320px; height: 120px; border: 0"


# What the user's click hits in a frame that turns it into many link clicks.
FAN_OUT_HITS = {
    "link": "<a id=hit href=/clicked-in-frame>hit</a>",
    "link_top": "<a id=hit href=/clicked-in-frame target=_top>hit</a>",
    "link_blank": "<a id=hit href=/clicked-in-frame target=_blank>hit</a>",
    "button": "<button id=hit>hit</button>",
}


def fan_out_page(hit):
    """A page whose handler of the user's click clicks, from script, links of
    every target: 50 each at once, ten each 100 ms and 900 ms later, half of
    them with click() and half with a dispatched click event; then it tells
    the page above it that it is done."""
    return ("<!doctype html><body style='margin:0'><style>#hit { display: block; width: 300px; height: 100px }</style>"
            + hit + "<script>"
            """
            const fan = (count, later) => {
              for (const target of ["_self", "_top", "_blank"]) {
                for (let i = 0; i < count; i++) {
                  const a = document.createElement("a");
                  a.href = "/fanned" + target + later;
                  a.target = target;
                  document.body.append(a);
                  if (i % 2) a.click();
                  else a.dispatchEvent(new MouseEvent("click", {bubbles: true, cancelable: true, view: window,
                                                               detail: 1, button: 0, buttons: 1}));
                }
              }
            };
            addEventListener("click", (event) => {
              if (!event.isTrusted) return;
              fan(50, "");
              setTimeout(() => fan(10, "-100"), 100);
              setTimeout(() => { fan(10, "-900"); parent.postMessage("fanned out", "*"); }, 900);
            }, true);
            </script>""").encode()


@pytest.fixture
def other_site():
    site = LocalSite("Other", "other origin")
    yield site
    site.stop()


@pytest.fixture
def site(other_site):
    """The foreign site: a page for any path, and what a browser would save or follow."""
    attachment = {"Content-Type": "text/plain", "Content-Disposition": "attachment; filename=report.txt"}
    site = LocalSite("Foreign", "foreign page", {
        "/attach": (200, attachment, b"a report"),
        "/attach-inner": (200, attachment, b"a report"),
        "/binary": (200, {"Content-Type": "application/x-pellora-unknown"}, b"\0\1\2\3"),
        "/redirect": (302, {"Location": other_site.url + "landing"}, b""),
        "/breakout": (200, {"Content-Type": "text/html"},
                      b"<!doctype html><body style='margin:0'><button style='width:300px;height:100px' "
                      b"onclick=\"top.location.href = '/from-frame'\">leave</button>"),
        "/saving": (200, {"Content-Type": "text/html"},
                    b"<!doctype html><title>Saving</title><a id=save download href=/attach-inner>save</a>"),
        "/to-top": (200, {"Content-Type": "text/html"},
                    b"<!doctype html><script>top.location = decodeURIComponent(location.hash.slice(1))</script>"),
        **{f"/fan-out-{name}": (200, {"Content-Type": "text/html"}, fan_out_page(hit))
           for name, hit in FAN_OUT_HITS.items()},
        # What the fanned-out links load where they are let through: nothing,
        # so that the frame stays to click more.
        **{f"/fanned{target}{later}": (204, {}, b"") for target in ("_self", "_top", "_blank")
           for later in ("", "-100", "-900")},
    })
    yield site
    site.stop()


class Desktop:
    """A desktop whose default web browser is a stand-in: a script that writes
    down each address it is given. Found by GIO through XDG_DATA_HOME (its
    .desktop file) and XDG_CONFIG_HOME (mimeapps.list)."""

    def __init__(self, home):
        self.data, self.config, self.cache = home / ".local/share", home / ".config", home / ".cache"
        applications = self.data / "applications"
        applications.mkdir(parents=True)
        self.config.mkdir()
        # Outside HOME: what the agent writes under HOME is looked at too.
        self.outside = home.parent
        self.opened_file = home.parent / "opened.txt"
        browser = home.parent / "browser.sh"
        # It keeps the environment it was started with, too.
        self.environment_file = home.parent / "browser-environment"
        browser.write_text(f'#!/bin/sh\nenv > "{self.environment_file}"\nprintf "%s\\n" "$1" >> "{self.opened_file}"\n')
        browser.chmod(0o755)
        (applications / "stand-in-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Stand-in browser\n"
            f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\n"
            "x-scheme-handler/https=stand-in-browser.desktop\n")

    def env(self):
        return {"XDG_DATA_HOME": str(self.data), "XDG_CONFIG_HOME": str(self.config),
                "XDG_CACHE_HOME": str(self.cache), "G_MESSAGES_DEBUG": "shell",
                # The user's own, which the agent keeps from its web process.
                "ENROLLMENT_TOKEN": "s3cret-token",
                # The graphics and media libraries keep caches of their own
                # under HOME as the page draws: kept out, what shows up under
                # HOME is the agent's.
                "MESA_SHADER_CACHE_DISABLE": "true", "GST_REGISTRY_1_0": str(self.outside / "gst-registry.bin")}

    def opened(self):
        return self.opened_file.read_text().splitlines() if self.opened_file.exists() else []

    def forget(self):
        """What the browser was given before, forgotten."""
        self.opened_file.unlink(missing_ok=True)
        self.environment_file.unlink(missing_ok=True)

    def browser_environment(self):
        """The environment the browser was last started with."""
        lines = self.environment_file.read_text().splitlines()
        return dict(line.split("=", 1) for line in lines if "=" in line)


class App:
    """The agent's window, its page marked so that any new document shows."""

    def __init__(self, driver, window, log_path, x11):
        self.driver, self.window, self.log_path, self.x11 = driver, window, log_path, x11
        self.log_start = 0
        self.mark()

    def mark(self):
        wait_for_page(self.driver)
        self.driver.execute_script("window.__home = true")

    def begin(self):
        """A test's start on an agent that earlier tests used: its log read
        from here on, and the home document loaded anew and marked."""
        self.log_start = self.log_path.stat().st_size
        self.driver.get(HOME_PAGE)
        self.mark()

    def log(self):
        with open(self.log_path, "rb") as log:
            log.seek(self.log_start)
            return log.read().decode(errors="replace")

    def settle(self, refused, changed):
        """Waits until the agent has logged refusing `refused`, or `changed()`
        shows that what it should have refused happened."""
        wait_until(lambda: refused in self.log() or changed(), timeout=20)

    def where(self):
        """The top frame's address, and whether it is still the marked document."""
        try:
            return self.driver.execute_script("return [location.href, window.__home === true]")
        except WebDriverException:  # a document that WebDriver cannot script (a download, a file)
            return [self.driver.current_url, False]

    def left_home(self):
        return self.where() != [HOME_PAGE, True]

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def xdotool(self, *args):
        self.x11.xdotool(*args)

    def click(self, x, y, button="1"):
        """A real click at (x, y) of the web view, through the X server."""
        left, top = self.x11.root_position(self.window)
        self.x11.click(left + x, top + y, button)


@pytest.fixture(scope="module")
def shared_app(screen, xserver, tmp_path_factory):
    """One agent for the tests that leave its window as they found it (each
    ends with the top frame on the home document): starting an agent costs
    more than most of them. It has a home, a working folder and a desktop
    of its own (app.home, app.workdir, app.desktop)."""
    folder = tmp_path_factory.mktemp("navigation")
    home, workdir = folder / "home", folder / "work"
    home.mkdir()
    workdir.mkdir()
    desktop = Desktop(home)
    env = dict(agent_environment(screen, home, folder / "runtime"), **desktop.env())
    session = driven_agent(automation_binary(), env, folder / "webdriver.log", cwd=workdir)
    x11 = X11(xserver.display)
    try:
        app = App(session.driver, agent_window(x11, session.driver), folder / "webdriver.log", x11)
        app.home, app.workdir, app.desktop = home, workdir, desktop
        yield app
    finally:
        x11.close()
        session.close()


@pytest.fixture
def app(shared_app):
    """The shared agent, on a home document of the test's own, its browser's record empty."""
    shared_app.desktop.forget()
    shared_app.begin()
    return shared_app


@pytest.fixture
def own_app(drive, x11, home, tmp_path, monkeypatch):
    """An agent of the test's own, as the shared one but started for the
    test: for a test that leaves menus, grabs or drags behind it, or that
    watches the agent's folders (where the shared agent may still be
    writing what it keeps of earlier tests' sites)."""
    workdir = tmp_path / "work"
    workdir.mkdir()
    monkeypatch.chdir(workdir)  # the agent's working folder: it inherits the test's
    desktop = Desktop(home)
    driver = drive(env=desktop.env())
    app = App(driver, agent_window(x11, driver), tmp_path / "webdriver-0.log", x11)
    app.home, app.workdir, app.desktop = home, workdir, desktop
    return app


# Each runs in the agent's page and tries to take the top frame elsewhere;
# once the agent has logged refusing the address in the second column, the
# engine has decided. file: is refused by WebKit itself before any decision,
# so a later navigation that the agent logs marks the point.
ESCAPES = {
    "location.href to http": ("location.href = site + 'href'", "{site}href"),
    "location.assign": ("location.assign(site + 'assign')", "{site}assign"),
    "location.replace": ("location.replace(site + 'replace')", "{site}replace"),
    "file:": ("location.href = 'file:///etc/hostname';"
              "setTimeout(() => { location.href = 'about:blank#after-file'; })", "about:blank#after-file"),
    "data:": ("location.href = 'data:text/html,<p>data</p>'", "data:text/html,<p>data</p>"),
    "about:blank": ("location.href = 'about:blank'", "about:blank"),
    "blob:": ("location.href = URL.createObjectURL(new Blob(['<p>blob</p>'], {type: 'text/html'}))",
              "blob:shell://localhost/"),
    "form post": ("const form = document.createElement('form'); form.method = 'post'; form.action = site + 'form';"
                  "form.innerHTML = '<input name=secret value=1>'; document.body.append(form); form.submit()",
                  "{site}form"),
    "redirect to another origin": ("location.href = site + 'redirect'", "{other}landing"),
    "link clicked by script": ("const a = document.createElement('a'); a.href = site + 'scripted';"
                               "document.body.append(a); a.click()", "{site}scripted"),
    "link with target _top": ("const a = document.createElement('a'); a.href = site + 'top'; a.target = '_top';"
                              "document.body.append(a); a.click()", "{site}top"),
}


@pytest.mark.parametrize("script, refused", ESCAPES.values(), ids=ESCAPES.keys())
def test_the_top_frame_stays_on_the_page(app, site, other_site, script, refused):
    app.run(f"const [site, other] = arguments; {script}", site.url, other_site.url)
    app.settle("refused to load " + refused.format(site=site.url, other=other_site.url), app.left_home)
    assert app.where() == [HOME_PAGE, True]


def test_a_new_window_is_never_made(app, site):
    opened = app.run("return [window.open(arguments[0] + 'popup'), window.open('about:blank')]", site.url)
    assert opened == [None, None]
    assert len(app.driver.window_handles) == 1
    assert app.x11.find_windows(TITLE) == [app.window]  # no other agent runs meanwhile
    assert app.where() == [HOME_PAGE, True]


def test_a_frame_cannot_take_the_top_frame_away_even_on_a_click(app, site):
    # WebKit lets a frame of another origin navigate the top frame only on
    # the user's input: a real click on the frame's button.
    add_frame(app, {"src": site.url + "breakout", "style": FIXED_TOP_LEFT})
    app.click(50, 50)
    app.settle(f"refused to load {site.url}from-frame", app.left_home)
    assert app.where() == [HOME_PAGE, True]


# Addresses of the page origin other than the home document's: the page
# scheme answers each (a file of the page, or the page itself typed by the
# extension asked for), and none may replace the app.
OTHER_PAGE_ADDRESSES = ["shell://localhost/main.js", "shell://localhost/x.svg", "shell://localhost/index",
                        "shell://localhost/a/b.html?x#y", "shell://localhost//index.html"]


@pytest.mark.parametrize("address", OTHER_PAGE_ADDRESSES)
def test_a_frame_cannot_put_another_page_address_in_the_top_frame(app, site, address):
    add_frame(app, {"src": f"{site.url}to-top#{address}", "style": FIXED_TOP_LEFT})
    app.settle("refused to load " + address, app.left_home)
    assert app.where() == [HOME_PAGE, True]
    assert invoke(app.driver, "plugin:window|title") == fulfilled(TITLE)


# Ways to a new home document, which stay open to the page and to frames:
# the script, and the address the top frame shows then.
HOME_AGAIN = {
    "reload": ("location.reload()", HOME_PAGE),
    "with a query, from a frame": ("const f = document.createElement('iframe');"
                                   "f.src = arguments[0] + 'to-top#shell://localhost/index.html?again#x';"
                                   "document.body.append(f)", HOME_PAGE + "/index.html?again#x"),
}


@pytest.mark.parametrize("script, address", HOME_AGAIN.values(), ids=HOME_AGAIN.keys())
def test_the_home_document_loads_again(app, site, script, address):
    app.run(script, site.url)
    assert wait_until(lambda: app.where() == [address, False] and app.run("return document.readyState") == "complete",
                      timeout=20), app.where()
    assert organization_line(app.driver) != LOADING
    assert invoke(app.driver, "plugin:window|title") == fulfilled(TITLE)


def test_the_fail_safe_takes_a_top_frame_that_left_back_home(app):
    # A srcdoc document commits without any decision that could tell the top
    # frame from a srcdoc iframe: only the fail-safe stops this one.
    app.run("location.href = 'about:srcdoc'")
    assert wait_until(lambda: app.where() == [HOME_PAGE, False] and app.run("return document.readyState") == "complete",
                      timeout=20), app.where()
    assert app.run("return document.getElementById('org-id') !== null")  # the agent's page, loaded again
    assert "the top frame left the home document for about:srcdoc" in app.log()


def add_frame(app, attributes):
    """Adds an iframe to the page and waits for its load event."""
    app.driver.execute_async_script("""
        const [attributes, done] = arguments;
        const frame = document.createElement("iframe");
        frame.onload = () => done();
        for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
        document.body.appendChild(frame);
    """, attributes)
    return app.driver.find_elements("tag name", "iframe")[-1]


def frame_text(app, frame):
    app.driver.switch_to.frame(frame)
    try:
        return app.run("return [location.href, document.body.innerText.trim()]")
    finally:
        app.driver.switch_to.default_content()


FRAMES = {
    # (the iframe's attributes, the start of its address, what its body says)
    "other origin": ({"src": "{site}framed"}, "{site}framed", "foreign page"),
    "data:": ({"src": "data:text/html,<p>data frame</p>"}, "data:text/html,<p>data frame</p>", "data frame"),
    "srcdoc": ({"srcdoc": "<p>inline frame</p>"}, "about:srcdoc", "inline frame"),
    "about:blank": ({"src": "about:blank"}, "about:blank", ""),
    "blob:": ({"src": "blob"}, "blob:shell://localhost/", "blob frame"),
    "page origin": ({"src": "index.html"}, HOME_PAGE + "/index.html", "PelloraBastor"),
}


@pytest.mark.parametrize("attributes, address, text", FRAMES.values(), ids=FRAMES.keys())
def test_frames_still_load(app, site, attributes, address, text):
    attributes = {name: value.format(site=site.url) for name, value in attributes.items()}
    if attributes.get("src") == "blob":
        attributes["src"] = app.run(
            "return URL.createObjectURL(new Blob(['<p>blob frame</p>'], {type: 'text/html'}))")
    loaded_address, body = frame_text(app, add_frame(app, attributes))
    assert loaded_address.startswith(address.format(site=site.url))
    assert body.split("\n")[0] == text  # the page origin's: its heading's line
    assert app.where() == [HOME_PAGE, True]


def test_history_moves_a_frame_and_not_the_top_frame(app, site):
    frame = add_frame(app, {"src": site.url + "first", "id": "framed"})
    app.driver.execute_async_script("""
        const [second, done] = arguments;
        const frame = document.getElementById("framed");
        frame.onload = () => done();
        frame.src = second;
    """, site.url + "second")
    entries = app.driver.execute_async_script("""
        const done = arguments[0];
        const entries = history.length;
        document.getElementById("framed").onload = () => done(entries);
        history.back();
    """)
    assert entries >= 2  # the frame's navigation made an entry of the top frame's history
    assert frame_text(app, frame) == [site.url + "first", "foreign page"]
    assert app.where() == [HOME_PAGE, True]


def add_link(app, href, target=None, top=0):
    """A link over a band of the page, 100 pixels high, `top` pixels down."""
    app.run("""
        const [href, target, top] = arguments;
        const a = document.createElement("a");
        a.href = href;
        if (target) a.target = target;
        a.textContent = href;
        a.style.cssText = `position: fixed; left: 0; top: ${top}px; width: 300px; height: 100px; display: block`;
        document.body.append(a);
    """, href, target, top)


def activate_by_key(app):
    app.run("document.querySelector('a').focus()")
    app.xdotool("key", "Return")


@pytest.mark.parametrize("activate", [lambda app: app.click(50, 50), activate_by_key], ids=["click", "Return key"])
@pytest.mark.parametrize("target", [None, "_blank"], ids=["same window", "target _blank"])
def test_a_web_link_the_user_clicks_opens_in_the_browser(app, site, target, activate):
    desktop = app.desktop
    add_link(app, site.url + "clicked", target)
    activate(app)
    assert wait_until(lambda: desktop.opened(), timeout=20), "the desktop's browser was never asked"
    assert desktop.opened() == [site.url + "clicked"]
    assert "GET /clicked" not in site.requests
    assert app.where() == [HOME_PAGE, True]
    # The browser is the user's program: it gets the user's environment, not
    # the one the agent gives its web process.
    environment = desktop.browser_environment()
    assert environment["ENROLLMENT_TOKEN"] == "s3cret-token"
    assert environment["XDG_CACHE_HOME"] == str(desktop.cache)
    # Nor what the agent chose for itself and its helpers: its own EGL vendor,
    # and, without a session bus, a bus address that names none.
    assert "__EGL_VENDOR_LIBRARY_FILENAMES" not in environment
    assert "DBUS_SESSION_BUS_ADDRESS" not in environment


def test_a_link_clicked_by_a_script_opens_nothing(app, site):
    desktop = app.desktop
    add_link(app, site.url + "scripted", top=0)
    add_link(app, site.url + "by-hand", top=200)
    app.run("document.querySelector('a').click()")
    app.settle(f"refused to load {site.url}scripted", app.left_home)
    # A real click afterwards: once the browser has been given it, it would
    # have been given the first address before.
    app.click(50, 250)
    assert wait_until(lambda: desktop.opened(), timeout=20)
    assert desktop.opened() == [site.url + "by-hand"]
    assert app.where() == [HOME_PAGE, True]


@pytest.mark.parametrize("hit", FAN_OUT_HITS.keys())
def test_one_click_on_a_frame_opens_at_most_the_link_it_hit(app, site, hit):
    desktop = app.desktop
    add_frame(app, {"src": f"{site.url}fan-out-{hit}", "style": FIXED_TOP_LEFT})
    add_link(app, site.url + "by-hand", top=200)
    app.run("addEventListener('message', (event) => { if (event.data === 'fanned out') window.__fannedOut = true; })")
    app.click(50, 50)
    assert wait_until(lambda: app.run("return window.__fannedOut === true"), timeout=20)
    # A real click afterwards: once the browser has been given it, it would
    # have been given whatever the frame's clicks opened before.
    app.click(50, 250)
    assert wait_until(lambda: site.url + "by-hand" in desktop.opened(), timeout=20)
    in_frame = [site.url + "clicked-in-frame"] if hit.startswith("link") else []
    assert desktop.opened() == in_frame + [site.url + "by-hand"]
    assert "GET /clicked-in-frame" not in site.requests
    assert app.where() == [HOME_PAGE, True]


def files_under(*folders):
    return {os.path.join(root, name) for folder in folders for root, dirs, files in os.walk(folder)
            for name in dirs + files}


# Each tries to save something; the agent logs refusing it once the engine
# has decided (a download that starts is cancelled: "download refused").
DOWNLOADS = {
    "attachment in the top frame": ("location.href = site + 'attach'", "refused to load {site}attach"),
    "unknown type in the top frame": ("location.href = site + 'binary'", "refused to load {site}binary"),
    "download link to the page origin": (
        "const a = document.createElement('a'); a.href = 'index.html'; a.download = 'page.html';"
        "document.body.append(a); a.click()", "download refused: shell://localhost/index.html"),
    "download link to a blob": (
        "const a = document.createElement('a'); a.download = 'blob.txt';"
        "a.href = URL.createObjectURL(new Blob(['saved?'], {type: 'text/plain'}));"
        "document.body.append(a); a.click()", "download refused: blob:shell://localhost/"),
    "attachment in an iframe": (
        "const f = document.createElement('iframe'); f.src = site + 'attach'; document.body.append(f)",
        "refused to load {site}attach"),
    "unknown type in an iframe": (
        "const f = document.createElement('iframe'); f.src = site + 'binary'; document.body.append(f)",
        "refused to load {site}binary"),
}


@pytest.mark.parametrize("script, refused", DOWNLOADS.values(), ids=DOWNLOADS.keys())
def test_nothing_is_downloaded(own_app, site, script, refused):
    app = own_app
    folders = (app.home, app.workdir)
    before = files_under(*folders)
    app.run(f"const site = arguments[0]; {script}", site.url)
    app.settle(refused.format(site=site.url), lambda: files_under(*folders) != before)
    assert files_under(*folders) == before
    assert app.where() == [HOME_PAGE, True]


def test_a_download_link_inside_a_frame_saves_nothing(own_app, site):
    app = own_app
    folders = (app.home, app.workdir)
    frame = add_frame(app, {"src": site.url + "saving"})
    before = files_under(*folders)
    app.driver.switch_to.frame(frame)
    try:
        app.run("document.getElementById('save').click()")
    finally:
        app.driver.switch_to.default_content()
    app.settle(f"download refused: {site.url}attach-inner", lambda: files_under(*folders) != before)
    assert files_under(*folders) == before
    assert app.where() == [HOME_PAGE, True]


def context_menu(app, x, y):
    """What a real right-click at (x, y) offered and kept, as the automation build reports it."""
    key = f"menu-{x}-{y}"
    listen(app.driver, "shell-automation/context-menu", key)
    app.click(x, y, button="3")
    return heard(app.driver, key, 1)[0]["payload"]


def close_menus(app):
    app.xdotool("key", "Escape")
    assert wait_until(lambda: not app.x11.popup_menus())


MENU_TARGETS = {
    # (element put at the top left of the page, what the menu keeps)
    "text field": ("<input id=target style='width:300px;height:60px'>", ["cut", "copy", "paste", "separator", "select-all"]),
    "selected text": ("<p id=target style='font-size:40px;margin:0'>selected words</p>", ["copy"]),
    "link": ("<a id=target href='index.html' style='display:block;width:300px;height:60px'>a link</a>", []),
    "plain page": ("<div id=target style='width:300px;height:60px'></div>", []),
}


@pytest.mark.parametrize("element, kept", MENU_TARGETS.values(), ids=MENU_TARGETS.keys())
def test_the_context_menu_keeps_only_editing_commands(own_app, element, kept):
    app = own_app
    app.run("""
        document.body.innerHTML = `<div style="position:fixed;left:0;top:0">${arguments[0]}</div>`;
        const target = document.getElementById("target");
        if (target.tagName === "P") getSelection().selectAllChildren(target);
    """, element)
    menu = context_menu(app, 20, 20)
    assert menu["kept"] == kept
    assert set(menu["offered"]) - {"separator"}, "WebKit offered nothing to trim"
    if kept:
        assert menu["offered"] != kept
        assert wait_until(lambda: len(app.x11.popup_menus()) == 1)
        close_menus(app)
    else:
        assert not wait_until(lambda: app.x11.popup_menus(), timeout=2), "an empty menu was shown"
    assert app.where()[0] == HOME_PAGE


def test_the_cache_folder_is_private(running_agent, home):
    # The agent makes the cache folder as it starts, the data folder later, with its web context.
    folders = [home / ".cache" / "com.pellora.bastor", home / ".local/share/com.pellora.bastor"]
    assert wait_until(lambda: all(folder.is_dir() for folder in folders))
    for folder in folders:
        assert stat.S_IMODE(folder.stat().st_mode) == 0o700, folder


class DragSource:
    """Another program with a window that starts a drag of `uris`."""

    def __init__(self, x11, uris, at=(600, 100)):
        self.title = "Drag Source"
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "drag_source.py"), self.title, str(at[0]), str(at[1]), *uris],
            env={"DISPLAY": x11.display.get_display_name(), "PATH": "/usr/bin:/bin", "NO_AT_BRIDGE": "1"},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = x11.wait_for_window(self.title, process=self.process)
        left, top = x11.root_position(self.window)
        width, height = x11.inner_size(self.window)
        self.centre = (left + width // 2, top + height // 2)

    def stop(self):
        self.process.kill()
        self.process.wait()


@pytest.fixture
def drag_source(x11):
    sources = []

    def start(uris):
        sources.append(DragSource(x11, uris))
        return sources[-1]

    yield start
    for source in sources:
        source.stop()


def listen_to_drags(app):
    """Each event on its own, and all four through the page API's onDragDrop into window.__drops."""
    for event in ("drag-enter", "drag-over", "drag-drop", "drag-leave"):
        listen(app.driver, event, event, group="app")
    assert app.driver.execute_async_script("""
        const done = arguments[0];
        window.__drops = [];
        window.__SHELL__.app.onDragDrop((d) => window.__drops.push(d)).then(() => done(true), (e) => done(String(e)));
    """) is True


def drops_as_one(app):
    return app.run("return window.__drops")


def press_and_move(app, start, points):
    """Presses the first button at `start` and moves through `points`, as a hand does."""
    app.x11.move_pointer(*start)
    app.xdotool("mousedown", "1")
    x, y = start
    for step in range(1, 6):  # past GTK's drag threshold before leaving the source
        app.x11.move_pointer(x - 4 * step, y)
    for px, py in points:
        app.x11.move_pointer(px, py)


def test_a_file_dropped_from_another_program_reaches_the_page(own_app, drag_source, tmp_path):
    app = own_app
    dropped = tmp_path / "a report.txt"
    dropped.write_text("report")
    source = drag_source([dropped.as_uri(), "https://example.com/page"])
    listen_to_drags(app)
    left, top = app.x11.root_position(app.window)
    press_and_move(app, source.centre, [(left + 150, top + 200), (left + 160, top + 210)])
    enter = heard(app.driver, "drag-enter", 1)[0]["payload"]
    assert enter["paths"] == [str(dropped)]
    assert enter["urls"] == ["https://example.com/page"]
    app.x11.move_pointer(left + 170, top + 220)
    heard(app.driver, "drag-over", 1)
    app.xdotool("mouseup", "1")
    drop = heard(app.driver, "drag-drop", 1)[0]["payload"]
    assert drop == {"paths": [str(dropped)], "urls": ["https://example.com/page"], "position": {"x": 170, "y": 220}}
    assert app.run("return window.__heard['drag-leave'].length") == 0
    first, *moves, last = drops_as_one(app)
    assert first == {"type": "enter", **enter}
    assert moves and all(move.keys() == {"type", "position"} and move["type"] == "over" for move in moves)
    assert last == {"type": "drop", **drop}
    assert app.where() == [HOME_PAGE, True]


def test_a_drag_that_passes_over_the_window_is_reported_as_it_leaves(own_app, drag_source, tmp_path):
    app = own_app
    source = drag_source([(tmp_path / "passing.txt").as_uri()])
    listen_to_drags(app)
    left, top = app.x11.root_position(app.window)
    press_and_move(app, source.centre, [(left + 100, top + 100), (left + 110, top + 110)])
    assert heard(app.driver, "drag-enter", 1)[0]["payload"]["paths"] == [str(tmp_path / "passing.txt")]
    sx, sy = source.centre
    app.x11.move_pointer(sx, sy)
    app.xdotool("mouseup", "1")
    assert heard(app.driver, "drag-leave", 1)[0]["payload"] is None
    assert app.run("return window.__heard['drag-drop'].length") == 0
    first, *moves, last = drops_as_one(app)
    assert first["type"] == "enter" and {move["type"] for move in moves} <= {"over"}
    assert last == {"type": "leave"}
    assert app.where() == [HOME_PAGE, True]
