/*
 * Cuts WebKit's context menu down in place each time it is about to open. The handler turns the
 * items into a plain list of entries, keptMenuEntries picks positions from that list without
 * touching the menu, and removeAllBut deletes the others. Positions tie these steps together, so
 * the menu must not change between them.
 */
#include "webview/context_menu.hpp"

#include <algorithm>

#include "core/callback_guard.hpp"

namespace shell::webview {
namespace {

struct MenuSettings {
  bool devtools;
  MenuReport report;
};

MenuEntry entryOf(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuEntry::Separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return MenuEntry::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return MenuEntry::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return MenuEntry::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return MenuEntry::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return MenuEntry::Inspect;
    // Custom items and actions not listed above end here, so they are removed unless a case is
    // added.
    default: return MenuEntry::Other;
  }
}

bool keeps(MenuEntry entry, bool devtools) {
  return entry != MenuEntry::Separator && entry != MenuEntry::Other && (devtools || entry != MenuEntry::Inspect);
}

std::string nameOf(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return "separator";
  auto* type = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  GEnumValue* value = g_enum_get_value(type, webkit_context_menu_item_get_stock_action(item));
  // The nick belongs to the enum class, so it is copied before the class reference is dropped.
  std::string name = value != nullptr ? value->value_nick : "unknown";
  g_type_class_unref(type);
  return name;
}

std::vector<std::string> namesOf(WebKitContextMenu* menu) {
  std::vector<std::string> names;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next)
    names.push_back(nameOf(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
  return names;
}

void removeAllBut(WebKitContextMenu* menu, const std::vector<std::size_t>& kept) {
  // From the end, so that the positions still to visit do not move.
  for (guint position = webkit_context_menu_get_n_items(menu); position-- > 0;) {
    if (std::find(kept.begin(), kept.end(), position) != kept.end()) continue;
    webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, position));
  }
}

// When trimming the menu throws, no menu is shown (TRUE) rather than one
// that may still offer what the application leaves out.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  const auto& settings = *static_cast<MenuSettings*>(data);
  return guarded("the context-menu handler", OnThrow::Log, TRUE, [&]() -> gboolean {
    std::vector<MenuEntry> entries;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next)
      entries.push_back(entryOf(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    // Taken before the removal, since the same menu is trimmed in place; without a report no names
    // are gathered.
    const std::vector<std::string> offered = settings.report ? namesOf(menu) : std::vector<std::string>{};
    removeAllBut(menu, keptMenuEntries(entries, settings.devtools));
    if (settings.report) settings.report(offered, namesOf(menu));
    return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: nothing to show
  });
}

}  // namespace

// With devtools, Other, Separator, Cut, Copy, Separator, Other, Separator, Inspect gives 2, 3, 6,
// 7: the first separator has nothing kept before it, and of the later two only the nearer one
// stays. Without devtools it gives 2, 3, because a separator is added only once a kept entry
// follows it.
std::vector<std::size_t> keptMenuEntries(const std::vector<MenuEntry>& entries, bool devtools) {
  std::vector<std::size_t> kept;
  bool separatorDue = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == MenuEntry::Separator) {
      separatorDue = !kept.empty();
    } else if (keeps(entries[i], devtools)) {
      // The separator before this group: the last one seen since the previous kept entry.
      if (separatorDue) {
        // The walk back always meets a separator, as separatorDue is set only on passing one.
        std::size_t s = i;
        while (entries[s] != MenuEntry::Separator) --s;
        kept.push_back(s);
      }
      separatorDue = false;
      kept.push_back(i);
    }
  }
  return kept;
}

void trimContextMenus(WebKitWebView* view, bool devtools, MenuReport report) {
  auto* settings = new MenuSettings{devtools, std::move(report)};
  // The view owns the settings and the handler borrows them. Call this once per view: a second
  // call replaces the data under this key and frees what the first handler still uses.
  g_object_set_data_full(G_OBJECT(view), "shell-context-menu", settings,
                         [](gpointer s) { delete static_cast<MenuSettings*>(s); });
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), settings);
}

}  // namespace shell::webview
