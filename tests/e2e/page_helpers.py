"""Calling into the agent's page through a WebDriver session."""
from selenium.webdriver.support.ui import WebDriverWait

LOADING = "Loading organization\u2026"

# Runs in the page: invokes a command through the global page API object and
# reports how its promise settled (and the type of the rejection value).
# Bytes (a Uint8Array) come back as {uint8array: [...]}, since WebDriver has
# no form of its own for them.
INVOKE = """
const [name, args, done] = arguments;
const api = window.__SHELL__.core;
const call = args === null ? api.invoke(name) : api.invoke(name, args);
const wrap = (value) => (value instanceof Uint8Array ? { uint8array: Array.from(value) } : value);
call.then((value) => done({ok: true, value: wrap(value)}),
          (value) => done({ok: false, value, type: typeof value}));
"""


def invoke(driver, name, args=None):
    return driver.execute_async_script(INVOKE, name, args)


def rejected(text):
    return {"ok": False, "value": text, "type": "string"}


def fulfilled(value):
    return {"ok": True, "value": value}


def organization_line(driver, timeout=20):
    """The organisation line once the page script has settled it."""
    WebDriverWait(driver, timeout).until(
        lambda d: d.find_element("id", "org-id").text != LOADING)
    return driver.find_element("id", "org-id").get_property("textContent")


def wait_for_page(driver, timeout=20):
    WebDriverWait(driver, timeout).until(
        lambda d: d.execute_script("return document.readyState") == "complete")
