// The context menu of an application window: the editing commands only,
// and the inspector where developer tools are on. WebKit's stock menu
// offers browser commands (back, reload, open or save a link, ...) that
// have no place in an application.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace shell::webview {

enum class MenuEntry { Separator, Cut, Copy, Paste, SelectAll, Inspect, Other };

// The positions of the entries to keep, in order: the editing commands, the
// inspector when `devtools` is on, and separators only between two kept
// groups (never first, last or twice in a row).
std::vector<std::size_t> keptMenuEntries(const std::vector<MenuEntry>& entries, bool devtools);

// What a menu offered and what was left of it, as WebKit's action nicks
// ("copy", "go-back", "separator", ...).
using MenuReport = std::function<void(const std::vector<std::string>& offered, const std::vector<std::string>& kept)>;

// Trims every context menu of `view` before it is shown; a menu with nothing
// left is not shown at all. `report`, when set, hears of each menu.
void trimContextMenus(WebKitWebView* view, bool devtools, MenuReport report);

}  // namespace shell::webview
