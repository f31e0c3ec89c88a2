"""The menu group in the real window: menus built by the page, shown as the
window's menu bar, the application's menu and popups, chosen with the
keyboard and the mouse through the X server, and the activations heard
back in the page."""

import pytest

from conftest import TITLE, wait_until
from event_helpers import helper
from page_helpers import fulfilled, invoke, rejected, wait_for_page

# Runs in the page: records the id of every activation in window.__chosen.
LISTEN = """
const done = arguments[0];
window.__chosen = [];
window.__SHELL__.menu.onActivated((id) => window.__chosen.push(id)).then(() => done(true), (e) => done(e));
"""

AGENT_MENU = {"kind": "Menu", "items": [
    {"kind": "Submenu", "id": "agent", "text": "_Agent", "items": [
        {"kind": "MenuItem", "id": "scan", "text": "_Scan now", "accelerator": "CmdOrCtrl+Shift+S"},
        {"kind": "Check", "id": "watch", "text": "_Watch folders"},
        {"kind": "Predefined", "item": "Separator"},
        {"kind": "MenuItem", "id": "off", "text": "Disabled", "enabled": False},
    ]},
    {"kind": "Submenu", "text": "_Edit", "items": [
        {"kind": "Predefined", "item": "SelectAll", "accelerator": "Ctrl+Alt+A"},
    ]},
]}


@pytest.fixture
def page(drive, window_manager, x11):
    """The agent's page, in a window that has the keyboard focus."""
    driver = drive()
    wait_for_page(driver)
    window = x11.wait_for_window(TITLE)
    wait_until(lambda: x11.active_window() is not None)
    assert driver.execute_async_script(LISTEN) is True
    return driver, window


def value(result):
    assert result["ok"], result
    return result["value"]


def new_menu(driver, fields=AGENT_MENU):
    return value(invoke(driver, "plugin:menu|new", fields))


def chosen(driver, count, timeout=10):
    """The ids chosen so far, once there are at least `count` of them."""
    return wait_until(lambda: (lambda ids: ids if len(ids) >= count else None)(
        driver.execute_script("return window.__chosen")), timeout) or driver.execute_script("return window.__chosen")


def page_height(driver):
    return driver.execute_script("return window.innerHeight")


def is_dark(pixel):
    return max(pixel) < 60


def test_the_window_menu_shows_as_a_bar_above_the_page(page, x11):
    driver, window = page
    assert page_height(driver) == 600
    assert wait_until(lambda: all(is_dark(p) for row in x11.pixels(window, 0, 0, 200, 20) for p in row)), \
        "the page is black up to the window's top"

    menu = new_menu(driver)
    assert invoke(driver, "plugin:menu|set_as_window_menu", {"rid": menu["rid"]}) == fulfilled(None)
    bar = wait_until(lambda: 600 - page_height(driver) if page_height(driver) < 600 else None)
    assert bar and 10 < bar < 60
    assert value(invoke(driver, "plugin:webview|webview_position")) == {"x": 0, "y": bar}

    # Once drawn (the layout changes first), the bar is light with dark
    # text, and the page starts below it.
    def bar_drawn():
        strip = x11.pixels(window, 0, 0, 200, bar)
        light = sum(1 for row in strip for p in row if min(p) > 180)
        text = sum(1 for row in strip for p in row if is_dark(p))
        return light > 200 * bar // 2 and text > 20

    assert wait_until(bar_drawn)
    assert wait_until(lambda: all(is_dark(p) for p in x11.pixels(window, 0, bar + 2, 200, 1)[0]))


def test_a_menu_bar_wider_than_the_screen_leaves_the_window_as_wide_as_it_was(page, x11):
    driver, window = page
    width, height = x11.inner_size(window)
    page_width = driver.execute_script("return window.innerWidth")
    # A hundred menus side by side ask for several times the screen's width.
    menus = [{"kind": "Submenu", "text": f"Menu number {i}", "items": []} for i in range(99)]
    menus.append({"kind": "Submenu", "text": "_Last", "items": [{"kind": "MenuItem", "id": "far", "text": "_Far"}]})
    menu = new_menu(driver, {"kind": "Menu", "items": menus})
    assert invoke(driver, "plugin:menu|set_as_window_menu", {"rid": menu["rid"]}) == fulfilled(None)
    bar = wait_until(lambda: 600 - page_height(driver) if page_height(driver) < 600 else None)
    assert bar and 10 < bar < 60, "one row of menus, as high as one menu"
    # A window that grows does so once the window manager has answered;
    # give it time to.
    assert not wait_until(lambda: x11.inner_size(window) != (width, height), timeout=3), x11.inner_size(window)
    assert driver.execute_script("return window.innerWidth") == page_width

    # The last menu, far outside the window, is still chosen by keyboard:
    # F10 opens the first menu, Left goes round to the last.
    x11.xdotool("key", "F10")
    wait_until(lambda: x11.popup_menus())
    x11.xdotool("key", "Left")
    wait_until(lambda: any(h > 20 for _, _, _, h in x11.popup_menus()))
    x11.xdotool("key", "Down", "Return")
    assert chosen(driver, 1) == ["far"]
    assert x11.inner_size(window) == (width, height)


def test_items_are_chosen_by_accelerator_keyboard_and_mouse(page, x11):
    driver, window = page
    menu = new_menu(driver)
    value(invoke(driver, "plugin:menu|set_as_window_menu", {"rid": menu["rid"]}))
    wait_until(lambda: page_height(driver) < 600)

    x11.xdotool("key", "ctrl+shift+s")
    assert chosen(driver, 1) == ["scan"]

    # F10 opens the bar's first menu: the second entry is the check item.
    x11.xdotool("key", "F10")
    wait_until(lambda: x11.popup_menus())
    x11.xdotool("key", "Down", "Down", "Return")
    assert chosen(driver, 2) == ["scan", "watch"]

    # With the mouse: open "Agent" on the bar, then click its first item.
    left, top = x11.root_position(window)
    x11.click(left + 20, top + 10)
    popups = wait_until(lambda: x11.popup_menus())
    assert len(popups) == 1, popups
    x, y, width, height = popups[0]
    x11.click(x + width // 3, y + 16)
    assert chosen(driver, 3) == ["scan", "watch", "scan"]


def test_a_check_item_turns_when_chosen_and_a_disabled_item_cannot_be(page, x11):
    driver, _ = page
    menu = new_menu(driver)
    agent = value(invoke(driver, "plugin:menu|get", {"rid": menu["rid"], "id": "agent"}))
    _, watch, _, off = value(invoke(driver, "plugin:menu|items", {"rid": agent["rid"]}))
    value(invoke(driver, "plugin:menu|set_as_window_menu", {"rid": menu["rid"]}))
    wait_until(lambda: page_height(driver) < 600)
    assert invoke(driver, "plugin:menu|is_checked", {"rid": watch["rid"]}) == fulfilled(False)

    x11.xdotool("key", "F10")
    wait_until(lambda: x11.popup_menus())
    x11.xdotool("key", "Down", "Down", "Return")
    assert chosen(driver, 1) == ["watch"]
    assert wait_until(lambda: invoke(driver, "plugin:menu|is_checked", {"rid": watch["rid"]}) == fulfilled(True))

    # Keyboard navigation passes over the separator and the disabled item:
    # the menu wraps round to the first item instead.
    assert invoke(driver, "plugin:menu|is_enabled", {"rid": off["rid"]}) == fulfilled(False)
    x11.xdotool("key", "F10")
    wait_until(lambda: x11.popup_menus())
    x11.xdotool("key", "Up", "Return")
    assert chosen(driver, 2) == ["watch", "watch"]
    assert invoke(driver, "plugin:menu|is_checked", {"rid": watch["rid"]}) == fulfilled(False)

    # Enabled again by the page, it is the last item, and Up reaches it.
    value(invoke(driver, "plugin:menu|set_enabled", {"rid": off["rid"], "enabled": True}))
    x11.xdotool("key", "F10")
    wait_until(lambda: x11.popup_menus())
    x11.xdotool("key", "Up", "Return")
    assert chosen(driver, 3) == ["watch", "watch", "off"]


def test_a_popup_opens_where_the_page_asks_and_reports_the_choice(page, x11):
    driver, window = page
    menu = new_menu(driver)
    agent = value(invoke(driver, "plugin:menu|items", {"rid": menu["rid"]}))[0]
    left, top = x11.root_position(window)

    assert helper(driver, "menu", "popup", agent["rid"], {"at": {"x": 50, "y": 80}}) == fulfilled(None)
    popups = wait_until(lambda: x11.popup_menus())
    assert [(x - left, y - top) for x, y, _, _ in popups] == [(50, 80)]
    x11.xdotool("key", "Down", "Return")
    assert chosen(driver, 1) == ["scan"]
    wait_until(lambda: not x11.popup_menus())

    # Without a position it opens at the pointer.
    x11.move_pointer(left + 120, top + 200)
    assert invoke(driver, "plugin:menu|popup", {"rid": agent["rid"]}) == fulfilled(None)
    popups = wait_until(lambda: x11.popup_menus())
    assert [(x - left, y - top) for x, y, _, _ in popups] == [(120, 200)]
    x11.xdotool("key", "Escape")
    assert wait_until(lambda: not x11.popup_menus())
    assert driver.execute_script("return window.__chosen") == ["scan"]


def test_predefined_items_act_on_the_window_and_its_page(page, x11):
    driver, _ = page
    menu = new_menu(driver, {"kind": "Menu", "items": [{"kind": "Submenu", "text": "_Window", "items": [
        {"kind": "Predefined", "item": "SelectAll", "accelerator": "Ctrl+Alt+A"},
        {"kind": "Predefined", "item": "Maximize", "accelerator": "Ctrl+Alt+M"},
    ]}]})
    value(invoke(driver, "plugin:menu|set_as_window_menu", {"rid": menu["rid"]}))
    wait_until(lambda: page_height(driver) < 600)
    assert driver.execute_script("return window.getSelection().toString()") == ""

    x11.xdotool("key", "ctrl+alt+a")
    assert wait_until(lambda: "Pellora" in driver.execute_script("return window.getSelection().toString()"))
    x11.xdotool("key", "ctrl+alt+m")
    assert wait_until(lambda: invoke(driver, "plugin:window|is_maximized") == fulfilled(True))
    # They act natively: the page hears nothing of them.
    assert driver.execute_script("return window.__chosen") == []


def test_the_app_menu_shows_unless_the_window_has_its_own(page, x11):
    driver, _ = page
    app_menu = new_menu(driver, {"kind": "Menu", "items": [{"kind": "Submenu", "text": "_App", "items": [
        {"kind": "MenuItem", "id": "from-app", "text": "From app"}]}]})
    own_menu = new_menu(driver, {"kind": "Menu", "items": [{"kind": "Submenu", "text": "_Own", "items": [
        {"kind": "MenuItem", "id": "from-window", "text": "From window"}]}]})
    assert helper(driver, "menu", "setAsAppMenu", app_menu["rid"]) == fulfilled(None)
    wait_until(lambda: page_height(driver) < 600)
    x11.xdotool("key", "F10")
    wait_until(lambda: x11.popup_menus())
    x11.xdotool("key", "Down", "Return")
    assert chosen(driver, 1) == ["from-app"]

    assert helper(driver, "menu", "setAsWindowMenu", own_menu["rid"]) == fulfilled(None)
    x11.xdotool("key", "F10")
    wait_until(lambda: x11.popup_menus())
    x11.xdotool("key", "Down", "Return")
    assert chosen(driver, 2) == ["from-app", "from-window"]


def drawn_popup(x11):
    """The pixels of the one open menu, once it has drawn its text."""
    def pixels():
        popups = x11.popup_menus()
        if len(popups) != 1:
            return None
        x, y, width, height = popups[0]
        shown = x11.pixels(x11.root, x, y, width, height)
        return shown if sum(1 for row in shown for p in row if is_dark(p)) > 10 else None
    shown = wait_until(pixels)
    assert shown, "no menu drew itself"
    return shown


def is_red(pixel):
    return pixel[0] > 200 and pixel[1] < 60 and pixel[2] < 60


def test_an_icon_item_shows_its_image(page, x11):
    driver, _ = page
    red = [255, 0, 0, 255] * 16 * 16
    image = value(invoke(driver, "plugin:image|new", {"rgba": red, "width": 16, "height": 16}))
    menu = new_menu(driver, {"kind": "Menu", "items": [
        {"kind": "Icon", "id": "alert", "text": "_Alert", "icon": image}]})
    value(invoke(driver, "plugin:menu|popup", {"rid": menu["rid"], "at": {"x": 40, "y": 40}}))
    assert wait_until(lambda: sum(1 for row in drawn_popup(x11) for p in row if is_red(p)) >= 100)
    x11.xdotool("key", "Escape")
    # Without the icon, nothing red is left.
    alert, = value(invoke(driver, "plugin:menu|items", {"rid": menu["rid"]}))
    value(invoke(driver, "plugin:menu|set_icon", {"rid": alert["rid"], "icon": None}))
    wait_until(lambda: not x11.popup_menus())
    value(invoke(driver, "plugin:menu|popup", {"rid": menu["rid"], "at": {"x": 40, "y": 40}}))
    assert not any(is_red(p) for row in drawn_popup(x11) for p in row)
    x11.xdotool("key", "Escape")


def test_the_page_builds_and_edits_menus_with_its_helpers(page):
    driver, _ = page
    menu = helper(driver, "menu", "new", {"kind": "Menu", "id": "bar"})["value"]
    assert menu["id"] == "bar" and menu["kind"] == "Menu"
    item = value(helper(driver, "menu", "new", {"kind": "MenuItem", "text": "_One"}))
    assert item["id"].startswith("auto-")
    assert helper(driver, "menu", "append", menu["rid"], [item["rid"], {"kind": "Check", "id": "two", "text": "Two"}]) \
        == fulfilled(None)
    assert helper(driver, "menu", "prepend", menu["rid"], {"kind": "MenuItem", "id": "zero", "text": "Zero"}) \
        == fulfilled(None)
    assert helper(driver, "menu", "insert", menu["rid"], [{"kind": "Predefined", "item": "Separator"}], 1) \
        == fulfilled(None)
    items = value(helper(driver, "menu", "items", menu["rid"]))
    assert [(i["id"] if i["kind"] != "Predefined" else "-", i["kind"]) for i in items] == [
        ("zero", "MenuItem"), ("-", "Predefined"), (item["id"], "MenuItem"), ("two", "Check")]
    assert value(helper(driver, "menu", "get", menu["rid"], "two")) == items[3]
    assert helper(driver, "menu", "get", menu["rid"], "absent") == fulfilled(None)

    assert helper(driver, "menu", "setText", item["rid"], "_Uno") == fulfilled(None)
    assert helper(driver, "menu", "text", item["rid"]) == fulfilled("_Uno")
    assert helper(driver, "menu", "setChecked", items[3]["rid"], True) == fulfilled(None)
    assert helper(driver, "menu", "isChecked", items[3]["rid"]) == fulfilled(True)
    assert helper(driver, "menu", "setAccelerator", item["rid"], "Alt+F5") == fulfilled(None)
    assert helper(driver, "menu", "setAccelerator", item["rid"], None) == fulfilled(None)

    assert value(helper(driver, "menu", "removeAt", menu["rid"], 1)) == items[1]
    assert helper(driver, "menu", "removeAt", menu["rid"], 9) == fulfilled(None)
    assert helper(driver, "menu", "remove", menu["rid"], items[0]["rid"]) == fulfilled(None)
    assert [i["rid"] for i in value(helper(driver, "menu", "items", menu["rid"]))] == [item["rid"], items[3]["rid"]]

    default = value(helper(driver, "menu", "createDefault"))
    texts = [value(helper(driver, "menu", "text", s["rid"])) for s in value(helper(driver, "menu", "items", default["rid"]))]
    assert texts == ["_File", "_Edit", "_View", "_Window", "_Help"]

    # The menus of other desktop systems: nothing to do here.
    assert helper(driver, "menu", "setAsHelpMenuForNSApp", default["rid"]) == fulfilled(None)
    assert helper(driver, "menu", "setAsWindowsMenuForNSApp", default["rid"]) == fulfilled(None)

    assert invoke(driver, "plugin:resources|close", {"rid": item["rid"]}) == fulfilled(None)
    assert helper(driver, "menu", "text", item["rid"]) == rejected(f"resource {item['rid']} not found")


def test_bad_requests_get_one_clear_error(page):
    driver, _ = page
    menu = new_menu(driver)
    submenu = value(invoke(driver, "plugin:menu|items", {"rid": menu["rid"]}))[0]
    image = value(invoke(driver, "plugin:image|new", {"rgba": [0, 0, 0, 255], "width": 1, "height": 1}))
    cases = [
        ("new", {"kind": "Toolbar"},
         "invalid argument `kind`: expected Menu, Submenu, MenuItem, Check, Icon or Predefined"),
        ("new", {"kind": "Predefined", "item": "Teleport"}, "invalid argument `item`: expected one of Separator, "
         "Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, CloseWindow, Quit, About"),
        ("new", {"kind": "MenuItem", "text": "x", "accelerator": "Ctrl+Banana"},
         "invalid accelerator `Ctrl+Banana`: unknown key `Banana`"),
        ("new", {"kind": "Menu", "items": [{"kind": "Menu"}]},
         "a Menu cannot be an item; use a Submenu"),
        ("new", {"kind": "MenuItem", "checked": True}, "a MenuItem has no checked state"),
        ("append", {"rid": submenu["rid"], "items": [submenu["rid"]]}, "a submenu cannot be put inside itself"),
        ("append", {"rid": submenu["rid"], "items": [menu["rid"]]}, "a Menu cannot be an item; use a Submenu"),
        ("text", {"rid": menu["rid"]}, f"resource {menu['rid']} is a Menu, which has no text"),
        ("text", {"rid": image}, f"resource {image} is not a menu or menu item"),
        ("text", {"rid": 999999}, "resource 999999 not found"),
        ("set_as_window_menu", {"rid": submenu["rid"]}, f"resource {submenu['rid']} is a Submenu, not a Menu"),
        ("set_as_window_menu", {"rid": menu["rid"], "window": "nope"}, "window `nope` not found"),
        ("popup", {"rid": menu["rid"], "at": {"x": "left", "y": 0}},
         "invalid argument `at`: invalid argument `x`: expected a number"),
        ("insert", {"rid": menu["rid"], "items": [], "position": 3},
         "invalid argument `position`: expected a whole number from 0 to 2"),
    ]
    for command, args, error in cases:
        assert invoke(driver, f"plugin:menu|{command}", args) == rejected(error), (command, args)
    # Nothing changed on the way.
    assert len(value(invoke(driver, "plugin:menu|items", {"rid": menu["rid"]}))) == 2


def rightmost_menu(x11, count):
    """The geometry of the rightmost open menu once `count` menus are open."""
    menus = wait_until(lambda: (lambda found: found if len(found) == count else None)(x11.popup_menus()))
    assert menus, x11.popup_menus()
    return max(menus)


def test_a_huge_repeated_menu_is_refused_and_a_large_one_is_built_as_it_opens(page, x11):
    driver, _ = page

    def rid(fields):
        return new_menu(driver, fields)["rid"]

    # 41 distinct items, repeated 40 wide and three deep: 65,640 items unfolded.
    leaves = [rid({"kind": "MenuItem", "id": f"leaf{i}", "text": f"Leaf {i}"}) for i in range(38)]
    two = rid({"kind": "Submenu", "text": "_Two", "items": leaves + leaves[:2]})
    one = rid({"kind": "Submenu", "text": "_One", "items": [two] * 40})
    huge = rid({"kind": "Menu", "items": [one] * 40})
    too_large = f"menu too large: resource {huge} has more than 10000 items when unfolded"
    for command in ("set_as_window_menu", "set_as_app_menu", "popup"):
        assert invoke(driver, f"plugin:menu|{command}", {"rid": huge}) == rejected(too_large), command
    assert page_height(driver) == 600 and not x11.popup_menus()

    # The same shape within the cap: 40 + 1,600 + 8,000 items.
    deep = rid({"kind": "MenuItem", "id": "deep", "text": "_Deep"})
    small_two = rid({"kind": "Submenu", "text": "_Two", "items": [deep] + leaves[:4]})
    small_one = rid({"kind": "Submenu", "text": "_One", "items": [small_two] * 40})
    large = rid({"kind": "Menu", "items": [small_one] * 40})
    assert invoke(driver, "plugin:menu|set_as_window_menu", {"rid": large}) == fulfilled(None)
    assert wait_until(lambda: page_height(driver) < 600)

    # Two levels down by keyboard, where the deep item is the first.
    x11.xdotool("key", "F10")
    rightmost_menu(x11, 1)
    x11.xdotool("key", "Down", "Right")
    _, _, narrow, _ = rightmost_menu(x11, 2)

    def dark_pixels():
        x, y, width, height = rightmost_menu(x11, 2)
        return sum(1 for row in x11.pixels(x11.root, x, y, width, height) for p in row if is_dark(p))

    # With the next item selected, the deep item's text is drawn dark.
    x11.xdotool("key", "Down")
    drawn = wait_until(lambda: (lambda count: count if count > 100 else None)(dark_pixels()))
    # A change shows at once in the open menu: without its text, the item
    # leaves less drawn.
    assert invoke(driver, "plugin:menu|set_text", {"rid": deep, "text": ""}) == fulfilled(None)
    assert wait_until(lambda: dark_pixels() < drawn - 20), (drawn, dark_pixels())
    x11.xdotool("key", "Up", "Return")
    assert chosen(driver, 1) == ["deep"]
    assert wait_until(lambda: not x11.popup_menus())

    # Changed while closed, it shows its new text when opened again, in a
    # menu as wide as the text.
    long_text = "_Deep, with a text far longer than any other item has"
    assert invoke(driver, "plugin:menu|set_text", {"rid": deep, "text": long_text}) == fulfilled(None)
    x11.xdotool("key", "F10")
    rightmost_menu(x11, 1)
    x11.xdotool("key", "Down", "Right")
    assert wait_until(lambda: rightmost_menu(x11, 2)[2] > narrow + 100), (narrow, x11.popup_menus())
    x11.xdotool("key", "Escape", "Escape", "Escape")
    assert wait_until(lambda: not x11.popup_menus())

    # One more item where the submenu shows 1,600 times would pass the cap.
    assert invoke(driver, "plugin:menu|append", {"rid": small_two, "items": leaves[4]}) == rejected(
        "menu too large: the menu of window `main` would have more than 10000 items when unfolded")
    assert len(value(invoke(driver, "plugin:menu|items", {"rid": small_two}))) == 5
    assert invoke(driver, "plugin:menu|append", {"rid": large, "items": {"kind": "MenuItem", "text": "Fits"}}) \
        == fulfilled(None)


def test_accelerators_choose_items_in_submenus_never_opened_and_follow_changes(page, x11):
    driver, _ = page
    menu = new_menu(driver, {"kind": "Menu", "items": [{"kind": "Submenu", "text": "_Top", "items": [
        {"kind": "Submenu", "id": "middle", "text": "_Middle", "items": [
            {"kind": "MenuItem", "id": "deep", "text": "Deep", "accelerator": "Ctrl+Alt+J"},
            {"kind": "Check", "id": "toggle", "text": "Toggle", "accelerator": "Ctrl+Alt+T"}]}]}]})
    top, = value(invoke(driver, "plugin:menu|items", {"rid": menu["rid"]}))
    middle = value(invoke(driver, "plugin:menu|get", {"rid": top["rid"], "id": "middle"}))
    deep, toggle = value(invoke(driver, "plugin:menu|items", {"rid": middle["rid"]}))
    value(invoke(driver, "plugin:menu|set_as_window_menu", {"rid": menu["rid"]}))
    wait_until(lambda: page_height(driver) < 600)

    x11.xdotool("key", "ctrl+alt+j", "ctrl+alt+t")
    assert chosen(driver, 2) == ["deep", "toggle"]
    assert wait_until(lambda: invoke(driver, "plugin:menu|is_checked", {"rid": toggle["rid"]}) == fulfilled(True))

    def changed(command, rid, **args):
        assert invoke(driver, f"plugin:menu|{command}", {"rid": rid, **args}) == fulfilled(None)

    # A later item with the same key is chosen once the first is disabled.
    changed("append", middle["rid"],
            items={"kind": "MenuItem", "id": "twin", "text": "Twin", "accelerator": "Ctrl+Alt+J"})
    twin = value(invoke(driver, "plugin:menu|get", {"rid": middle["rid"], "id": "twin"}))
    changed("set_enabled", deep["rid"], enabled=False)
    x11.xdotool("key", "ctrl+alt+j")
    assert chosen(driver, 3) == ["deep", "toggle", "twin"]
    # Keys that choose nothing any more are passed over: of the presses
    # below, only twin's new key and the last Ctrl+Alt+J reach an item, and
    # nothing in a disabled submenu is reached.
    changed("set_accelerator", twin["rid"], accelerator="Ctrl+Alt+K")
    x11.xdotool("key", "ctrl+alt+j", "ctrl+alt+k")
    changed("set_enabled", deep["rid"], enabled=True)
    changed("set_enabled", middle["rid"], enabled=False)
    x11.xdotool("key", "ctrl+alt+j", "ctrl+alt+k", "ctrl+alt+t")
    changed("set_enabled", middle["rid"], enabled=True)
    changed("remove", middle["rid"], item=twin["rid"])
    x11.xdotool("key", "ctrl+alt+k", "ctrl+alt+j")
    assert chosen(driver, 5) == ["deep", "toggle", "twin", "twin", "deep"]
    assert invoke(driver, "plugin:menu|is_checked", {"rid": toggle["rid"]}) == fulfilled(True)
