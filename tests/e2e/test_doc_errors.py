"""The error texts that the page API's documents (docs/api/*.md) list, each
produced in the agent's page by a call through window.__SHELL__.core.invoke:
one row a text, with the call and the exact text the page must get.

A row names the document that lists the text; `documented` is the text as
the document writes it when the document shows a placeholder (`…`) or other
example values where the row has its own; the test checks that the document
still says it. Rows of one document run in one page, in order, except those
that need a page of their own (a full budget, another environment).

Texts the agent's own page cannot get, because the agent's access-control
set refuses the command before its arguments are read, are in NOT_GRANTED:
there the page gets the access check's refusal, which is checked too. The
window group's `create` is also checked for real, in the agent built with
it granted (pages named "window changes").

A row runs on X11, or, with display="wayland", only where the agents run on
a Wayland compositor (e2e.wayland.doc_errors): texts of what a compositor
keeps to itself.

Left out: the byte-count limit of `rgba` and `bytes` ("expected an array of
at most 67108864 bytes"), which only binary arguments beyond the bridge's
own limit could reach; the limits on what a page has under way and on what
its answers hold, and "Command <name> not allowed by ACL" in a foreign
document, which a flood of requests, large answers and a foreign document
reach (test_bridge.py); "invalid invoke request: …" with
the engine's text; "the arguments being parsed would take more than …; try
again later", which only requests parsed at the same time reach
(test_bridge.py); "clearing the browsing data failed: …", which is
WebKit's own message; "Permission denied" of `from_path`, since the tests
run as root, whom no file refuses; and the long form of "invalid event name
`…`" (long names are quoted in part: the documents do not say how much)."""
import os
import re
from collections import namedtuple

import pytest

from conftest import window_changes_binary
from doc_files import (BMP_CUT, GIF_ONE_PIXEL, ICO_PAST_END, JPEG_EXTRANEOUS, JPEG_WITHOUT_END, PNG_BAD_CRC,
                       PNG_BAD_ZLIB, PNG_CUT, PNG_LARGE, PNG_SHORT_DATA)
from page_helpers import invoke, rejected, wait_for_page
from screens import display_server_name

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "api")
TIMES = "\u00d7"
NOWHERE = 999999  # a resource id that no page holds

Row = namedtuple("Row", "doc text command args documented setup page alongside display",
                 defaults=(None, None, "shared", None, None))
Refused = namedtuple("Refused", "doc text command args documented", defaults=(None,))


def made(key):
    """An argument taken from what the row's setup made."""
    return ("made", key)


# Each setup is the body of an async function in the page (`api` is
# window.__SHELL__, `args` its Python arguments) that answers what it made.
MENUS = """
const bar = await api.menu.new({ kind: "Menu", items: [
  { kind: "Submenu", text: "_Sub", items: [
    { kind: "MenuItem", id: "a", text: "A" }, { kind: "Predefined", item: "Separator" }] },
  { kind: "MenuItem", id: "b", text: "B" }] });
const [sub, b] = await api.menu.items(bar.rid);
const [a, separator] = await api.menu.items(sub.rid);
const icon = await api.menu.new({ kind: "Icon", text: "Icon" });
const image = await api.image.new([0, 0, 0, 255], 1, 1);
const full = await api.menu.new({ kind: "Submenu", text: "Full",
  items: Array.from({ length: 100 }, (_, i) => ({ kind: "MenuItem", text: `${i}` })) });
return { bar: bar.rid, sub: sub.rid, a: a.rid, b: b.rid, separator: separator.rid, icon: icon.rid,
         image, full: full.rid };
"""

# A menu of 65,640 items unfolded, and a large one within the cap of 10,000
# (40 + 1,600 + 8,000 items), shown where args[0] says.
LARGE_MENUS = """
const rid = async (fields) => (await api.menu.new(fields)).rid;
const leaves = [];
for (let i = 0; i < 38; i++) leaves.push(await rid({ kind: "MenuItem", text: `Leaf ${i}` }));
const two = await rid({ kind: "Submenu", text: "Two", items: [...leaves, ...leaves.slice(0, 2)] });
const one = await rid({ kind: "Submenu", text: "One", items: Array(40).fill(two) });
const huge = await rid({ kind: "Menu", items: Array(40).fill(one) });
const smallTwo = await rid({ kind: "Submenu", text: "Two", items: leaves.slice(0, 5) });
const smallOne = await rid({ kind: "Submenu", text: "One", items: Array(40).fill(smallTwo) });
const large = await rid({ kind: "Menu", items: Array(40).fill(smallOne) });
const where = args[0];
if (where === "window") await api.menu.setAsWindowMenu(large);
if (where === "app") await api.menu.setAsAppMenu(large);
if (where === "popup") await api.menu.popup(large, { at: { x: 40, y: 40 } });
return { huge, smallTwo, leaf: leaves[5] };
"""

# 16,384 menu items: the web view's whole count of resources.
ALL_RESOURCES = """
let left = 16384;
const submenu = (n) => ({ kind: "Submenu", text: "S",
  items: Array.from({ length: n }, () => ({ kind: "MenuItem", text: "x" })) });
const twenty = () => ({ kind: "Menu", items: Array.from({ length: 20 }, () => submenu(100)) });
while (left >= 2021) { await api.menu.new(twenty()); left -= 2021; }
while (left >= 101) { await api.menu.new(submenu(100)); left -= 101; }
while (left > 0) { await api.menu.new({ kind: "MenuItem", text: "x" }); left -= 1; }
return {};
"""

# Four images of 64 MiB: the web view's whole memory for resources.
ALL_MEMORY = """
const bytes = new Uint8Array(args[0]);
for (let i = 0; i < 4; i++) await api.image.fromBytes(bytes);
return { bytes: Array.from(bytes) };
"""

# Started just before the row's call, in the same script, and not awaited
# (`args` are the call's arguments): four decodes of its bytes. The bytes go
# as bytes, so that no request waits for its arguments to be parsed.
FOUR_DECODES = """
args.bytes = new Uint8Array(args.bytes);
for (let i = 0; i < 4; i++) api.core.invoke("plugin:image|from_bytes", args).catch(() => null);
"""

# Every listener a web view may have.
ALL_LISTENERS = """
const calls = Array.from({ length: 10000 }, () => api.core.invoke("plugin:event|listen", { event: "full" }));
await Promise.all(calls);
return {};
"""

# Run before the row's call, changing its `args`: arguments that only the
# page can make, or that are too large to send through WebDriver.
DEEP_ARGUMENTS = "let deep = 0; for (let i = 0; i < 512; i++) deep = [deep]; args.deep = deep;"
LARGE_ARGUMENTS = 'args.blob = "x".repeat(16 << 20);'
NINE_BINARY_ARGUMENTS = 'for (let i = 0; i < 9; i++) args["b" + i] = new Uint8Array(1);'
LARGE_BINARY_ARGUMENTS = "args.a = new Uint8Array(32 << 20); args.b = new Uint8Array((32 << 20) + 1);"
# Small as text, large once parsed: 2 million empty objects.
COSTLY_ARGUMENTS = "args.pad = new Array(2 << 20).fill({});"
# A JSON array of pixels past what parsing may take (1145 x 1145 RGBA).
COSTLY_PIXELS = "args.rgba = new Array(1145 * 1145 * 4).fill(0);"


def nested(levels):
    """An item inside `levels` submenus."""
    item = {"kind": "MenuItem", "text": "deep"}
    for _ in range(levels):
        item = {"kind": "Submenu", "text": "s", "items": [item]}
    return item


def menu_items(count):
    return [{"kind": "MenuItem", "text": f"{i}"} for i in range(count)]


def accelerator_error(accelerator, reason):
    return f"invalid accelerator `{accelerator}`: {reason}"


LONG_ACCELERATOR = "Ctrl+" + "A" * 252  # 257 bytes
PREDEFINED = ("Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, "
              "CloseWindow, Quit, About")
DECODE = "failed to decode image: "
BUDGET = 268435456

ROWS = [
    # app.md
    Row("app.md", "invalid arguments: expected an object", "plugin:app|name", [1]),
    Row("app.md", "Command plugin:app|app_show not allowed by ACL", "plugin:app|app_show", {}),
    Row("app.md", "missing argument `event`", "plugin:app|register_listener", {}),
    Row("app.md", "invalid event name `no spaces`", "plugin:app|register_listener", {"event": "no spaces"},
        documented="invalid event name `…`"),
    Row("app.md", "unknown app event `x`", "plugin:app|register_listener", {"event": "x"}),
    # The event group's listeners fill the web view's count that app listeners share.
    Row("app.md", "too many listeners in web view `main`", "plugin:app|register_listener",
        {"event": "theme-changed"}, documented="too many listeners in web view `…`", setup=ALL_LISTENERS,
        page="listeners"),

    # core.md
    Row("core.md", "invalid invoke request: the command name must be a string", 7, {}),
    Row("core.md", "invalid invoke request: the command name is not well-formed Unicode",
        "plugin:path|normalize\ud800", {"path": "a"}),
    Row("core.md", "invalid invoke request: the arguments are not well-formed Unicode",
        "plugin:path|normalize", {"path": "a\ud800"}),
    Row("core.md", "invalid invoke request: the command name contains a NUL character",
        "plugin:path|normalize\u0000", {"path": "a"}),
    Row("core.md", "invalid invoke request: the arguments are nested deeper than 512 levels",
        "plugin:path|normalize", {"path": "a"}, alongside=DEEP_ARGUMENTS),
    Row("core.md", "invalid invoke request: larger than the request size limit of 16777216 bytes",
        "plugin:path|normalize", {"path": "a"}, alongside=LARGE_ARGUMENTS),
    Row("core.md", "invalid invoke request: more than 8 binary arguments", "plugin:path|normalize", {"path": "a"},
        alongside=NINE_BINARY_ARGUMENTS),
    Row("core.md", "invalid invoke request: more than 67108864 bytes of binary arguments", "plugin:path|normalize",
        {"path": "a"}, alongside=LARGE_BINARY_ARGUMENTS),
    Row("core.md", "invalid invoke request: the arguments would take more than 167772160 bytes once parsed",
        "plugin:path|normalize", {"path": "a"}, alongside=COSTLY_ARGUMENTS),
    Row("core.md", "Command plugin:path|no_such_command not allowed by ACL", "plugin:path|no_such_command", {},
        documented="Command <name> not allowed by ACL"),

    # event.md
    Row("event.md", "missing argument `event`", "plugin:event|listen", {}),
    Row("event.md", "invalid event name `a.b`", "plugin:event|listen", {"event": "a.b"},
        documented="invalid event name `…`"),
    Row("event.md", "invalid event name `a.b`", "plugin:event|emit", {"event": "a.b"},
        documented="invalid event name `…`"),
    Row("event.md", "invalid argument `target`: expected a string", "plugin:event|listen",
        {"event": "e", "target": 5}),
    Row("event.md", "invalid argument `target`: expected a label of at most 256 bytes", "plugin:event|listen",
        {"event": "e", "target": "t" * 257}),
    Row("event.md", "invalid argument `target`: expected a label of at most 256 bytes", "plugin:event|emit_to",
        {"event": "e", "target": "t" * 257}),
    Row("event.md", "missing argument `id`", "plugin:event|unlisten", {"event": "e"}),
    Row("event.md", "invalid argument `id`: expected a whole number from 0 to 9007199254740991",
        "plugin:event|unlisten", {"event": "e", "id": -1}),
    Row("event.md", "invalid argument `id`: expected a whole number from 0 to 9007199254740991",
        "plugin:event|unlisten", {"event": "e", "id": 9007199254740992}),
    Row("event.md", "invalid argument `payload`: expected at most 1048576 bytes of JSON", "plugin:event|emit",
        {"event": "e", "payload": "x" * 1048577}),
    Row("event.md", "invalid argument `payload`: expected at most 1048576 bytes of JSON", "plugin:event|emit_to",
        {"target": "main", "event": "e", "payload": ["x" * 524288, "y" * 524288]}),
    Row("event.md", "missing argument `target`", "plugin:event|emit_to", {"event": "e"}),
    Row("event.md", "window or webview `x` not found", "plugin:event|emit_to", {"target": "x", "event": "e"}),
    Row("event.md", "too many listeners in web view `main`", "plugin:event|listen", {"event": "one-more"},
        documented="too many listeners in web view `…`", setup=ALL_LISTENERS, page="listeners"),

    # image.md
    Row("image.md", "missing argument `rgba`", "plugin:image|new", {"width": 1, "height": 1}),
    Row("image.md", "missing argument `width`", "plugin:image|new", {"rgba": [0, 0, 0, 0], "height": 1},
        documented="(and `width`, `height`)"),
    Row("image.md", "missing argument `height`", "plugin:image|new", {"rgba": [0, 0, 0, 0], "width": 1},
        documented="(and `width`, `height`)"),
    Row("image.md", "invalid argument `rgba`: expected an array of whole numbers from 0 to 255",
        "plugin:image|new", {"rgba": [256, 0, 0, 0], "width": 1, "height": 1}),
    Row("image.md", "invalid argument `rgba`: expected an array of whole numbers from 0 to 255",
        "plugin:image|new", {"rgba": [0.5, 0, 0, 0], "width": 1, "height": 1}),
    Row("image.md", "invalid argument `rgba`: expected an array of whole numbers from 0 to 255",
        "plugin:image|new", {"rgba": "red", "width": 1, "height": 1}),
    Row("image.md", "invalid argument `width`: expected a whole number from 1 to 16384", "plugin:image|new",
        {"rgba": [], "width": 0, "height": 1}),
    Row("image.md", "invalid argument `height`: expected a whole number from 1 to 16384", "plugin:image|new",
        {"rgba": [], "width": 1, "height": 16385},
        documented="invalid argument `width`: expected a whole number from 1 to 16384`` (and `height`)"),
    Row("image.md", f"invalid image size 8192 {TIMES} 4096: more than 16777216 pixels", "plugin:image|new",
        {"rgba": [], "width": 8192, "height": 4096}),
    Row("image.md", f"invalid RGBA pixels: expected 2 {TIMES} 3 {TIMES} 4 = 24 bytes, got 23", "plugin:image|new",
        {"rgba": [0] * 23, "width": 2, "height": 3}),
    Row("image.md", "missing argument `bytes`", "plugin:image|from_bytes", {}),
    Row("image.md", "invalid argument `bytes`: expected an array of whole numbers from 0 to 255",
        "plugin:image|from_bytes", {"bytes": [1, 2, -3]}),
    Row("image.md", DECODE + "no data", "plugin:image|from_bytes", {"bytes": []}),
    Row("image.md", DECODE + "not an image format that is accepted (PNG, JPEG, GIF, BMP or ICO)",
        "plugin:image|from_bytes", {"bytes": list(b"hello, world")}),
    Row("image.md", DECODE + "IDAT: CRC error", "plugin:image|from_bytes", {"bytes": list(PNG_BAD_CRC)}),
    Row("image.md", DECODE + "IDAT: incorrect header check", "plugin:image|from_bytes",
        {"bytes": list(PNG_BAD_ZLIB)}, documented="`IDAT: incorrect header check`"),
    Row("image.md", DECODE + "Not enough image data", "plugin:image|from_bytes", {"bytes": list(PNG_SHORT_DATA)},
        documented="`Not enough image data`"),
    Row("image.md", DECODE + "the data ends before the image does", "plugin:image|from_bytes",
        {"bytes": list(PNG_CUT)}, documented="a file that ends early gives `the data ends before the image does`"),
    Row("image.md", DECODE + "Premature end of JPEG file", "plugin:image|from_bytes",
        {"bytes": list(JPEG_WITHOUT_END)}, documented="`Premature end of JPEG file`"),
    Row("image.md", DECODE + "Corrupt JPEG data: 2 extraneous bytes before marker 0xd9", "plugin:image|from_bytes",
        {"bytes": list(JPEG_EXTRANEOUS)}, documented="`Corrupt JPEG data: 2 extraneous bytes before marker 0xd9`"),
    Row("image.md", DECODE + "the image data holds 1 of its 16 pixels", "plugin:image|from_bytes",
        {"bytes": list(GIF_ONE_PIXEL)}, documented="`the image data holds 1 of its 16 pixels`"),
    Row("image.md", DECODE + "the data ends before the image does", "plugin:image|from_bytes",
        {"bytes": list(BMP_CUT)}, documented="every row must be in the data (`the data ends before the image does`)"),
    Row("image.md", DECODE + "icon 1 ends at byte 1150, past the 1149 bytes of the data", "plugin:image|from_bytes",
        {"bytes": list(ICO_PAST_END)}, documented="`icon 1 ends at byte 1150, past the 1149 bytes of the data`"),
    Row("image.md", "missing argument `path`", "plugin:image|from_path", {}),
    Row("image.md", "invalid argument `path`: expected a string", "plugin:image|from_path", {"path": 5}),
    Row("image.md", "invalid argument `path`: expected a path without NUL characters", "plugin:image|from_path",
        {"path": "/tmp/a\u0000b.png"}),
    Row("image.md", "failed to read image file `/home/ada/missing.png`: No such file or directory",
        "plugin:image|from_path", {"path": "/home/ada/missing.png"}),
    Row("image.md", "failed to read image file `/`: Is a directory", "plugin:image|from_path", {"path": "/"},
        documented="(the system's reason; also `Is a directory`"),
    Row("image.md", "failed to read image file `/dev/null`: not a regular file", "plugin:image|from_path",
        {"path": "/dev/null"}, documented="`not a regular file`"),
    Row("image.md", "invalid invoke request: the arguments would take more than 167772160 bytes once parsed",
        "plugin:image|new", {"width": 1145, "height": 1145}, alongside=COSTLY_PIXELS),
    Row("image.md", "failed to read image file `{large}`: larger than 67108864 bytes", "plugin:image|from_path",
        {"path": "{large}"}, documented="`larger than 67108864 bytes`"),
    Row("image.md", f"resource {NOWHERE} not found", "plugin:image|rgba", {"rid": NOWHERE},
        documented="`resource 7 not found` (no such id, released, or another web view's)"),
    Row("image.md", "resource {a} is not an image", "plugin:image|rgba", {"rid": made("a")},
        documented="`resource 7 is not an image` (the caller's own resource of another kind", setup=MENUS),
    Row("image.md", "missing argument `rid`", "plugin:image|size", {}),
    Row("image.md", "invalid argument `rid`: expected a whole number from 0 to 9007199254740992",
        "plugin:image|size", {"rid": -1}),
    Row("image.md", "too many images are being decoded: a web view may decode 4 at a time",
        "plugin:image|from_bytes", {"bytes": list(PNG_LARGE)}, alongside=FOUR_DECODES, page="decodes"),

    # menu.md
    Row("menu.md", f"resource {NOWHERE} not found", "plugin:menu|text", {"rid": NOWHERE},
        documented="`resource 7 not found`: no such id"),
    Row("menu.md", "resource {image} is not a menu or menu item", "plugin:menu|text", {"rid": made("image")},
        documented="`resource 7 is not a menu or menu item`", setup=MENUS),
    Row("menu.md", "resource {a} is not an image", "plugin:menu|set_icon",
        {"rid": made("icon"), "icon": made("a")}, documented="`resource 7 is not an image`", setup=MENUS),
    Row("menu.md", "resource {bar} is a Menu, which has no text", "plugin:menu|text", {"rid": made("bar")},
        documented="`resource 7 is a Menu, which has no text`", setup=MENUS),
    Row("menu.md", "resource {a} is a MenuItem, which has no items", "plugin:menu|items", {"rid": made("a")},
        documented="`… which has no items`", setup=MENUS),
    Row("menu.md", "resource {bar} is a Menu, which has no enabled state", "plugin:menu|is_enabled",
        {"rid": made("bar")}, documented="`enabled state`", setup=MENUS),
    Row("menu.md", "resource {a} is a MenuItem, which has no checked state", "plugin:menu|is_checked",
        {"rid": made("a")}, documented="`checked state`", setup=MENUS),
    Row("menu.md", "resource {sub} is a Submenu, which has no accelerator", "plugin:menu|set_accelerator",
        {"rid": made("sub"), "accelerator": "F5"}, documented="`accelerator`", setup=MENUS),
    Row("menu.md", "resource {a} is a MenuItem, which has no icon", "plugin:menu|set_icon",
        {"rid": made("a"), "icon": None}, documented="`icon`; predefined", setup=MENUS),
    Row("menu.md", "resource {separator} is a Separator, which has no text", "plugin:menu|text",
        {"rid": made("separator")}, documented="`resource 9 is a Separator, which has no text`", setup=MENUS),
    Row("menu.md", "resource {sub} is a Submenu, not a Menu", "plugin:menu|set_as_window_menu",
        {"rid": made("sub")}, documented="`resource 7 is a Submenu, not a Menu`", setup=MENUS),
    Row("menu.md", "resource {sub} is a Submenu, not a Menu", "plugin:menu|set_as_app_menu",
        {"rid": made("sub")}, documented="`resource 7 is a Submenu, not a Menu`", setup=MENUS),
    Row("menu.md", "a MenuItem has no checked state", "plugin:menu|new",
        {"kind": "MenuItem", "text": "x", "checked": True}),
    Row("menu.md", "invalid argument `kind`: expected Menu, Submenu, MenuItem, Check, Icon or Predefined",
        "plugin:menu|new", {"kind": "Toolbar"}),
    Row("menu.md", f"invalid argument `item`: expected one of {PREDEFINED}", "plugin:menu|new",
        {"kind": "Predefined", "item": "Teleport"},
        documented="invalid argument `item`: expected one of Separator, Copy,"),
    Row("menu.md", "invalid argument `id`: expected 1 to 256 bytes", "plugin:menu|new",
        {"kind": "MenuItem", "id": "", "text": "x"}),
    Row("menu.md", "invalid argument `id`: expected 1 to 256 bytes", "plugin:menu|new",
        {"kind": "MenuItem", "id": "i" * 257, "text": "x"}),
    Row("menu.md", accelerator_error("Ctrl+Banana", "unknown key `Banana`"), "plugin:menu|new",
        {"kind": "MenuItem", "text": "x", "accelerator": "Ctrl+Banana"}),
    Row("menu.md", accelerator_error("Ctrl+", "no key"), "plugin:menu|new",
        {"kind": "MenuItem", "text": "x", "accelerator": "Ctrl+"}, documented="(also `no key`"),
    Row("menu.md", accelerator_error("Hyper+A", "unknown modifier `Hyper`"), "plugin:menu|new",
        {"kind": "MenuItem", "text": "x", "accelerator": "Hyper+A"}, documented="``unknown modifier `…` ``"),
    Row("menu.md", accelerator_error("+A", "an empty modifier"), "plugin:menu|new",
        {"kind": "MenuItem", "text": "x", "accelerator": "+A"}, documented="`an empty modifier`"),
    Row("menu.md", "invalid accelerator: longer than 256 bytes", "plugin:menu|set_accelerator",
        {"rid": made("a"), "accelerator": LONG_ACCELERATOR}, setup=MENUS),
    Row("menu.md", "a Menu cannot be an item; use a Submenu", "plugin:menu|new",
        {"kind": "Menu", "items": [{"kind": "Menu"}]}),
    Row("menu.md", "a Menu cannot be an item; use a Submenu", "plugin:menu|append",
        {"rid": made("sub"), "items": made("bar")}, setup=MENUS),
    Row("menu.md", "a submenu cannot be put inside itself", "plugin:menu|append",
        {"rid": made("sub"), "items": [made("sub")]}, setup=MENUS),
    Row("menu.md", "a menu holds at most 100 items", "plugin:menu|append",
        {"rid": made("full"), "items": {"kind": "MenuItem", "text": "one more"}}, setup=MENUS),
    Row("menu.md", "invalid argument `items`: more than 100 items", "plugin:menu|new",
        {"kind": "Menu", "items": menu_items(101)}),
    # 20 submenus of 100 items and the menu are 2,021 items; the 27th item of
    # the 21st submenu is the 2,049th.
    Row("menu.md", "invalid item `items[20]`: invalid item `items[26]`: too many items: one call makes at most 2048",
        "plugin:menu|new",
        {"kind": "Menu", "items": [{"kind": "Submenu", "text": "s", "items": menu_items(100)}] * 21},
        documented="`too many items: one call makes at most 2048` (inside the message of the item where it "
                   "happened)"),
    Row("menu.md", "invalid item `items[2]`: a MenuItem has no checked state", "plugin:menu|new",
        {"kind": "Menu", "items": [{"kind": "MenuItem", "text": "a"}, {"kind": "MenuItem", "text": "b"},
                                   {"kind": "MenuItem", "text": "c", "checked": True}]},
        documented="``invalid item `items[2]`: …``"),
    Row("menu.md", "invalid argument `items[0]`: items nest deeper than 16 levels", "plugin:menu|new",
        {"kind": "Menu", "items": [nested(17)]}),
    Row("menu.md", "invalid argument `items[1]`: expected an item's resource id or an item", "plugin:menu|new",
        {"kind": "Menu", "items": [{"kind": "MenuItem", "text": "a"}, "b"]}),
    Row("menu.md", "resource {a} is not an item of menu {bar}", "plugin:menu|remove",
        {"rid": made("bar"), "item": made("a")}, documented="`resource 8 is not an item of menu 3`", setup=MENUS),
    Row("menu.md", "window `settings` not found", "plugin:menu|popup", {"rid": made("bar"), "window": "settings"},
        setup=MENUS),
    Row("menu.md", "window `settings` not found", "plugin:menu|set_as_window_menu",
        {"rid": made("bar"), "window": "settings"}, setup=MENUS),
    Row("menu.md", "invalid argument `at`: invalid argument `x`: expected a number", "plugin:menu|popup",
        {"rid": made("bar"), "at": {"x": "left", "y": 0}}, setup=MENUS),
    Row("menu.md", "missing argument `rid`", "plugin:menu|items", {}),
    Row("menu.md", "invalid argument `position`: expected a whole number from 0 to 2", "plugin:menu|insert",
        {"rid": made("bar"), "items": [], "position": 3}, setup=MENUS),
    Row("menu.md", "invalid arguments: expected an object", "plugin:menu|items", [1]),
    Row("menu.md", "menu too large: resource {huge} has more than 10000 items when unfolded",
        "plugin:menu|set_as_window_menu", {"rid": made("huge")},
        documented="`menu too large: resource 7 has more than 10000 items when unfolded`",
        setup=(LARGE_MENUS, "none"), page="large menus"),
    Row("menu.md", "menu too large: resource {huge} has more than 10000 items when unfolded",
        "plugin:menu|set_as_app_menu", {"rid": made("huge")},
        documented="`menu too large: resource 7 has more than 10000 items when unfolded`",
        setup=(LARGE_MENUS, "none"), page="large menus"),
    Row("menu.md", "menu too large: resource {huge} has more than 10000 items when unfolded",
        "plugin:menu|popup", {"rid": made("huge"), "at": {"x": 10, "y": 10}},
        documented="`menu too large: resource 7 has more than 10000 items when unfolded`",
        setup=(LARGE_MENUS, "none"), page="large menus"),
    Row("menu.md", "menu too large: the menu of window `main` would have more than 10000 items when unfolded",
        "plugin:menu|append", {"rid": made("smallTwo"), "items": made("leaf")},
        setup=(LARGE_MENUS, "window"), page="large menus"),
    Row("menu.md", "menu too large: the application menu would have more than 10000 items when unfolded",
        "plugin:menu|prepend", {"rid": made("smallTwo"), "items": made("leaf")},
        documented="(also `the application menu`", setup=(LARGE_MENUS, "app"), page="app menu"),
    Row("menu.md", "menu too large: an open popup would have more than 10000 items when unfolded",
        "plugin:menu|insert", {"rid": made("smallTwo"), "items": made("leaf"), "position": 0},
        documented="`an open popup`", setup=(LARGE_MENUS, "popup"), page="popup"),

    # path.md
    Row("path.md", "missing argument `path`", "plugin:path|normalize", {}),
    Row("path.md", "invalid argument `path`: expected a string", "plugin:path|dirname", {"path": 5}),
    Row("path.md", "invalid argument `path`: expected a string of at most 65536 bytes", "plugin:path|extname",
        {"path": "a" * 65537}),
    Row("path.md", "invalid argument `ext`: expected a string", "plugin:path|basename", {"path": "a", "ext": 5},
        documented="(and the same for `ext`, `directory`)"),
    Row("path.md", "missing argument `directory`", "plugin:path|resolve_directory", {},
        documented="(and the same for `ext`, `directory`)"),
    Row("path.md", "invalid argument `directory`: expected a string of at most 65536 bytes",
        "plugin:path|resolve_directory", {"directory": "d" * 65537},
        documented="(and the same for `ext`, `directory`)"),
    Row("path.md", "invalid argument `paths`: expected an array of at most 1024 strings of at most 65536 bytes in all",
        "plugin:path|join", {"paths": ["a"] * 1025}),
    Row("path.md", "invalid argument `paths`: expected an array of at most 1024 strings of at most 65536 bytes in all",
        "plugin:path|resolve", {"paths": ["a" * 40000, "b" * 40000]}),
    Row("path.md", "invalid argument `paths`: expected an array of at most 1024 strings of at most 65536 bytes in all",
        "plugin:path|join", {"paths": ["a", 5]}),
    Row("path.md", "invalid arguments: expected an object", "plugin:path|normalize", "a/b"),
    Row("path.md", "unknown directory `Documents`", "plugin:path|resolve_directory", {"directory": "Documents"}),
    Row("path.md", "directory `download` is not available: no XDG user directory XDG_DOWNLOAD_DIR is configured",
        "plugin:path|resolve_directory", {"directory": "download"}),
    Row("path.md", "directory `runtime` is not available: XDG_RUNTIME_DIR is not set",
        "plugin:path|resolve_directory", {"directory": "runtime"}, page="no runtime directory"),
    Row("path.md", "directory `runtime` is not available: XDG_RUNTIME_DIR is not an absolute path",
        "plugin:path|resolve_directory", {"directory": "runtime"}, documented="(or `… is not an absolute path`)",
        page="relative runtime directory"),
    Row("path.md", "directory `config` is not available: neither XDG_CONFIG_HOME nor the home directory is an "
        "absolute path", "plugin:path|resolve_directory", {"directory": "config"}, page="relative home"),
    Row("path.md", "directory `home` is not available: the home directory is not an absolute path",
        "plugin:path|resolve_directory", {"directory": "home"}, page="relative home"),
    Row("path.md", "directory `temp` is not available: the temporary directory is not an absolute path",
        "plugin:path|resolve_directory", {"directory": "temp"}, page="relative temp"),

    # resources.md
    Row("resources.md", f"resource {NOWHERE} not found", "plugin:resources|close", {"rid": NOWHERE},
        documented="`resource 7 not found`: no such id"),
    Row("resources.md", "missing argument `rid`", "plugin:resources|close", {}),
    Row("resources.md", "invalid argument `rid`: expected a whole number from 0 to 9007199254740992",
        "plugin:resources|close", {"rid": 1.5}),
    Row("resources.md", "invalid arguments: expected an object", "plugin:resources|close", 7),
    Row("resources.md", "too many resources: a web view holds at most 16384 at a time (it holds 16384)",
        "plugin:menu|new", {"kind": "MenuItem", "text": "one more"}, setup=ALL_RESOURCES, page="all resources"),
    Row("resources.md", "too many resources: a web view holds at most 16384 at a time (it holds 16384)",
        "plugin:image|new", {"rgba": [0, 0, 0, 0], "width": 1, "height": 1}, setup=ALL_RESOURCES,
        page="all resources"),
    Row("resources.md", f"not enough memory left for resources: a web view's resources may hold {BUDGET} bytes, "
        f"and this one's hold {BUDGET}", "plugin:image|from_bytes", {"bytes": made("bytes")},
        setup=(ALL_MEMORY, list(PNG_LARGE)), page="all memory"),
    Row("resources.md", f"not enough memory left for resources: a web view's resources may hold {BUDGET} bytes, "
        f"and this one's hold {BUDGET}", "plugin:image|new", {"rgba": [0, 0, 0, 0], "width": 1, "height": 1},
        setup=(ALL_MEMORY, list(PNG_LARGE)), page="all memory"),

    # webview.md
    Row("webview.md", "webview `x` not found", "plugin:webview|webview_size", {"label": "x"}),
    Row("webview.md", "webview `x` not found", "plugin:webview|webview_position", {"label": "x"}),
    Row("webview.md", "invalid argument `label`: expected a string", "plugin:webview|webview_size", {"label": 5}),
    Row("webview.md", "devtools are disabled for this web view", "plugin:webview|internal_toggle_devtools", {}),
    Row("webview.md", "invalid arguments: expected an object", "plugin:webview|get_all_webviews", [1]),
    Row("webview.md", "Command plugin:webview|webview_hide not allowed by ACL", "plugin:webview|webview_hide", {}),

    # window.md
    Row("window.md", "window `x` not found", "plugin:window|title", {"label": "x"}),
    Row("window.md", "window `x` not found", "plugin:window|internal_toggle_maximize", {"label": "x"}),
    Row("window.md", "not supported on this platform", "plugin:window|activity_name", {}),
    Row("window.md", "not supported on this platform", "plugin:window|scene_identifier", {}),
    Row("window.md", "invalid arguments: expected an object", "plugin:window|inner_size", [1]),
    Row("window.md", "Command plugin:window|set_title not allowed by ACL", "plugin:window|set_title",
        {"value": "x"}, documented="Command plugin:window|<command> not allowed by ACL"),
    Row("window.md", "invalid argument `label`: expected a string of at most 65536 bytes", "plugin:window|title",
        {"label": "l" * 65537}),
    Row("window.md", "missing argument `x`", "plugin:window|monitor_from_point", {"y": 0}),
    Row("window.md", "missing argument `y`", "plugin:window|monitor_from_point", {"x": 0},
        documented="(the same for `y`)"),
    Row("window.md", "invalid argument `x`: expected a whole number from -32768 to 32767",
        "plugin:window|monitor_from_point", {"x": 0.5, "y": 0}),
    Row("window.md", "invalid argument `y`: expected a whole number from -32768 to 32767",
        "plugin:window|monitor_from_point", {"x": 0, "y": 32768}, documented="(the same for `y`)"),
    Row("window.md", "invalid argument `options.label`: expected 1 to 128 letters, digits, `-`, `_`, `/` or `:`",
        "plugin:window|create", {"options": {"label": "l" * 129}}, page="window changes"),
    Row("window.md", "invalid argument `options.label`: expected 1 to 128 letters, digits, `-`, `_`, `/` or `:`",
        "plugin:window|create", {"options": {"label": "a b"}}, page="window changes"),
    Row("window.md", "a window labelled `main` already exists", "plugin:window|create",
        {"options": {"label": "main"}}, documented="a window labelled `x` already exists", page="window changes"),
    # On Wayland: options of `create` that the compositor decides, and
    # queries whose answer it keeps to itself.
    Row("window.md", "not supported on this platform", "plugin:window|create",
        {"options": {"label": "placed", "x": 10, "y": 10}}, page="window changes", display="wayland"),
    Row("window.md", "not supported on this platform", "plugin:window|create",
        {"options": {"label": "on-top", "alwaysOnTop": True}}, page="window changes", display="wayland"),
    Row("window.md", "not supported on this platform", "plugin:window|create",
        {"options": {"label": "unfocusable", "focusable": False}}, page="window changes", display="wayland"),
    Row("window.md", "not supported on this platform", "plugin:window|inner_position", {}, display="wayland"),
    Row("window.md", "not supported on this platform", "plugin:window|outer_size", {}, display="wayland"),
    Row("window.md", "not supported on this platform", "plugin:window|is_minimized", {}, display="wayland"),
    Row("window.md", "not supported on this platform", "plugin:window|primary_monitor", {}, display="wayland"),
    Row("window.md", "not supported on this platform", "plugin:window|cursor_position", {}, display="wayland"),
]

# Documented errors of commands the agent's page is not granted: the access
# check refuses them first.
NOT_GRANTED = [
    Refused("app.md", "invalid argument `theme`: expected \"light\", \"dark\" or null", "plugin:app|set_app_theme",
            {"theme": "blue"}),
    Refused("app.md", "not supported on this platform", "plugin:app|set_dock_visibility", {"visible": False}),
    Refused("webview.md", "missing argument `zoom`", "plugin:webview|set_webview_zoom", {}),
    Refused("webview.md", "invalid argument `zoom`: expected a number from 0.1 to 10",
            "plugin:webview|set_webview_zoom", {"zoom": 11}),
    Refused("webview.md", "invalid argument `color`: expected a CSS colour such as \"#1e1e2e\" or \"rgba(0,0,0,0.5)\"",
            "plugin:webview|set_webview_background_color", {"color": "nope"}),
    Refused("webview.md", "invalid argument `size`: expected an object with whole numbers `width` and `height` from "
            "1 to 16777216", "plugin:webview|set_webview_size", {"size": {"width": 0, "height": 1}}),
    Refused("webview.md", "invalid argument `position`: expected an object with whole numbers `x` and `y` from "
            "-16777216 to 16777216", "plugin:webview|set_webview_position", {"position": {"x": 0.5, "y": 0}}),
    Refused("webview.md", "webview `main` fills its window: its size follows the window's",
            "plugin:webview|set_webview_size", {"size": {"width": 10, "height": 10}}),
    Refused("webview.md", "webview `main` fills its window: its position follows the window's",
            "plugin:webview|set_webview_position", {"position": {"x": 0, "y": 0}}, documented="(or `position`)"),
    Refused("webview.md", "more than one web view per window is not supported by this shell",
            "plugin:webview|create_webview", {}),
    Refused("webview.md", "create_webview_window is not supported by this shell: a window and its web view are "
            "created with plugin:window|create", "plugin:webview|create_webview_window", {}),
    Refused("webview.md", "moving a web view to another window is not supported by this shell",
            "plugin:webview|reparent", {}),
    Refused("window.md", "missing argument `value`", "plugin:window|set_title", {}),
    Refused("window.md", "invalid argument `value.width`: expected a whole number from 1 to 32767",
            "plugin:window|set_size", {"value": {"width": 0, "height": 10}}),
    Refused("window.md", "not supported on this platform", "plugin:window|set_content_protected", {"value": True}),
    Refused("window.md", "the window is not shown", "plugin:window|set_cursor_position",
            {"value": {"x": 1, "y": 1}}),
    Refused("window.md", "a window labelled `main` already exists", "plugin:window|create",
            {"options": {"label": "main"}}, documented="a window labelled `x` already exists"),
]


def page_env(name, tmp_path):
    """The environment changes of a page, and the variables it unsets. A
    relative path is taken from the agent's current directory, the test's:
    it leads into the test's own folder."""
    def relative(folder):
        (tmp_path / folder).mkdir(mode=0o700, exist_ok=True)
        return os.path.relpath(tmp_path / folder)
    if name == "no runtime directory":
        return {}, ("XDG_RUNTIME_DIR",)
    if name == "relative runtime directory":
        return {"XDG_RUNTIME_DIR": relative("relative-runtime")}, ()
    if name == "relative home":
        return {"HOME": relative("relative-home")}, ("XDG_CONFIG_HOME",)
    if name == "relative temp":
        return {"TMPDIR": relative("relative-temp")}, ()
    return {}, ()


def document_text(doc):
    """The document as one line: markdown's escaped backticks unescaped,
    white space (line ends included) collapsed."""
    with open(os.path.join(DOCS, doc), encoding="utf-8") as f:
        text = f.read().replace("\\`", "`")
    return re.sub(r"\s+", " ", text)


def resolve(value, made_by_setup, names):
    """`value` with what the setup made put in for its made() markers and
    `{name}` fields of strings."""
    if isinstance(value, tuple) and value[:1] == ("made",):
        return made_by_setup[value[1]]
    if isinstance(value, dict):
        return {key: resolve(item, made_by_setup, names) for key, item in value.items()}
    if isinstance(value, list):
        return [resolve(item, made_by_setup, names) for item in value]
    if isinstance(value, str) and "{" in value:
        return value.format(**names) if re.search(r"\{\w+\}", value) else value
    return value


# Runs a setup script: its source, then its arguments.
SETUP = """
const [args, done] = arguments;
const api = window.__SHELL__;
(async () => { %s })().then((made) => done({ made }), (error) => done({ error: String(error) }));
"""


def run_setup(driver, setup):
    source, *args = setup if isinstance(setup, tuple) else (setup,)
    outcome = driver.execute_async_script(SETUP % source, list(args))
    assert "error" not in outcome, f"the setup failed: {outcome['error']}"
    return outcome["made"]


# Runs the row's `alongside` script, then its call, in one script.
ALONGSIDE = """
const [name, args, done] = arguments;
const api = window.__SHELL__;
%s
api.core.invoke(name, args).then((value) => done({ok: true, value}),
                                 (value) => done({ok: false, value, type: typeof value}));
"""


def invoke_alongside(driver, alongside, command, args):
    return driver.execute_async_script(ALONGSIDE % alongside, command, args)


def setup_key(setup):
    """Rows whose setups are the same script with the same first argument share what it made."""
    if not isinstance(setup, tuple):
        return setup
    return (setup[0], setup[1] if isinstance(setup[1], str) else len(setup[1]))


def pages():
    """The rows of this display server, by document and page."""
    display = display_server_name()
    groups = {}
    for row in ROWS:
        if (row.display or "x11") == display:
            groups.setdefault((row.doc, row.page), []).append(row)
    return groups


def page_binary(name):
    """The agent a page runs in: the automation build, or the one that is
    granted the window group's changes."""
    return window_changes_binary() if name.startswith("window changes") else None


@pytest.fixture
def large_file(tmp_path):
    """A sparse file one byte larger than 64 MiB."""
    path = tmp_path / "large.png"
    with open(path, "wb") as f:
        f.truncate(67108864 + 1)
    return str(path)


@pytest.mark.parametrize("doc, page", list(pages()), ids=lambda value: value.replace(" ", "-"))
def test_the_page_gets_the_documented_error_texts(request, drive, tmp_path, large_file, doc, page):
    if page == "shared":
        # The default environment and the automation build, with ORGANIZATION_ID=acme: the file's
        # shared agent, a document of its own for the rows of each document.
        driver = request.getfixturevalue("shared_page")
    else:
        env, unset = page_env(page, tmp_path)
        driver = drive(env={"ORGANIZATION_ID": "acme", **env}, unset=unset, binary=page_binary(page))
        wait_for_page(driver)
    driver.set_script_timeout(120)
    mismatches = []
    setups = {}
    for row in pages()[(doc, page)]:
        key = setup_key(row.setup)
        if row.setup is not None and key not in setups:
            setups[key] = run_setup(driver, row.setup)
        made_by_setup = setups.get(key, {})
        names = {"large": large_file, **{k: v for k, v in made_by_setup.items() if not isinstance(v, list)}}
        args = resolve(row.args, made_by_setup, names)
        text = resolve(row.text, made_by_setup, names)
        answer = invoke_alongside(driver, row.alongside, row.command, args) if row.alongside \
            else invoke(driver, row.command, args)
        if answer != rejected(text):
            shown = {k: (v if len(repr(v)) < 200 else f"<{len(repr(v))} characters>") for k, v in args.items()} \
                if isinstance(args, dict) else args
            mismatches.append(f"{row.command} {shown}: the document says {text!r}, the page got {answer!r}")
    assert not mismatches, "\n".join(mismatches)


def test_errors_of_commands_the_agent_does_not_grant_stay_behind_the_access_check(drive):
    driver = drive(env={"ORGANIZATION_ID": "acme"})
    wait_for_page(driver)
    answers = {(row.command, repr(row.args)): invoke(driver, row.command, row.args) for row in NOT_GRANTED}
    assert answers == {(row.command, repr(row.args)): rejected(f"Command {row.command} not allowed by ACL")
                       for row in NOT_GRANTED}


@pytest.mark.parametrize("row", ROWS + NOT_GRANTED, ids=lambda row: f"{row.doc}:{row.command}")
def test_every_text_of_the_table_is_in_its_document(row):
    documented = row.documented or row.text
    assert re.sub(r"\s+", " ", documented) in document_text(row.doc), \
        f"{row.doc} does not say {documented!r}"
