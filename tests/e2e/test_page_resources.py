"""What a page can make the agent hold, and for how long, in the real
window: images decoded safely and off the main thread, bytes carried as
bytes, a budget per web view, and everything a document made (its
resources, its listeners) released when the next document commits, and
only then."""
import struct
import zlib

import pytest
from selenium.common.exceptions import WebDriverException

from conftest import wait_until
from event_helpers import heard, listen
from local_site import LocalSite
from page_helpers import invoke, wait_for_page
from processes import memory_kib, processes_in_group

MIB = 1024 * 1024
BUDGET = 256 * MIB


def png(width, height, row):
    """A PNG of `height` identical RGBA rows `row` (small, however large it decodes)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = (b"\0" + row) * height
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


# 4096 x 4096 pixels: 64 MiB once decoded, 65 KB as a file.
LARGE_PNG = png(4096, 4096, bytes([10, 20, 30, 255]) * 4096)


def svg_bomb(levels=10, width=4):
    """Nested uses: under a kilobyte that an SVG renderer would draw a
    million paths for."""
    parts = ['<svg xmlns="http://www.w3.org/2000/svg"><path id="a0" d="M0,0 L9,9 L0,9 Z"/>']
    for level in range(1, levels + 1):
        uses = "".join(f'<use href="#a{level - 1}"/>' for _ in range(width))
        parts.append(f'<g id="a{level}">{uses}</g>')
    parts.append(f'<use href="#a{levels}"/></svg>')
    return "".join(parts).encode()


# Runs in the page: starts image.fromBytes on the bytes given, and, while it
# is under way, a cheap command; reports both answers in the order they
# settled.
RACE = """
const [bytes, done] = arguments;
const order = [];
const settle = (name) => [(value) => order.push([name, true, value]), (value) => order.push([name, false, value])];
const decoding = window.__SHELL__.image.fromBytes(new Uint8Array(bytes)).then(...settle("decode"));
const ping = window.__SHELL__.core.invoke("plugin:app|version").then(...settle("ping"));
Promise.all([decoding, ping]).then(() => done(order));
"""

# Runs in the page: image.fromBytes of the given bytes, `times` times one
# after the other; the answers.
DECODE_TIMES = """
const [bytes, times, done] = arguments;
(async () => {
  const data = new Uint8Array(bytes);
  const answers = [];
  for (let i = 0; i < times; i++) {
    answers.push(await window.__SHELL__.image.fromBytes(data).then((rid) => ({ok: true, value: rid}),
                                                                   (value) => ({ok: false, value})));
  }
  return answers;
})().then(done);
"""

REFUSED_FORMAT = "failed to decode image: not an image format that is accepted (PNG, JPEG, GIF, BMP or ICO)"


def ask(page, script):
    """What `script` returns in the top document, or None while a navigation
    leaves no document to ask (WebDriver refuses a script that the unload
    cut short)."""
    try:
        return page.execute_script(script)
    except WebDriverException:
        return None


def agent_pid(driver):
    [pid] = processes_in_group(driver.agent_process_group, "pellora_bastor")
    return pid


def rss_mib(driver):
    return memory_kib(agent_pid(driver), "VmRSS") / 1024


def test_an_svg_bomb_and_a_disguised_file_are_refused_unread(page, tmp_path):
    bomb = svg_bomb()
    assert len(bomb) < 1000
    disguised = tmp_path / "photo.png"
    disguised.write_bytes(bomb)
    order = page.execute_async_script(RACE, list(bomb))
    assert sorted(order) == [["decode", False, REFUSED_FORMAT], ["ping", True, "0.1.0"]]
    assert invoke(page, "plugin:image|from_path", {"path": str(disguised)}) == \
        {"ok": False, "value": REFUSED_FORMAT, "type": "string"}


def test_a_large_decode_runs_while_other_commands_answer(page):
    order = page.execute_async_script(RACE, list(LARGE_PNG))
    assert [name for name, *_ in order] == ["ping", "decode"], order
    assert order[1][1] is True, order
    rid = order[1][2]
    assert invoke(page, "plugin:image|size", {"rid": rid}) == {"ok": True, "value": {"width": 4096, "height": 4096}}


def test_the_largest_image_round_trips_as_bytes(page):
    """16,777,216 pixels through a typed array and back, checked in the page
    (WebDriver would carry them as numbers)."""
    result = page.execute_async_script("""
const done = arguments[0];
const size = 4096;
const pixels = new Uint8Array(size * size * 4);
for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 31 + (i >> 12)) & 255;
const image = window.__SHELL__.image;
image.new(pixels, size, size)
  .then((rid) => image.rgba(rid))
  .then((back) => {
    let same = back instanceof Uint8Array && back.length === pixels.length;
    for (let i = 0; same && i < back.length; i++) same = back[i] === pixels[i];
    done({same, length: back.length});
  }, (error) => done({error: String(error)}));
""")
    assert result == {"same": True, "length": 4096 * 4096 * 4}


def test_decodes_stop_at_the_budget_and_the_memory_stays_bounded(page):
    before = rss_mib(page)
    answers = page.execute_async_script(DECODE_TIMES, list(LARGE_PNG), 6)
    kept = [a["value"] for a in answers if a["ok"]]
    # 64 MiB each: four fill the budget of 256 MiB exactly.
    assert len(kept) == 4, answers
    full = f"not enough memory left for resources: a web view's resources may hold {BUDGET} bytes, " \
           f"and this one's hold {BUDGET}"
    assert answers[4:] == [{"ok": False, "value": full}] * 2
    grown = rss_mib(page) - before
    assert grown < 256 + 128, f"the agent grew by {grown:.0f} MiB"
    # A release makes room again.
    assert invoke(page, "plugin:resources|close", {"rid": kept[0]})["ok"]
    assert page.execute_async_script(DECODE_TIMES, list(LARGE_PNG), 1)[0]["ok"]


def test_a_new_document_releases_what_the_old_one_held(page):
    before = rss_mib(page)
    answers = page.execute_async_script(DECODE_TIMES, list(LARGE_PNG), 3)
    rids = [a["value"] for a in answers]
    assert all(a["ok"] for a in answers), answers
    assert rss_mib(page) - before > 150, "the images were not held"

    page.execute_script("window.__old = true; location.reload()")
    assert wait_until(lambda: ask(page, "return window.__old === undefined"), timeout=20)
    wait_for_page(page)
    for rid in rids:
        assert invoke(page, "plugin:image|size", {"rid": rid}) == \
            {"ok": False, "value": f"resource {rid} not found", "type": "string"}
    assert wait_until(lambda: rss_mib(page) - before < 64, timeout=20), \
        f"the agent still holds {rss_mib(page) - before:.0f} MiB more"


@pytest.fixture
def site():
    site = LocalSite("Elsewhere", "elsewhere", routes={
        "/nothing": (204, {}, b""),
        "/file": (200, {"Content-Type": "application/octet-stream",
                        "Content-Disposition": "attachment; filename=f.bin"}, b"data"),
    })
    yield site
    site.stop()


def emit_and_hear(driver, key, count):
    assert invoke(driver, "plugin:event|emit", {"event": "still-here", "payload": count})["ok"]
    return [e["payload"] for e in heard(driver, key, count)]


def test_listeners_and_resources_outlive_loads_that_never_commit(drive, site, tmp_path):
    page = drive(env={"G_MESSAGES_DEBUG": "shell"})  # the agent logs what it refuses
    wait_for_page(page)
    listen(page, "still-here", "kept")
    image = invoke(page, "plugin:image|new", {"rgba": [1, 2, 3, 4], "width": 1, "height": 1})["value"]
    page.execute_script("window.__same_document = true")
    home = page.execute_script("return location.href")
    log = tmp_path / "webdriver-0.log"
    attempts = [
        # refused by the agent: another origin
        (lambda: page.execute_script("location.href = arguments[0]", site.url + "elsewhere"),
         f"refused to load {site.url}elsewhere"),
        # a download that never starts
        (lambda: page.execute_script("const a = document.createElement('a'); a.href = 'index.html';"
                                     "a.download = 'x.html'; document.body.append(a); a.click()"),
         "download refused: shell://localhost/index.html"),
    ]
    for count, (attempt, logged) in enumerate(attempts, start=1):
        attempt()
        assert wait_until(lambda: logged in log.read_text(errors="replace"), timeout=20), logged
        assert emit_and_hear(page, "kept", count)[-1] == count
    # A load that WebDriver starts itself goes through, and a 204 leaves the
    # document in place.
    page.set_page_load_timeout(10)
    try:
        page.get(site.url + "nothing")
    except Exception:  # noqa: BLE001 - some engines report a load that ends in nothing as a failure
        pass
    assert wait_until(lambda: "GET /nothing" in site.requests, timeout=20)
    assert page.execute_script("return [location.href, window.__same_document === true]") == [home, True]
    assert emit_and_hear(page, "kept", 3)[-1] == 3
    assert invoke(page, "plugin:image|size", {"rid": image}) == {"ok": True, "value": {"width": 1, "height": 1}}


def test_a_document_left_and_come_back_to_is_a_new_one(page):
    """App windows keep no back-forward cache: going back loads the page
    again, with nothing of the document that was left."""
    listen(page, "still-here", "old")
    image = invoke(page, "plugin:image|new", {"rgba": [1, 2, 3, 4], "width": 1, "height": 1})["value"]
    page.execute_script("window.__left = true; location.href = 'index.html?second'")
    assert wait_until(lambda: ask(page, "return location.search") == "?second", timeout=20)
    wait_for_page(page)
    page.execute_script("history.back()")
    assert wait_until(lambda: ask(page, "return location.search") == "", timeout=20)
    wait_for_page(page)
    assert page.execute_script("return window.__left === undefined && window.__heard === undefined")
    assert invoke(page, "plugin:image|size", {"rid": image})["value"] == f"resource {image} not found"
