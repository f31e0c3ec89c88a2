"""Listening to events in the agent's page and reading what arrived."""

# Runs in the page: listens to an event through the page API and records
# every delivery under `key`; window.__stops[key] stops the listener.
LISTEN = """
const [group, name, key, options, done] = arguments;
window.__heard = window.__heard || {};
window.__stops = window.__stops || {};
window.__heard[key] = [];
const record = (e) => window.__heard[key].push(e);
const api = window.__SHELL__[group];
const started = group === "event" ? api.listen(name, record, options || {}) : api.listen(name, record);
started.then((stop) => { window.__stops[key] = stop; done({ok: true}); },
             (error) => done({ok: false, value: error}));
"""

# Runs in the page: settles once `count` deliveries arrived under `key`.
HEARD = """
const [key, count, done] = arguments;
const check = () => {
  const heard = window.__heard[key];
  if (heard.length >= count) done(heard); else setTimeout(check, 5);
};
check();
"""

# Runs in the page: calls one page API helper and reports how it settled.
HELPER = """
const [group, helper, args, done] = arguments;
window.__SHELL__[group][helper](...args).then((value) => done({ok: true, value}),
                                               (value) => done({ok: false, value, type: typeof value}));
"""


def listen(driver, name, key, group="event", options=None):
    result = driver.execute_async_script(LISTEN, group, name, key, options)
    assert result == {"ok": True}, result


def heard(driver, key, count):
    return driver.execute_async_script(HEARD, key, count)


def stop(driver, key):
    driver.execute_async_script("""
        const [key, done] = arguments;
        window.__stops[key]().then(() => done());
    """, key)


def helper(driver, group, name, *args):
    return driver.execute_async_script(HELPER, group, name, list(args))
