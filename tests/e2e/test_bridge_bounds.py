"""What the bridge lets a page take: bytes cross whole both ways, and what
requests and answers under way, arguments being parsed and the own page's
costliest asks hold is bounded, refused with the limit's text, and given
back; the agent stays small and answers afterwards."""
import os

import pytest

from conftest import wait_until
from page_helpers import fulfilled, invoke, wait_for_page
from processes import memory_kib, processes_in_group


@pytest.fixture
def page(own_page):
    return own_page


# Bytes cross as bytes both ways: inside the message up to the inline
# limit, as a sealed memory file above it, and every byte arrives.
ROUND_TRIP = """
const [width, height, done] = arguments;
const size = width * height * 4;
const rgba = new Uint8Array(size);
for (let i = 0; i < size; i++) rgba[i] = (i * 7 + (i >> 12)) & 255;
const image = window.__SHELL__.core;
image.invoke("plugin:image|new", {rgba, width, height})
  .then((rid) => image.invoke("plugin:image|rgba", {rid}))
  .then((back) => {
    let same = back instanceof Uint8Array && back.length === size;
    for (let i = 0; same && i < size; i++) same = back[i] === rgba[i];
    back[0] ^= 1;  // the page's own copy, writable
    done({same, size: back.length, writable: back[0] === (rgba[0] ^ 1)});
  }, (e) => done({error: String(e)}));
"""


@pytest.mark.parametrize("width, height", [(5, 13107), (16, 4096), (5, 13108), (4096, 4096)],
                         ids=["below the inline limit", "at it", "above it", "64 MiB"])
def test_bytes_round_trip_byte_for_byte(page, width, height):
    page.set_script_timeout(120)
    answer = page.execute_async_script(ROUND_TRIP, width, height)
    assert answer == {"same": True, "size": width * height * 4, "writable": True}


# A request still under way when its document goes has no effect in the
# next one: large arguments are parsed away from the main thread, and the
# document reloads meanwhile.
def test_a_request_of_a_document_that_is_gone_has_no_effect(page):
    page.execute_script("""
        const pad = "x".repeat(300000);
        for (let i = 0; i < 30; i++)
          window.__SHELL__.core.invoke("plugin:image|new", {rgba: [1, 2, 3, 4], width: 1, height: 1, pad});
        location.reload();
    """)
    wait_for_page(page)
    made = page.execute_async_script("""
        const done = arguments[0];
        const sizes = [];
        for (let rid = 1; rid <= 100; rid++)
          sizes.push(window.__SHELL__.core.invoke("plugin:image|size", {rid}).then(() => rid, () => 0));
        Promise.all(sizes).then((rids) => done(rids.filter((rid) => rid > 0)));
    """)
    assert made == []
    # The same request from the document that is there makes its image.
    rid = page.execute_async_script("""
        const done = arguments[0];
        const core = window.__SHELL__.core;
        core.invoke("plugin:image|new", {rgba: [1, 2, 3, 4], width: 1, height: 1, pad: "x".repeat(300000)})
          .then((rid) => core.invoke("plugin:image|size", {rid}).then(() => done(rid)), (e) => done(String(e)));
    """)
    assert isinstance(rid, int) and rid > 0


UNDER_WAY_BYTES = "invalid invoke request: the page has more than 100663296 bytes of requests under way"


def flood(page, script):
    """Runs the flood `script` in the page: its result, and how far the
    agent's peak resident size grew meanwhile, in KiB."""
    agent = processes_in_group(page.agent_process_group, "pellora_bastor")
    before = memory_kib(agent[0], "VmHWM")
    page.set_script_timeout(180)
    return page.execute_async_script(script), memory_kib(agent[0], "VmHWM") - before


def assert_stays_small(growth_kib):
    # A sanitizer build keeps what is freed a while: its memory is not the agent's.
    if "ASAN_OPTIONS" not in os.environ:
        assert growth_kib < 256 * 1024


# A flood of large requests from the page: what it has under way is bounded,
# the rest is refused with the limit's text, and the agent stays small.
def test_a_flood_of_large_requests_is_bounded(page):
    answers, growth = flood(page, """
        const done = arguments[0];
        const pad = "x".repeat(2 << 20);
        const calls = [];
        for (let i = 0; i < 200; i++)
          calls.push(window.__SHELL__.core.invoke("get_organization_id", {pad}).then((v) => v, (e) => String(e)));
        Promise.all(calls).then((answers) => {
          const counts = {};
          for (const answer of answers) counts[answer] = (counts[answer] || 0) + 1;
          done(counts);
        });
    """)
    assert set(answers) <= {"acme", UNDER_WAY_BYTES}, answers
    assert answers.get("acme", 0) >= 40, answers
    assert_stays_small(growth)
    assert invoke(page, "get_organization_id") == fulfilled("acme")


PARSED_TOO_LARGE = "invalid invoke request: the arguments would take more than 167772160 bytes once parsed"
BEING_PARSED = ("invalid invoke request: the arguments being parsed would take more than 167772160 bytes; "
                "try again later")


# JSON that grows many times over once parsed (16 MiB of `[{},{},...]` is
# half a gigabyte of values): what it would take is bounded before it is
# parsed, alone and with what else is being parsed, and the agent stays small.
def test_a_flood_of_json_that_grows_when_parsed_is_bounded(page):
    answers, growth = flood(page, """
        const done = arguments[0];
        const objects = (n) => '{"pad":[' + "{},".repeat(n) + '{}]}';
        const call = (text) => window.__SHELL_CHANNEL__("get_organization_id", text).then((v) => v, (e) => String(e));
        const huge = objects(5 << 20), large = objects(1 << 20);
        const calls = [];
        for (let i = 0; i < 4; i++) calls.push(call(huge));
        for (let i = 0; i < 12; i++) calls.push(call(large));
        Promise.all(calls).then((answers) => done({huge: answers.slice(0, 4), large: answers.slice(4)}));
    """)
    assert answers["huge"] == [PARSED_TOO_LARGE] * 4, answers["huge"]
    assert set(answers["large"]) <= {"acme", BEING_PARSED, UNDER_WAY_BYTES}, answers["large"]
    assert "acme" in answers["large"], answers["large"]
    assert_stays_small(growth)
    assert invoke(page, "get_organization_id") == fulfilled("acme")


# Requests refused for what was under way hold nothing afterwards: the same
# page sends large bytes again and again.
def test_refused_requests_leave_nothing_held(page):
    page.set_script_timeout(180)
    rounds = page.execute_async_script("""
        const done = arguments[0];
        const core = window.__SHELL__.core;
        const eight = () => {
          const args = {};
          for (let i = 0; i < 8; i++) args["b" + i] = new Uint8Array(8 << 20);
          return args;
        };
        const round = () => Promise.all([0, 1, 2].map(() =>
            core.invoke("get_organization_id", eight()).then((v) => v, (e) => String(e))))
          .then((answers) => core.invoke("plugin:image|new", {rgba: new Uint8Array(4 << 20), width: 1024, height: 1024})
            .then((rid) => [answers, rid > 0], (e) => [answers, String(e)]));
        const rounds = [];
        const next = () => rounds.length === 3 ? done(rounds) : round().then((r) => { rounds.push(r); next(); });
        next();
    """)
    for answers, made in rounds:
        assert set(answers) <= {"acme", UNDER_WAY_BYTES} and "acme" in answers, answers
        assert made is True


# The limit a page meets is the documented one to the byte: the name and the
# arguments as JSON, in UTF-8, and nothing that travels beside them.
@pytest.mark.parametrize("over, expected", [
    (0, {"ok": True, "value": "acme"}),
    (1, {"ok": False, "value": "invalid invoke request: larger than the request size limit of 16777216 bytes"}),
], ids=["at the limit", "a byte over"])
def test_the_request_size_limit_is_exact(page, over, expected):
    answer = page.execute_async_script("""
        const [over, done] = arguments;
        const name = "get_organization_id";
        const fill = 16777216 - name.length - '{"p":"\\u00e9"}'.length - 1 + over;
        window.__SHELL__.core.invoke(name, {p: "\\u00e9" + "x".repeat(fill)})
          .then((value) => done({ok: true, value}), (e) => done({ok: false, value: String(e)}));
    """, over)
    assert answer == expected


ANSWERS_UNDER_WAY = ("invalid invoke request: the page has more than 100663296 bytes of answers under way; "
                     "try again later")
TOO_LARGE = "invalid invoke request: larger than the request size limit of 16777216 bytes"

# What the agent's own page can ask for, once script runs in it, that costs
# the agent more than the page: each is answered with its refusal (or its
# bounded answers), the agent grows by no more than the bound, and an
# ordinary call answers afterwards.
OWN_PAGE_ATTACKS = {
    # 16 unawaited copies of a 4096x4096 image's pixels (64 MiB each).
    "unawaited large answers": ("""
        const done = arguments[0];
        const core = window.__SHELL__.core;
        const calls = [];
        for (let i = 0; i < 16; i++)
          calls.push(core.invoke("plugin:image|rgba", {rid: window.largeImage}).then((v) => v.length, (e) => String(e)));
        Promise.all(calls).then((answers) => {
          const counts = {};
          for (const answer of answers) counts[answer] = (counts[answer] || 0) + 1;
          done(counts);
        }, (e) => done(String(e)));
    """, lambda answers: set(answers) <= {str(64 << 20), ANSWERS_UNDER_WAY} and answers.get(str(64 << 20), 0) >= 1,
        256),
    # Eight binary arguments whose names are 16M characters each.
    "long binary argument names": ("""
        const done = arguments[0];
        const args = {};
        for (let i = 0; i < 8; i++) args[String(i) + "k".repeat(16 << 20)] = new Uint8Array(0);
        window.__SHELL__.core.invoke("get_organization_id", args).then(done, (e) => done(String(e)));
    """, lambda answer: answer == TOO_LARGE, 64),
    # A command name of 16M CJK characters: 48 MiB in UTF-8, 32 MiB in UTF-16.
    "a multi-byte command name": ("""
        const done = arguments[0];
        window.__SHELL__.core.invoke("\\u4e00".repeat(16 << 20)).then(done, (e) => done(String(e)));
    """, lambda answer: answer == TOO_LARGE, 16),
    # The same name beside 16 MiB of arguments: the room left for them is none.
    "a multi-byte name beside large arguments": ("""
        const done = arguments[0];
        window.__SHELL__.core.invoke("\\u4e00".repeat(16 << 20), {pad: "x".repeat(16 << 20)})
          .then(done, (e) => done(String(e)));
    """, lambda answer: answer == TOO_LARGE, 16),
    # A million binary arguments: rejected, never thrown.
    "a million binary arguments": ("""
        const done = arguments[0];
        const args = {};
        const empty = new Uint8Array(0);
        for (let i = 0; i < 1000000; i++) args["b" + i] = empty;
        try {
          window.__SHELL__.core.invoke("get_organization_id", args).then(done, (e) => done("rejected: " + e));
        } catch (e) {
          done("thrown: " + e);
        }
    """, lambda answer: answer == "rejected: invalid invoke request: more than 8 binary arguments", 64),
    "a NUL in the name": ("""
        const done = arguments[0];
        window.__SHELL__.core.invoke("get_organization_id\\u0000x").then(done, (e) => done(String(e)));
    """, lambda answer: answer == "invalid invoke request: the command name contains a NUL character", 16),
}


@pytest.mark.parametrize("attack", list(OWN_PAGE_ATTACKS))
def test_what_the_own_page_asks_for_costs_the_agent_a_bounded_amount(page, attack):
    script, answered_as_bounded, bound_mib = OWN_PAGE_ATTACKS[attack]
    page.set_script_timeout(60)
    # The image whose pixels are asked for is made first, outside the measure.
    assert page.execute_async_script("""
        const done = arguments[0];
        window.__SHELL__.core.invoke("plugin:image|new", {rgba: new Uint8Array(64 << 20), width: 4096, height: 4096})
          .then((rid) => { window.largeImage = rid; done(true); }, (e) => done(String(e)));
    """) is True
    answer, growth = flood(page, script)
    assert answered_as_bounded(answer), answer
    if "ASAN_OPTIONS" not in os.environ:
        assert growth < bound_mib * 1024, f"the agent grew by {growth} KiB"
    assert invoke(page, "get_organization_id") == fulfilled("acme")


# Answers for a document that has gone are not made: after a reload, the
# agent is back near where it started.
def test_large_answers_of_a_document_that_has_gone_are_released(page):
    agent = processes_in_group(page.agent_process_group, "pellora_bastor")[0]
    start = memory_kib(agent, "VmRSS")
    page.execute_async_script("""
        const done = arguments[0];
        const core = window.__SHELL__.core;
        core.invoke("plugin:image|new", {rgba: new Uint8Array(64 << 20), width: 4096, height: 4096}).then((rid) => {
          for (let i = 0; i < 40; i++) core.invoke("plugin:image|rgba", {rid});
          done();
        });
    """)
    page.refresh()
    wait_for_page(page)
    if "ASAN_OPTIONS" not in os.environ:
        assert wait_until(lambda: memory_kib(agent, "VmRSS") - start < 64 * 1024, timeout=5), \
            "the agent did not give back what the gone document's answers held"
    assert invoke(page, "get_organization_id") == fulfilled("acme")
