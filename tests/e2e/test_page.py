"""The agent's page in the real window: served from the compiled-in table,
showing the organisation, in the agent's colours."""
import os
import signal
import subprocess
import time

import pytest
from Xlib import X

from conftest import TITLE, wait_until
from page_helpers import LOADING, organization_line, wait_for_page
from processes import memory_kib, web_processes
from screens import page_colours


@pytest.mark.parametrize("env, line", [
    ({"ORGANIZATION_ID": "acme"}, "Organization: acme"),
    ({"ORGANIZATION_ID": ""}, "Organization: "),
    ({}, "Organization not configured (ORGANIZATION_ID is not configured)"),
    ({"ORGANIZATION_ID": b"\xffacme"}, "Organization not configured (ORGANIZATION_ID is not configured)"),
    ({"ORGANIZATION_ID": "<b>acme</b> & <script>x()</script>"},
     "Organization: <b>acme</b> & <script>x()</script>"),
], ids=["set", "empty", "unset", "not-utf8", "markup"])
def test_the_organization_line(drive, env, line):
    driver = drive(env=env, unset=() if env else ("ORGANIZATION_ID",))
    assert organization_line(driver) == line
    # Shown literally: the id became text, never elements.
    assert driver.execute_script("return document.getElementById('org-id').children.length") == 0
    assert driver.find_element("id", "status").get_property("textContent") == "Agent idle."


def crash_button(x11, window):
    """The centre of the crashed page's red button in the window, or None."""
    width, height = x11.inner_size(window)
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    found = [(i // 4 % width, i // 4 // width) for i in range(0, len(image), 4)
             if abs(image[i + 2] - 0xB3) < 12 and abs(image[i + 1] - 0x26) < 12 and abs(image[i] - 0x1E) < 12]
    if len(found) < 200:
        return None
    xs, ys = [x for x, _ in found], [y for _, y in found]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def resident_kib_or_gone(pid):
    """The resident size in KiB, or -1 for a process that has ended."""
    try:
        return memory_kib(pid, "VmRSS")
    except OSError:
        return -1


def crash_page_of(agent, shown, crashed_before):
    """Kills the agent's web processes, new since `crashed_before`, once the page
    is shown; returns every process killed so far."""
    fresh = wait_until(lambda: set(web_processes(agent.process.pid)) - crashed_before, timeout=20)
    assert fresh, "a new web process was started for the page"
    assert wait_until(shown, timeout=20), "the page is shown before the crash"
    # The window still shows the last page's pixels while a new process
    # starts, and WebKit ends the whole program when a web process dies
    # during its first exchange with it: give the new one time to be up.
    time.sleep(1.5)
    # WebKit may keep a spare process started ahead of need; the page's own
    # is the one that holds the page, the largest. Listed again: one listed
    # before may have ended meanwhile, and may end while it is read.
    fresh = set(web_processes(agent.process.pid)) - crashed_before
    assert fresh, "the page's web process is running"
    page_process = max(fresh, key=resident_kib_or_gone)
    os.kill(page_process, signal.SIGKILL)
    return crashed_before | {page_process}


def test_a_page_that_keeps_crashing_ends_on_the_crashed_page_whose_button_brings_it_back(launch, x11):
    agent = launch(env={"ORGANIZATION_ID": "acme"})
    window = x11.wait_for_window(TITLE, process=agent.process)
    page_shown = lambda: x11.teal_pixels(window) > 20  # noqa: E731
    # Two crashes: the page comes back each time. The third within 30 s: the shell gives up.
    crashed = set()
    for _ in range(3):
        crashed = crash_page_of(agent, page_shown, crashed)
    button = wait_until(lambda: crash_button(x11, window), timeout=20)
    assert button, "the crashed page is shown"
    assert x11.teal_pixels(window) == 0
    assert agent.process.poll() is None
    subprocess.run(["xdotool", "mousemove", "--window", str(window.id), str(button[0]), str(button[1]), "click", "1"],
                   check=True, timeout=30, env={"DISPLAY": x11.display.get_display_name(), "PATH": "/usr/bin:/bin"})
    assert wait_until(page_shown, timeout=20), "the button loads the page again"
    assert crash_button(x11, window) is None


def test_the_page_comes_back_after_its_web_process_crashes(launch, screen):
    agent = launch(env={"ORGANIZATION_ID": "acme"})
    window = screen.wait_for_window(TITLE, process=agent.process)
    page_shown = lambda: page_colours(screen, window)[0] > 20  # noqa: E731
    assert wait_until(page_shown), "the page is shown"
    crashed = web_processes(agent.process.pid)
    assert crashed, "the page's web process was found"
    for pid in crashed:
        os.kill(pid, signal.SIGKILL)
    # A new web process loads the page again, and the window shows it.
    assert wait_until(lambda: set(web_processes(agent.process.pid)) - set(crashed), timeout=20)
    assert wait_until(page_shown, timeout=20)
    assert agent.process.poll() is None


def test_the_page_shows_on_the_display_named_by_the_display_option(launch, screen):
    # With DISPLAY (or WAYLAND_DISPLAY) unset, only GTK's option names the
    # display; the web process must render on that same one.
    option, variable = screen.display_option()
    agent = launch(args=[option], env={"ORGANIZATION_ID": "acme"}, unset=(variable,))
    window = screen.wait_for_window(TITLE, process=agent.process)
    assert wait_until(lambda: page_colours(screen, window)[0] > 20, timeout=20), "the page is shown"
    screen.request_close(window)
    assert agent.wait(timeout=20) == 0


@pytest.mark.parametrize("scale", [1, 2])
def test_the_organization_line_is_on_screen(launch, screen, scaled, scale):
    # The heading's teal and the line's grey in a screenshot, the heading in
    # proportion to the scale; a longer organisation id makes a longer line.
    env = scaled(scale)

    def shown(organization, settled):
        agent = launch(env={**env, "ORGANIZATION_ID": organization})
        window = screen.wait_for_window(TITLE, process=agent.process)
        colours = wait_until(lambda: settled(*page_colours(screen, window)) and page_colours(screen, window),
                             timeout=20)
        agent.stop()
        return colours

    # "Organization: acme" is shorter than "Loading organization…": a reading
    # taken too early only makes the comparison below harder to pass.
    teal, short_line = shown("acme", lambda teal, grey: teal > 20 and grey > 20)
    assert teal > 100 * scale * scale, teal
    _, long_line = shown("acme-worldwide-holdings-international", lambda teal, grey: grey > 2 * short_line)
    assert long_line > 2 * short_line, (short_line, long_line)


# Last in the file: the tests below share one agent, whose window stays on
# the screen until the file ends and would be in the way of the windows
# whose pixels the tests above read.
@pytest.fixture
def driver(shared_page):
    """The tests below read the page and change nothing outside it: one agent
    serves them, each with a document of its own."""
    return shared_page


def test_the_document(driver, screen):
    wait_for_page(driver)
    assert driver.title == TITLE
    assert screen.title(screen.wait_for_window(TITLE)) == TITLE
    assert driver.current_url.rstrip("/") == "shell://localhost"
    structure = driver.execute_script("""
        return {
          lang: document.documentElement.lang,
          head: [...document.head.children].map(e => e.tagName),
          body: [...document.body.children].map(e => e.tagName + (e.id ? '#' + e.id : '')),
          heading: document.querySelector('h1').textContent,
          span: document.querySelector('h1 span').textContent,
          script: [document.scripts[0].type, document.scripts[0].getAttribute('src')],
          charset: document.characterSet,
        };
    """)
    assert structure == {
        "lang": "en",
        "head": ["META", "TITLE", "STYLE"],
        "body": ["H1", "P#org-id", "P#status", "SCRIPT"],
        "heading": "PelloraBastor",
        "span": "Bastor",
        "script": ["module", "main.js"],
        "charset": "UTF-8",
    }


def test_the_styles(driver):
    organization_line(driver)
    styles = driver.execute_script("""
        const css = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
        return {
          background: css('body', 'backgroundColor'), padding: css('body', 'padding'),
          margin: css('body', 'margin'), text: css('body', 'color'),
          heading: css('h1', 'fontSize'), headingMargin: css('h1', 'margin'),
          headingColor: css('h1', 'color'), span: css('h1 span', 'color'),
          org: css('#org-id', 'fontSize'), orgColor: css('#org-id', 'color'),
          status: css('#status', 'fontSize'), statusTop: css('#status', 'marginTop'),
          statusColor: css('#status', 'color'),
        };
    """)
    assert styles == {
        "background": "rgb(0, 0, 0)", "padding": "24px", "margin": "0px", "text": "rgb(245, 245, 245)",
        "heading": "16px", "headingMargin": "0px 0px 16px", "headingColor": "rgb(245, 245, 245)",
        "span": "rgb(32, 227, 210)",
        "org": "13px", "orgColor": "rgb(154, 154, 154)",
        "status": "13px", "statusTop": "16px", "statusColor": "rgb(245, 245, 245)",
    }


FETCH = """
const [path, done] = arguments;
fetch(path).then(async (r) => done({
  status: r.status,
  type: r.headers.get('Content-Type'),
  allowOrigin: r.headers.get('Access-Control-Allow-Origin'),
  csp: r.headers.get('Content-Security-Policy'),
  start: (await r.text()).slice(0, 15),
}), (e) => done({error: String(e)}));
"""

DOCUMENT = {"status": 200, "type": "text/html", "allowOrigin": "shell://localhost", "csp": None,
            "start": "<!doctype html>"}
SCRIPT = {"status": 200, "type": "text/javascript", "allowOrigin": "shell://localhost", "csp": None,
          "start": "// The agent wi"}


@pytest.mark.parametrize("path, expected", [
    ("/", DOCUMENT),
    ("/index.html", DOCUMENT),
    ("/index", DOCUMENT),
    ("/main.js", SCRIPT),
    ("/main.js?v=2", SCRIPT),
    ("/main.js/", SCRIPT),
    ("/main%2Ejs", SCRIPT),
    ("/missing.js", DOCUMENT),
    ("/a/b/c", DOCUMENT),
    ("/%FF%00..%2F..", DOCUMENT),
])
def test_fetching_from_the_page_origin(driver, path, expected):
    organization_line(driver)
    assert driver.execute_async_script(FETCH, path) == expected


def test_the_line_stays_loading_without_the_page_api(driver):
    organization_line(driver)
    # Run the page script again in a document where the global object is missing.
    state = driver.execute_async_script("""
        const done = arguments[0];
        const frame = document.createElement('iframe');
        frame.srcdoc = '<p id="org-id">""" + LOADING + """</p><script type="module" src="main.js"></scr' + 'ipt>';
        frame.onload = () => setTimeout(() => done(frame.contentDocument.getElementById('org-id').textContent), 300);
        document.body.appendChild(frame);
    """)
    assert state == LOADING
