"""The command bridge in the real window: the agent's commands, bad input, and
requests from frames and pages that are not the agent's own page."""
import pytest

from page_helpers import fulfilled, invoke, rejected, wait_for_page

NOT_CONFIGURED = "ORGANIZATION_ID is not configured"
NOT_IMPLEMENTED = "capture_screenshot is not implemented in this skeleton"


@pytest.fixture
def page(drive):
    driver = drive(env={"ORGANIZATION_ID": "acme"})
    wait_for_page(driver)
    return driver


@pytest.mark.parametrize("name, args, expected", [
    ("get_organization_id", None, fulfilled("acme")),
    ("get_organization_id", {}, fulfilled("acme")),
    ("get_organization_id", {"organization": "other", "n": [1, 2]}, fulfilled("acme")),
    ("capture_screenshot", None, rejected(NOT_IMPLEMENTED)),
    ("capture_screenshot", {"note": "x"}, rejected(NOT_IMPLEMENTED)),
    ("GET_ORGANIZATION_ID", None, rejected("Command GET_ORGANIZATION_ID not found")),
    ("get_organization_id ", None, rejected("Command get_organization_id  not found")),
    ("get_organization", None, rejected("Command get_organization not found")),
    ("", None, rejected("Command  not found")),
    ("plugin:window|title", None, fulfilled("Pellora Bastor")),
    ("plugin:window|set_title", {"value": "x"}, rejected("Command plugin:window|set_title not allowed by ACL")),
    ("plugin:storage|get", None, rejected("Command plugin:storage|get not allowed by ACL")),
    ("plugin:tray|new", None, rejected("plugin tray not found")),
])
def test_commands_answer_the_page(page, name, args, expected):
    assert invoke(page, name, args) == expected


@pytest.mark.parametrize("env, expected", [
    ({"ORGANIZATION_ID": "acme"}, fulfilled("acme")),
    ({"ORGANIZATION_ID": ""}, fulfilled("")),
    ({"ORGANIZATION_ID": "  acme  "}, fulfilled("  acme  ")),
    ({"ORGANIZATION_ID": "\"acme\" 'x'"}, fulfilled("\"acme\" 'x'")),
    ({"ORGANIZATION_ID": "Åland 日本 \U0001F600"}, fulfilled("Åland 日本 \U0001F600")),
    ({"ORGANIZATION_ID": b"acme\xff\xfe"}, rejected(NOT_CONFIGURED)),
    ({}, rejected(NOT_CONFIGURED)),
], ids=["set", "empty", "blanks", "quotes", "non-ascii", "not-utf8", "unset"])
def test_organization_id_comes_from_the_environment(drive, env, expected):
    driver = drive(env=env, unset=() if env else ("ORGANIZATION_ID",))
    wait_for_page(driver)
    assert invoke(driver, "get_organization_id") == expected
    assert invoke(driver, "get_organization_id") == expected
    assert invoke(driver, "capture_screenshot") == rejected(NOT_IMPLEMENTED)


def test_a_thousand_parallel_invokes_are_each_answered_once(page):
    result = page.execute_async_script("""
        const done = arguments[0];
        const calls = [];
        for (let i = 0; i < 1000; i++) {
          const name = i % 2 ? "get_organization_id" : "capture_screenshot";
          calls.push(window.__SHELL__.core.invoke(name).then(v => "ok:" + v, e => "err:" + e));
        }
        Promise.all(calls).then(values => done(values));
    """)
    assert len(result) == 1000
    for i, value in enumerate(result):
        assert value == ("ok:acme" if i % 2 else "err:" + NOT_IMPLEMENTED)


BAD_INPUT = """
const [kind, done] = arguments;
// A raw post is answered with the plumbing's answer text: {"ok": ..., "value": ...}.
const post = (m) => window.webkit.messageHandlers.shellInvoke.postMessage(m).then(a => {
  const answer = JSON.parse(a);
  return answer.ok ? answer.value : Promise.reject(answer.value);
});
const settle = (p) => p.then(v => done({ok: true, value: v}), e => done({ok: false, value: String(e)}));
const invoke = (...a) => window.__SHELL__.core.invoke(...a);
const deep = (n) => { let v = {}; for (let i = 0; i < n; i++) v = {v}; return v; };
switch (kind) {
  case "number message": settle(post(42)); break;
  case "object message": settle(post({name: "get_organization_id"})); break;
  case "not json": settle(post("{nope")); break;
  case "array": settle(post("[1,2]")); break;
  case "no name": settle(post(JSON.stringify({args: {}}))); break;
  case "name not a string": settle(invoke(7)); break;
  case "args not an object": settle(invoke("get_organization_id", 5)); break;
  case "args 1 MiB": settle(invoke("get_organization_id", {blob: "x".repeat(1 << 20)})); break;
  case "args 600 deep": settle(invoke("get_organization_id", deep(600))); break;
  case "args 100000 deep": settle(invoke("get_organization_id", deep(100000))); break;
  case "lone surrogate name": settle(invoke("get_organization_id\\ud800")); break;
  case "cyclic args": { const a = {}; a.a = a; settle(invoke("get_organization_id", a)); break; }
}
"""


@pytest.mark.parametrize("kind, expected_ok, expected_text", [
    ("number message", False, "invalid invoke request: not a JSON text"),
    ("object message", False, "invalid invoke request: not a JSON text"),
    ("not json", False, "invalid invoke request: not valid JSON"),
    ("array", False, "invalid invoke request: not an object"),
    ("no name", False, "invalid invoke request: the command name must be a string"),
    ("name not a string", False, "invalid invoke request: the command name must be a string"),
    ("args not an object", True, "acme"),
    ("args 1 MiB", True, "acme"),
    ("args 600 deep", False, "invalid invoke request: the arguments are nested deeper than 512 levels"),
    ("args 100000 deep", False, "invalid invoke request:"),
    ("lone surrogate name", False, "invalid invoke request: not valid JSON"),
    ("cyclic args", False, "invalid invoke request:"),
])
def test_bad_input_gets_one_clear_answer_and_the_bridge_keeps_working(page, kind, expected_ok, expected_text):
    answer = page.execute_async_script(BAD_INPUT, kind)
    assert answer["ok"] == expected_ok
    assert answer["value"].startswith(expected_text)
    assert invoke(page, "get_organization_id") == fulfilled("acme")


# Runs in a frame or page that is not the agent's page: posts a well-formed
# request straight to the native handler, with the best token it can find.
POST_FROM_FRAME = """
const done = arguments[0];
let viaTop = "no access";
try { viaTop = typeof window.top.__SHELL__; } catch (e) { viaTop = e.name; }
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shellInvoke;
if (!handler) { done({viaTop, answer: null}); return; }
const request = JSON.stringify({token: "", name: "get_organization_id", args: {}});
handler.postMessage(request).then(a => done({viaTop, answer: JSON.parse(a)}),
                                  e => done({viaTop, answer: String(e)}));
"""

REFUSED = {"ok": False, "value": "Command get_organization_id not allowed by ACL"}


def add_iframe(driver, attributes):
    driver.execute_async_script("""
        const [attributes, done] = arguments;
        const frame = document.createElement("iframe");
        frame.onload = () => done();
        for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
        document.body.appendChild(frame);
    """, attributes)
    return driver.find_element("tag name", "iframe")


@pytest.mark.parametrize("frame_source", ["cross-origin", "data", "sandboxed srcdoc"])
def test_frames_of_other_origins_are_refused(page, foreign_site, frame_source):
    attributes = {
        "cross-origin": {"src": foreign_site},
        "data": {"src": "data:text/html,<p>data frame</p>"},
        # Sandboxed without allow-same-origin: an opaque origin of its own.
        "sandboxed srcdoc": {"sandbox": "allow-scripts", "srcdoc": "<p>inline</p>"},
    }[frame_source]
    frame = add_iframe(page, attributes)
    page.switch_to.frame(frame)
    try:
        result = page.execute_async_script(POST_FROM_FRAME)
    finally:
        page.switch_to.default_content()
    assert result["answer"] == REFUSED
    assert result["viaTop"] == "SecurityError"
    assert invoke(page, "get_organization_id") == fulfilled("acme")


def test_a_same_origin_frame_acts_through_the_top_document(page):
    frame = add_iframe(page, {"srcdoc": "<p>same origin</p>"})
    page.switch_to.frame(frame)
    try:
        through_top = page.execute_async_script("""
            const done = arguments[0];
            window.top.__SHELL__.core.invoke("get_organization_id").then(v => done(v), e => done("err:" + e));
        """)
        direct = page.execute_async_script(POST_FROM_FRAME)["answer"]
    finally:
        page.switch_to.default_content()
    assert through_top == "acme"
    assert direct == REFUSED  # posting past the top document's plumbing carries no token


def test_a_page_the_window_navigates_to_is_refused(page, foreign_site):
    page.get(foreign_site)
    assert page.title == "Foreign"
    # The shell's page scripts run in any top-level page, but the bridge knows the page is not local.
    assert page.execute_script("return typeof window.__SHELL__") == "object"
    assert invoke(page, "get_organization_id") == rejected("Command get_organization_id not allowed by ACL")
    assert invoke(page, "plugin:window|title") == rejected("Command plugin:window|title not allowed by ACL")
    assert page.execute_async_script(POST_FROM_FRAME)["answer"] == REFUSED
