"""The command bridge in the real window: the agent's commands, bad input, and
requests from frames and pages that are not the agent's own page."""
import os
import shutil

import pytest

from conftest import agent_binary, wait_until

from page_helpers import fulfilled, invoke, rejected, wait_for_page
from processes import memory_kib, processes_in_group

NOT_CONFIGURED = "ORGANIZATION_ID is not configured"
NOT_IMPLEMENTED = "capture_screenshot is not implemented in this skeleton"


@pytest.fixture
def page(own_page):
    return own_page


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
def test_commands_answer_the_page(shared_page, name, args, expected):
    assert invoke(shared_page, name, args) == expected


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


def test_a_thousand_parallel_invokes_are_each_answered_once(shared_page):
    page = shared_page  # what it does goes with its document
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
const settle = (p) => p.then(v => done({ok: true, value: v}), e => done({ok: false, value: String(e)}));
const invoke = (...a) => window.__SHELL__.core.invoke(...a);
const deep = (n) => { let v = {}; for (let i = 0; i < n; i++) v = {v}; return v; };
// A request written by hand, past the plumbing: straight to the call
// function the shell's extension put on the window, whose promise is settled
// with the answer or the refusal.
const forged = (...parts) => window.__SHELL_CHANNEL__(...parts);
switch (kind) {
  case "name not a string": settle(invoke(7)); break;
  case "args not an object": settle(invoke("get_organization_id", 5)); break;
  case "args a function": settle(invoke("get_organization_id", () => 1)); break;
  case "args 1 MiB": settle(invoke("get_organization_id", {blob: "x".repeat(1 << 20)})); break;
  case "args over the limit": settle(invoke("get_organization_id", {blob: "x".repeat(17 << 20)})); break;
  // fewer characters than the limit has bytes, more bytes once in UTF-8
  case "args over the limit in UTF-8": settle(invoke("get_organization_id", {blob: "\u20ac".repeat(6 << 20)})); break;
  case "args 600 deep": settle(invoke("get_organization_id", deep(600))); break;
  case "args 100000 deep": settle(invoke("get_organization_id", deep(100000))); break;
  case "lone surrogate name": settle(invoke("get_organization_id\\ud800")); break;
  case "binary over 64 MiB": settle(invoke("get_organization_id", {a: new Uint8Array(32 << 20), b: new Uint8Array((32 << 20) + 1)})); break;
  case "nine binary arguments": {
    const args = {};
    for (let i = 0; i < 9; i++) args["b" + i] = new Uint8Array(1);
    settle(invoke("get_organization_id", args));
    break;
  }
  case "cyclic args": { const a = {}; a.a = a; settle(invoke("get_organization_id", a)); break; }
  case "forged, well formed": settle(forged("get_organization_id", "{}")); break;
  case "forged, name not a string": settle(forged(7, "{}")); break;
  case "forged, arguments not JSON": settle(forged("get_organization_id", "{nope")); break;
  case "forged, binary without a name": settle(forged("get_organization_id", "{}", new ArrayBuffer(4))); break;
  case "forged, binary not bytes": settle(forged("get_organization_id", "{}", "bytes", "text")); break;
  case "forged, nine binary arguments": {
    const parts = [];
    for (let i = 0; i < 9; i++) parts.push("b" + i, new Uint8Array(1));
    settle(forged("get_organization_id", "{}", ...parts));
    break;
  }
}
"""


@pytest.mark.parametrize("kind, expected_ok, expected_text", [
    ("name not a string", False, "invalid invoke request: the command name must be a string"),
    ("args not an object", True, "acme"),
    ("args a function", True, "acme"),
    ("args 1 MiB", True, "acme"),
    ("args over the limit", False, "invalid invoke request: larger than the request size limit of 16777216 bytes"),
    ("args over the limit in UTF-8", False,
     "invalid invoke request: larger than the request size limit of 16777216 bytes"),
    ("args 600 deep", False, "invalid invoke request: the arguments are nested deeper than 512 levels"),
    ("args 100000 deep", False, "invalid invoke request:"),
    ("lone surrogate name", False, "invalid invoke request: the command name is not well-formed Unicode"),
    ("cyclic args", False, "invalid invoke request:"),
    ("binary over 64 MiB", False, "invalid invoke request: more than 67108864 bytes of binary arguments"),
    ("nine binary arguments", False, "invalid invoke request: more than 8 binary arguments"),
    ("forged, well formed", True, "acme"),
    ("forged, name not a string", False, "invalid invoke request: malformed request"),
    ("forged, arguments not JSON", False, "invalid invoke request: the arguments are not valid JSON"),
    ("forged, binary without a name", False, "invalid invoke request: malformed request"),
    ("forged, binary not bytes", False, "invalid invoke request: malformed binary arguments"),
    ("forged, nine binary arguments", False, "invalid invoke request: more than 8 binary arguments"),
])
def test_bad_input_gets_one_clear_answer_and_the_bridge_keeps_working(shared_page, kind, expected_ok, expected_text):
    answer = shared_page.execute_async_script(BAD_INPUT, kind)
    assert answer["ok"] == expected_ok
    assert answer["value"].startswith(expected_text)
    assert invoke(shared_page, "get_organization_id") == fulfilled("acme")


# The call function is the shell's: no script replaces it, and it carries no
# identity a script could borrow (the extension knows which document calls).
def test_no_page_script_can_replace_the_call_function(shared_page):
    page = shared_page  # what it does goes with its document
    reach = page.execute_script("""
        const handlers = window.webkit && window.webkit.messageHandlers;
        const before = window.__SHELL_CHANNEL__;
        const attempts = [];
        for (const attempt of [
            () => { window.__SHELL_CHANNEL__ = () => "hooked"; },
            () => Object.defineProperty(window, "__SHELL_CHANNEL__", {value: () => "hooked"}),
            () => delete window.__SHELL_CHANNEL__]) {
          try { attempts.push(String(attempt())); } catch (e) { attempts.push(e.name); }
        }
        return [typeof (handlers && handlers.shellInvoke), typeof window.__SHELL__, typeof window.__SHELL_BRIDGE__,
                window.__SHELL_CHANNEL__ === before, attempts,
                Object.getOwnPropertyDescriptor(window, "__SHELL_CHANNEL__").configurable];
    """)
    assert reach == ["undefined", "object", "object", True, ["undefined", "TypeError", "false"], False]
    assert invoke(page, "get_organization_id") == fulfilled("acme")


def add_iframe(driver, attributes):
    driver.execute_async_script("""
        const [attributes, done] = arguments;
        const frame = document.createElement("iframe");
        frame.onload = () => done();
        for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
        document.body.appendChild(frame);
    """, attributes)
    return driver.find_elements("tag name", "iframe")[-1]


FOREIGN_FRAMES = ["cross-origin", "data", "sandboxed srcdoc"]


def foreign_frame(driver, site, kind):
    return add_iframe(driver, {
        "cross-origin": {"src": site},
        "data": {"src": "data:text/html,<p>data frame</p>"},
        # Sandboxed without allow-same-origin: an opaque origin of its own.
        "sandboxed srcdoc": {"sandbox": "allow-scripts", "srcdoc": "<p>inline</p>"},
    }[kind])


def in_frame(driver, frame, script, *args):
    driver.switch_to.frame(frame)
    try:
        return driver.execute_async_script(script, *args)
    finally:
        driver.switch_to.default_content()


# Runs in a frame that is not the agent's page: every way it has to ask.
ASK_FROM_FRAME = """
const done = arguments[arguments.length - 1];
let viaTop = "no access";
try { viaTop = typeof window.top.__SHELL__; } catch (e) { viaTop = e.name; }
const handlers = window.webkit && window.webkit.messageHandlers;
const forged = document.dispatchEvent(new CustomEvent("shell-bridge-request",
    {detail: "1:19:get_organization_id{}", cancelable: true}));
done({viaTop, own: typeof window.__SHELL__, handler: typeof (handlers && handlers.shellInvoke),
      forgedTaken: !forged, channel: typeof window.__SHELL_CHANNEL__});
"""


@pytest.mark.parametrize("kind", FOREIGN_FRAMES)
def test_frames_of_other_origins_have_no_way_to_native_code(shared_page, foreign_site, kind):
    page = shared_page  # what it does goes with its document
    result = in_frame(page, foreign_frame(page, foreign_site, kind), ASK_FROM_FRAME)
    assert result == {"viaTop": "SecurityError", "own": "undefined", "handler": "undefined", "forgedTaken": False,
                      "channel": "undefined"}
    assert invoke(page, "get_organization_id") == fulfilled("acme")


def test_a_same_origin_frame_acts_through_the_top_document(shared_page):
    page = shared_page  # what it does goes with its document
    frame = add_iframe(page, {"srcdoc": "<p>same origin</p>"})
    result = in_frame(page, frame, """
        const done = arguments[0];
        window.top.__SHELL__.core.invoke("get_organization_id").then(v => done([v, typeof window.__SHELL__]),
                                                                     e => done(["err:" + e]));
    """)
    assert result == ["acme", "undefined"]


# Installed in the agent's page: every hook a page script has on what the
# plumbing touches. Whatever they see is kept in window.seen.
HOOKS = r"""
const seen = window.seen = window.seen || [];
const restore = [];
const stringify = JSON.stringify;
let busy = false;
const keep = (what, value) => {
  if (busy || seen.length > 5000) return;  // the hooks' own work is not the plumbing's
  busy = true;
  try {
    let text;
    try { text = typeof value === "string" ? value : stringify(value); } catch (e) { text = "?"; }
    seen.push(what + ":" + text);
    seen.push("stack:" + new Error().stack);
  } finally {
    busy = false;
  }
};
// Descriptors without a prototype: the hooks below put "value" and friends
// on Object.prototype, where defineProperty would otherwise find them.
const bare = (descriptor) => Object.assign(Object.create(null), descriptor);
const hook = (owner, name, descriptor) => {
  const before = Object.getOwnPropertyDescriptor(owner, name);
  restore.push(() => before ? Object.defineProperty(owner, name, bare(before)) : delete owner[name]);
  Object.defineProperty(owner, name, bare({configurable: true, ...descriptor}));
};
hook(Object.prototype, "toJSON", {get() { keep("toJSON.this", Object.keys(this)); return undefined; }});
for (const name of ["token", "name", "args", "detail", "ok", "value", "secret", "credential"])
  hook(Object.prototype, name, {
    get() { keep("get." + name, ""); return undefined; },
    set(v) { keep("set." + name, v); Object.defineProperty(this, name, {value: v, writable: true, enumerable: true, configurable: true}); }});
hook(Object.prototype, Symbol.toPrimitive, {writable: true, value: function (hint) { keep("toPrimitive", hint); return "[hooked]"; }});
const wrap = (owner, name) => {
  const original = owner[name];
  hook(owner, name, {writable: true, value: new Proxy(original, {apply(target, self, args) {
    keep(name + ".args", args.map(a => typeof a === "string" ? a : typeof a));
    return Reflect.apply(target, self, args);
  }})});
};
wrap(JSON, "stringify"); wrap(JSON, "parse");
wrap(String.prototype, "slice"); wrap(String.prototype, "indexOf"); wrap(String.prototype, "concat");
wrap(Map.prototype, "set"); wrap(Map.prototype, "get");
wrap(EventTarget.prototype, "dispatchEvent"); wrap(EventTarget.prototype, "addEventListener");
wrap(Promise.prototype, "then");
hook(window, "CustomEvent", {writable: true, value: new Proxy(window.CustomEvent, {construct(target, args) {
  keep("CustomEvent", [args[0], args[1] && typeof args[1].detail === "string" ? args[1].detail : ""]);
  return Reflect.construct(target, args);
}})});
document.addEventListener("shell-bridge-request", (e) => keep("request", e.detail), true);
document.addEventListener("shell-bridge-answer", (e) => keep("answer", e.detail), true);
for (const fn of [top.__SHELL__.core.invoke, top.__SHELL_BRIDGE__.invoke, top.__SHELL_BRIDGE__.receive])
  keep("source", Function.prototype.toString.call(fn));
// WebDriver reads a script's result with the page's own JSON and prototypes.
window.unhook = () => { while (restore.length) restore.pop()(); };
"""

# The page's own traffic while the hooks are in place. WebDriver's
# asynchronous scripts do not survive these hooks, so this one only starts
# the calls and marks when they are done.
HOOK_AND_INVOKE = HOOKS + r"""
window.__SHELL__.core.invoke("get_organization_id", {probe: 1})
  .then(v => keep("result", v), e => keep("error", e))
  .then(() => window.__SHELL__.core.invoke("plugin:window|title"))
  .then(() => { window.hooksDone = true; }, () => { window.hooksDone = true; });
"""

# Replays, in a frame, everything the hooks saw: as hand-written requests to
# its own document, and as messages to the agent's page.
REPLAY = r"""
const [seen, done] = arguments;
const results = [];
const forged = (detail) => document.dispatchEvent(new CustomEvent("shell-bridge-request", {detail, cancelable: true}))
  ? "ignored" : "taken";
for (const text of seen) {
  results.push(forged("7:19:get_organization_id" + JSON.stringify({token: text})));
  results.push(forged(text));
  window.top.postMessage(text, "*");
  window.top.postMessage({name: "get_organization_id", token: text}, "*");
}
let answered = false;
document.addEventListener("shell-bridge-answer", () => { answered = true; });
setTimeout(() => done({results: [...new Set(results)], answered}), 200);
"""


def test_hooks_in_the_agent_page_yield_nothing_a_foreign_frame_can_replay(shared_page, foreign_site):
    page = shared_page  # what it does goes with its document
    # Hooks set before the page's next requests, and hooks set by a
    # same-origin document's own script while it loads.
    page.execute_script(HOOK_AND_INVOKE)
    assert wait_until(lambda: page.execute_script("return window.hooksDone === true"))
    seen = page.execute_script("window.unhook(); return window.seen.map(String)")
    loading = add_iframe(page, {"srcdoc": "<script>" + HOOKS.replace("</", "<\\/") + r"""
        window.top.__SHELL__.core.invoke("get_organization_id").then(v => keep("result", v))
          .then(() => { window.hooksDone = true; });
        </script>"""})
    page.switch_to.frame(loading)
    try:
        assert wait_until(lambda: page.execute_script("return window.hooksDone === true"))
        seen += page.execute_script("window.unhook(); return window.seen.map(String)")
    finally:
        page.switch_to.default_content()
    assert any("acme" in text for text in seen), "the hooks saw the page's own traffic"
    seen = sorted(set(seen))[:400]
    for kind in FOREIGN_FRAMES:
        replayed = in_frame(page, foreign_frame(page, foreign_site, kind), REPLAY, seen)
        assert replayed == {"results": ["ignored"], "answered": False}, kind
    # Nothing the frames sent changed what the page gets.
    assert invoke(page, "get_organization_id") == fulfilled("acme")


HUGE_FROM_FRAME = """
const done = arguments[0];
const blob = "x".repeat(64 << 20);
const taken = !document.dispatchEvent(new CustomEvent("shell-bridge-request",
    {detail: "5:19:get_organization_id" + JSON.stringify({blob}), cancelable: true}));
window.top.postMessage(blob, "*");
window.top.postMessage({name: "get_organization_id", args: {blob}}, "*");
done(taken);
"""


def test_a_huge_request_from_a_foreign_frame_never_reaches_the_agent(page, foreign_site):
    agent = processes_in_group(page.agent_process_group, "pellora_bastor")
    assert len(agent) == 1
    before = memory_kib(agent[0], "VmHWM")
    frame = foreign_frame(page, foreign_site, "cross-origin")
    assert in_frame(page, frame, HUGE_FROM_FRAME) is False
    # The top page is answered as before, and the agent never held the request.
    assert invoke(page, "get_organization_id") == fulfilled("acme")
    assert memory_kib(agent[0], "VmHWM") - before < 16 * 1024


# The agent's own page over the limit: refused by the shell's world before
# it is posted, so the agent never holds it either.
def test_a_huge_request_from_the_page_is_refused_before_it_leaves_the_page(page):
    agent = processes_in_group(page.agent_process_group, "pellora_bastor")
    before = memory_kib(agent[0], "VmHWM")
    answer = page.execute_async_script("""
        const done = arguments[0];
        window.__SHELL__.core.invoke("get_organization_id", {blob: "x".repeat(64 << 20)}).then(done, done);
    """)
    assert answer == "invalid invoke request: larger than the request size limit of 16777216 bytes"
    assert invoke(page, "get_organization_id") == fulfilled("acme")
    assert memory_kib(agent[0], "VmHWM") - before < 16 * 1024


# Without its web process extension no page could call native code: the
# agent stops at once, naming where the extension should have been.
@pytest.mark.parametrize("extension", ["missing", "not a library"])
def test_an_agent_without_its_extension_stops_with_status_101(launch, agent_env, tmp_path, extension):
    program = tmp_path / "agent" / "pellora_bastor"
    program.parent.mkdir()
    shutil.copy(agent_binary(), program)
    # The EGL vendor beside it is there: the extension is what is missing.
    shutil.copytree(os.path.join(os.path.dirname(agent_binary()), "web-extensions", "egl-vendor"),
                    program.parent / "web-extensions" / "egl-vendor")
    expected = tmp_path / "agent" / "web-extensions" / "libshell-bridge.so"
    if extension == "not a library":
        expected.write_bytes(b"\x7fELF not really")
    agent = launch(binary=str(program), env={"ORGANIZATION_ID": "acme"})
    assert agent.wait(timeout=30) == 101
    stderr = agent.stderr().decode()
    what = "is missing" if extension == "missing" else "did not load"
    assert f"the bridge's web process extension {what}: {expected}" in stderr


# A document the extension gives no call function (a remote page, a
# top-level data: page) is refused as access control refuses: the request
# never leaves the web process.
@pytest.mark.parametrize("where", ["remote page", "data: page"])
def test_a_document_off_the_page_origin_is_refused_by_access_control(page, foreign_site, where):
    page.get(foreign_site if where == "remote page" else "data:text/html,<p>data</p>")
    answers = page.execute_async_script("""
        const done = arguments[0];
        const core = window.__SHELL__.core;
        const ask = (name) => core.invoke(name).then((v) => "fulfilled: " + v, (e) => String(e));
        Promise.all([ask("get_organization_id"), ask("plugin:app|version"), ask(7)]).then(done);
    """)
    assert answers == ["Command get_organization_id not allowed by ACL", "Command plugin:app|version not allowed by ACL",
                       "invalid invoke request: the command name must be a string"]
