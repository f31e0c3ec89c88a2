"""Events in the real window: listening, emitting from the page and from
native code, targets, stopping listeners, and bad input."""
import pytest

from event_helpers import heard, helper, listen, stop
from page_helpers import fulfilled, invoke, rejected, wait_for_page

PAYLOADS = [1, -2.5, "two", "", None, True, False, [1, "a", None], {"a": {"b": [1, {"c": "日本 \U0001F600"}]}},
            "quote \" backslash \\ newline \n </script>"]


@pytest.fixture
def page(shared_page):
    """A page's listeners go with its document (a test below proves it): one
    agent serves every test, each with a document of its own."""
    return shared_page


def emit_all(driver, name, payloads):
    """Emits every payload without waiting in between; all must be taken."""
    result = driver.execute_async_script("""
        const [name, payloads, done] = arguments;
        Promise.all(payloads.map((p) => window.__SHELL__.event.emit(name, p)))
          .then((v) => done({ok: true, value: v}), (e) => done({ok: false, value: e}));
    """, name, payloads)
    assert result == {"ok": True, "value": [None] * len(payloads)}


def test_emitted_events_arrive_in_order_with_their_payloads(page):
    listen(page, "scan-finished", "scan")
    emit_all(page, "scan-finished", PAYLOADS)
    events = heard(page, "scan", len(PAYLOADS))
    assert [e["payload"] for e in events] == PAYLOADS
    assert {e["event"] for e in events} == {"scan-finished"}
    ids = {e["id"] for e in events}
    assert len(ids) == 1 and isinstance(ids.pop(), int)


def test_every_listener_gets_the_event_and_other_names_get_nothing(page):
    listen(page, "org/pellora:state_1", "first")
    listen(page, "org/pellora:state_1", "second")
    listen(page, "other", "other")
    emit_all(page, "org/pellora:state_1", ["a", "b"])
    emit_all(page, "other", ["z"])
    assert [e["payload"] for e in heard(page, "first", 2)] == ["a", "b"]
    assert [e["payload"] for e in heard(page, "second", 2)] == ["a", "b"]
    # "other" was emitted last: once it arrived, nothing more came for it.
    assert [e["payload"] for e in heard(page, "other", 1)] == ["z"]
    first, second = heard(page, "first", 2)[0]["id"], heard(page, "second", 2)[0]["id"]
    assert first != second


def test_a_stopped_listener_gets_nothing_more(page):
    listen(page, "tick", "stopped")
    listen(page, "tick", "kept")
    emit_all(page, "tick", [1])
    assert len(heard(page, "stopped", 1)) == 1
    stop(page, "stopped")
    stop(page, "stopped")  # a second stop is harmless
    emit_all(page, "tick", [2, 3])
    # Both listeners are told in one delivery, so once "kept" has 3, "stopped" had its chance.
    assert [e["payload"] for e in heard(page, "kept", 3)] == [1, 2, 3]
    assert [e["payload"] for e in heard(page, "stopped", 0)] == [1]


def test_a_throwing_handler_does_not_keep_the_others_from_the_event(page):
    result = page.execute_async_script("""
        const done = arguments[0];
        const api = window.__SHELL__.event;
        const got = [];
        api.listen("boom", () => { throw new Error("handler failed"); })
          .then(() => api.listen("boom", (e) => { got.push(e.payload); done(got); }))
          .then(() => api.emit("boom", 42));
    """)
    assert result == [42]


def test_once_hears_one_event(page):
    result = page.execute_async_script("""
        const done = arguments[0];
        const api = window.__SHELL__.event;
        const once = [];
        const all = [];
        api.once("o", (e) => once.push(e.payload))
          .then(() => api.listen("o", (e) => { all.push(e.payload); if (all.length === 3) done({once, all}); }))
          .then(() => Promise.all([api.emit("o", 1), api.emit("o", 2), api.emit("o", 3)]));
    """)
    assert result == {"once": [1], "all": [1, 2, 3]}


def test_emit_to_reaches_the_labelled_window_and_refuses_unknown_labels(page):
    listen(page, "direct", "direct")
    assert helper(page, "event", "emitTo", "main", "direct", {"n": 1}) == fulfilled(None)
    assert invoke(page, "plugin:event|emit_to", {"target": "main", "event": "direct", "payload": [2]}) == fulfilled(None)
    assert [e["payload"] for e in heard(page, "direct", 2)] == [{"n": 1}, [2]]
    assert helper(page, "event", "emitTo", "nope", "direct", 3) == {
        "ok": False, "value": "window or webview `nope` not found", "type": "string"}


@pytest.mark.parametrize("target", [None, "main"])
def test_events_from_native_code_reach_the_page(page, target):
    listen(page, "from-native", "native")
    request = {"event": "from-native", "payload": {"n": [1, 2], "s": "x"}}
    if target:
        request["target"] = target
    emit_all(page, "shell-automation/echo", [request, dict(request, payload="second")])
    events = heard(page, "native", 2)
    assert [e["payload"] for e in events] == [{"n": [1, 2], "s": "x"}, "second"]
    assert {e["event"] for e in events} == {"from-native"}


@pytest.mark.parametrize("count, payload", [
    (10000, "acme"),  # more events than go to the page in one call
    (3, "x" * (700 * 1024)),  # two of them are more than one call carries
], ids=["many", "large"])
def test_a_burst_from_native_code_arrives_whole_and_in_order(page, count, payload):
    listen(page, "burst", "burst")
    emit_all(page, "shell-automation/echo", [{"event": "burst", "payload": payload, "repeat": count}])
    heard(page, "burst", count)
    events = page.execute_script("return window.__heard.burst.map((e) => [e.event, e.payload.length])")
    assert events == [["burst", len(payload)]] * count
    emit_all(page, "shell-automation/echo", [{"event": "burst", "payload": "last"}])
    assert heard(page, "burst", count + 1)[-1]["payload"] == "last"


def test_an_event_for_the_page_arrives_before_the_answer_to_its_emit(page):
    listen(page, "echoed", "echoed")
    result = page.execute_async_script("""
        const done = arguments[0];
        window.__SHELL__.event.emit("echoed", 1).then(() => done(window.__heard.echoed.length));
    """)
    assert result == 1


def count_listeners(driver, name):
    """How many listeners the native side holds for `name`."""
    key = "count-" + name
    listen(driver, "listener-count", key)
    emit_all(driver, "shell-automation/echo", [{"event": "listener-count", "countListeners": name}])
    count = heard(driver, key, 1)[0]["payload"]
    stop(driver, key)
    return count


def test_a_reload_drops_the_pages_listeners(page):
    listen(page, "kept-until-reload", "a")
    listen(page, "kept-until-reload", "b")
    assert count_listeners(page, "kept-until-reload") == 2
    stop(page, "a")
    assert count_listeners(page, "kept-until-reload") == 1
    page.refresh()
    wait_for_page(page)
    assert count_listeners(page, "kept-until-reload") == 0
    listen(page, "kept-until-reload", "after")
    emit_all(page, "kept-until-reload", ["fresh"])
    assert [e["payload"] for e in heard(page, "after", 1)] == ["fresh"]


@pytest.mark.parametrize("name, args, error", [
    ("plugin:event|listen", {}, "missing argument `event`"),
    ("plugin:event|listen", {"event": ""}, "invalid event name ``"),
    ("plugin:event|listen", {"event": "with space"}, "invalid event name `with space`"),
    ("plugin:event|listen", {"event": "dot.ted"}, "invalid event name `dot.ted`"),
    ("plugin:event|listen", {"event": "e" * 257}, "invalid event name `" + "e" * 64 + "\u2026`"),
    ("plugin:event|listen", {"event": 7}, "invalid argument `event`: expected a string"),
    ("plugin:event|listen", {"event": "e", "target": []}, "invalid argument `target`: expected a string"),
    ("plugin:event|unlisten", {"event": "e"}, "missing argument `id`"),
    ("plugin:event|unlisten", {"event": "e", "id": 1.5},
     "invalid argument `id`: expected a whole number from 0 to 9007199254740991"),
    ("plugin:event|emit", {"payload": 1}, "missing argument `event`"),
    ("plugin:event|emit", {"event": "a|b"}, "invalid event name `a|b`"),
    ("plugin:event|emit_to", {"event": "e"}, "missing argument `target`"),
    ("plugin:event|emit_to", {"event": "e", "target": "nope"}, "window or webview `nope` not found"),
    ("plugin:event|emit_to", {"event": "e", "target": 5}, "invalid argument `target`: expected a string"),
    ("plugin:event|emit", [1], "invalid arguments: expected an object"),
    ("plugin:event|nothing", {}, "Command plugin:event|nothing not allowed by ACL"),
])
def test_bad_input_gets_one_clear_error_and_events_keep_flowing(page, name, args, error):
    assert invoke(page, name, args) == rejected(error)
    listen(page, "still", "still")
    emit_all(page, "still", ["works"])
    assert [e["payload"] for e in heard(page, "still", 1)] == ["works"]


def test_unlisten_of_an_unknown_id_is_a_no_op(page):
    assert invoke(page, "plugin:event|unlisten", {"event": "e", "id": 123456}) == fulfilled(None)


def test_listen_needs_a_handler(page):
    result = page.execute_async_script("""
        const done = arguments[0];
        window.__SHELL__.event.listen("e", "not a function").then(() => done("listened"), (e) => done(e));
    """)
    assert result == "the event handler must be a function"
