/*
 * Carries model changes to the GTK menus, and item activations to page events or actions on a
 * window. Setters and change notices record what is new and schedule one idle refresh; that
 * refresh drops views whose widgets are gone, applies the gathered changes to bars and popups, and
 * then gives each window the bar it should have. Popups are built and shown at once instead.
 * Activations return through a callback that knows its window by label, so a predefined action
 * looks the window up again when it runs.
 */
#include "plugins/menu/presenter.hpp"

#include <webkit2/webkit2.h>

#include <unordered_set>

#include "core/glib_ownership.hpp"
#include "core/idle.hpp"
#include "events/hub.hpp"
#include "plugins/menu/gtk_menu.hpp"

namespace shell::plugins::menu {
namespace {

void toggleMaximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void toggleFullscreen(GtkWindow* window) {
  // GTK 3 has no query for this on GtkWindow, so the state comes from the GdkWindow. That is null
  // until the window is realized, which counts as not fullscreen.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  const bool fullscreen = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

// Null for an item that is no editing command; runPredefined then goes on to the window actions.
const char* editingCommand(Predefined item) {
  switch (item) {
    case Predefined::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case Predefined::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case Predefined::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case Predefined::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case Predefined::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case Predefined::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    default: return nullptr;
  }
}

}  // namespace

Presenter::~Presenter() {
  // The pending refresh captures `this`, and GTK holds the addresses of the `window` fields to
  // clear them later: both must be undone before the members go.
  if (refreshSource_ != 0) g_source_remove(refreshSource_);
  for (auto& [label, entry] : windowMenus_)
    if (entry.window != nullptr) g_object_remove_weak_pointer(G_OBJECT(entry.window), &entry.window);
}

void Presenter::watchWindows() {
  if (host_.watchNewWindows) host_.watchNewWindows([this](window::Window&) { scheduleRefresh(); });
}

void Presenter::setWindowMenu(window::Window& window, NodePtr menu) {
  WindowMenu& entry = windowMenus_[window.label()];
  // The old registration has to go before the field is reused, or the end of the previous window
  // would clear a pointer that now names the new one. The field's address stays good while other
  // labels come and go, since std::map does not move its entries.
  if (entry.window != nullptr) g_object_remove_weak_pointer(G_OBJECT(entry.window), &entry.window);
  entry.menu = std::move(menu);
  entry.window = window.gtkWindow();
  g_object_add_weak_pointer(G_OBJECT(entry.window), &entry.window);
  scheduleRefresh();
}

void Presenter::setAppMenu(NodePtr menu) {
  appMenu_ = std::move(menu);
  scheduleRefresh();
}

Presenter::Change& Presenter::changeOf(const NodePtr& node) {
  // Changes to one node in the same turn merge into one entry. A new entry has an empty weak
  // pointer, so the test below fills it in as well as resetting a stale one.
  Change& change = pending_[node.get()];
  // Another item may have lived at the same address before.
  if (change.node.lock() != node) change = Change{node};
  scheduleRefresh();
  return change;
}

void Presenter::itemChanged(const NodePtr& item, bool keys) {
  Change& change = changeOf(item);
  change.looks = true;
  // Kept once set: after set_enabled, a set_text in the same turn passes false and must not cancel
  // the rebinding.
  change.keys = change.keys || keys;
}

void Presenter::itemsChanged(const NodePtr& menu) { changeOf(menu).items = true; }

// Ahead of GTK's layout and drawing, so that what changed is drawn in the
// same frame. A refresh that throws leaves menus showing what they showed
// before, until the next change refreshes them: logged, not fatal.
void Presenter::scheduleRefresh() {
  if (refreshSource_ != 0) return;
  refreshSource_ = runWhenIdle(G_PRIORITY_HIGH_IDLE, "a menu refresh", OnThrow::Log, [this] {
    // Cleared first, so that a change made during the refresh, or after one that threw, can
    // schedule another, and the destructor does not remove a source that has already run.
    refreshSource_ = 0;
    refresh();
  });
}

void Presenter::refresh() {
  std::erase_if(windowMenus_, [](const auto& entry) { return entry.second.window == nullptr; });
  std::erase_if(popups_, [](const auto& view) { return view->widget() == nullptr; });
  std::erase_if(bars_, [](const auto& entry) { return entry.second->widget() == nullptr; });
  // Taken out before anything is shown: a change recorded meanwhile lands in the emptied map and
  // waits for the next refresh.
  const Changes changes = std::exchange(pending_, {});
  for (auto& [label, view] : bars_) showChanges(*view, changes);
  for (auto& view : popups_) showChanges(*view, changes);
  showMenuBars(changes);
}

void Presenter::showChanges(MenuView& view, const Changes& changes) {
  for (const auto& [key, change] : changes) {
    NodePtr node = change.node.lock();
    if (node == nullptr) continue;
    if (change.items) view.showItems(*node);
    if (change.looks) view.showLooks(*node);
  }
}

const NodePtr& Presenter::menuFor(const window::Window& window) const {
  auto own = windowMenus_.find(window.label());
  // The label alone is not enough: an entry left by a closed window must not give its menu to a
  // new window of the same label, which gets the application's menu instead.
  const bool hasOwn = own != windowMenus_.end() && own->second.window == window.gtkWindow();
  return hasOwn ? own->second.menu : appMenu_;
}

// A window whose bar shows the menu it should keeps its bar, and rebinds
// its accelerators only when a change reached them; the others get a new
// bar, or none.
void Presenter::showMenuBars(const Changes& changes) {
  // New text, icon or checked state sets `looks` alone and never rebinds. Items and enabled states
  // do count: when two items share an accelerator, disabling the first hands it to the second.
  auto reachesKeys = [&](const MenuView& view) {
    for (const auto& [key, change] : changes)
      if ((change.items || change.keys) && view.acceleratorsDependOn(key)) return true;
    return false;
  };
  for (window::Window* window : host_.allWindows()) {
    const NodePtr& wanted = menuFor(*window);
    auto bar = bars_.find(window->label());
    // The widget is compared too, because a later window may reuse the label while `bars_` still
    // has the earlier one's view. Views without a widget were dropped by refresh, so two nulls
    // cannot pass for a match.
    const bool current = bar != bars_.end() && bar->second->menu() == wanted &&
                         window->menuBar() == bar->second->widget();
    if (current) {
      if (reachesKeys(*bar->second)) bar->second->bindAccelerators();
      continue;
    }
    if (wanted == nullptr) {
      if (window->menuBar() != nullptr) window->setMenuBar(nullptr, nullptr);
      if (bar != bars_.end()) bars_.erase(bar);
      continue;
    }
    auto view = std::make_unique<MenuView>(wanted, MenuView::Shape::Bar, activation(window->label()));
    // Destroys the old bar, if any, before its view goes.
    window->setMenuBar(view->widget(), view->accelerators());
    bars_[window->label()] = std::move(view);
  }
}

void Presenter::popup(const NodePtr& menu, window::Window& window, std::optional<std::pair<double, double>> at) {
  GtkWidget* widget = GTK_WIDGET(window.gtkWindow());
  GdkWindow* native = gtk_widget_get_window(widget);
  // A window that is not realized has nothing to place a popup against, so the call does nothing.
  if (native == nullptr) return;
  // A one-pixel anchor whose top left corner meets the menu's. Fractions are cut toward zero: 10.7
  // becomes 10.
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    rect.x = static_cast<int>(at->first);
    rect.y = static_cast<int>(at->second);
  } else {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
    gdk_window_get_device_position(native, pointer, &rect.x, &rect.y, nullptr);
  }
  auto view = std::make_unique<MenuView>(menu, MenuView::Shape::Popup, activation(window.label()));
  GtkWidget* popup = view->widget();
  popups_.push_back(std::move(view));
  // Attached, the popup is destroyed along with the window, as a child would be.
  gtk_menu_attach_to_widget(GTK_MENU(popup), widget, nullptr);
  // GTK closes the popup before it activates the chosen item: the popup
  // goes once that is done.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkWidget* menu, gpointer) {
                     guarded("a popup's deactivate handler", OnThrow::Log, [&] {
                       runWhenIdle(G_PRIORITY_DEFAULT_IDLE, "a popup's removal", OnThrow::Log,
                                   [popup = sharedReference(menu)] { gtk_widget_destroy(popup.get()); });
                     });
                   }), nullptr);
  gtk_menu_popup_at_rect(GTK_MENU(popup), native, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

// Meant to be asked before the insertion, since `addition` is counted as if already in place. An
// item counts in each place it appears: 3 plain items going into a submenu shown at 50 places of a
// menu add 150. Exactly 10,000 passes and 10,001 does not. A menu that is not shown is not
// measured here.
std::optional<std::string> Presenter::growthError(const Node& menu, const std::vector<NodePtr>& items) const {
  const Addition addition{&menu, &items};
  std::unordered_set<const Node*> counted;
  auto tooLarge = [&](const NodePtr& shown) {
    // A menu shared by several windows is measured once; meeting it again reports false, as its
    // first count has already decided.
    if (shown == nullptr || !counted.insert(shown.get()).second) return false;
    return unfoldedSize(*shown, kMaxUnfoldedItems, addition) > kMaxUnfoldedItems;
  };
  std::optional<std::string> where;
  if (tooLarge(appMenu_)) where = "the application menu";
  for (const auto& [label, entry] : windowMenus_)
    if (!where && entry.window != nullptr && tooLarge(entry.menu)) where = "the menu of window `" + label + "`";
  for (const auto& view : popups_)
    if (!where && view->widget() != nullptr && tooLarge(view->menu())) where = "an open popup";
  if (!where) return std::nullopt;
  return "menu too large: " + *where + " would have more than " + std::to_string(kMaxUnfoldedItems) +
         " items when unfolded";
}

MenuView::OnActivate Presenter::activation(const std::string& window) {
  // The label is copied into the callback, which runs long after this call has returned.
  return [this, window](const NodePtr& item, GtkWidget* widget) { activate(item, widget, window); };
}

void Presenter::activate(const NodePtr& item, GtkWidget* widget, const std::string& windowLabel) {
  if (item->hasChecked()) {
    // GTK has turned the widget already; an accelerator turns the item
    // itself. Other places that show the item catch up once this
    // activation is over.
    item->checked = widget != nullptr ? gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) : !item->checked;
    // The checked state has no say in which accelerators are bound, hence no `keys`.
    itemChanged(item, false);
  }
  if (auto predefined = item->predefined()) {
    // Carried out once GTK is done with the activation: closing a window
    // destroys the menu that is still delivering it.
    runWhenIdle(G_PRIORITY_DEFAULT_IDLE, "a predefined menu item", OnThrow::Log,
                [this, windowLabel, item = *predefined] {
                  // The window may have closed between the activation and this idle call; then
                  // nothing happens.
                  if (window::Window* window = host_.findWindow(windowLabel)) runPredefined(item, *window);
                });
    return;
  }
  // The event goes to the web view that made the item, which need not be in the window where it
  // was chosen. Predefined items have returned above and send none.
  if (host_.events != nullptr) host_.events->emitAppTo(item->owner(), kActivatedEvent, Json{{"id", item->id()}});
}

void Presenter::runPredefined(Predefined item, window::Window& window) {
  GtkWindow* gtkWindow = window.gtkWindow();
  if (const char* command = editingCommand(item)) {
    webkit_web_view_execute_editing_command(window.webview(), command);
    return;
  }
  switch (item) {
    case Predefined::Minimize: gtk_window_iconify(gtkWindow); break;
    case Predefined::Maximize: toggleMaximized(gtkWindow); break;
    case Predefined::Fullscreen: toggleFullscreen(gtkWindow); break;
    case Predefined::Hide: gtk_widget_hide(GTK_WIDGET(gtkWindow)); break;
    // As if the window manager's close button were pressed.
    case Predefined::CloseWindow: gtk_window_close(gtkWindow); break;
    case Predefined::Quit:
      // Destroying a window skips the delete event that gtk_window_close sends, so a handler of
      // that event gets no chance to keep the window open.
      for (window::Window* each : host_.allWindows()) gtk_widget_destroy(GTK_WIDGET(each->gtkWindow()));
      break;
    case Predefined::About: {
      const auto& configuration = host_.context->configuration;
      // The configured name and version win over the package's. Both are held in locals because
      // the dialog call takes plain C pointers into them.
      const std::string name = configuration.productName.value_or(host_.context->packageDetails.name);
      const std::string version = configuration.version.value_or(host_.context->packageDetails.version.toString());
      gtk_show_about_dialog(gtkWindow, "program-name", name.c_str(), "version", version.c_str(), nullptr);
      break;
    }
    // Left for the separator, which has no action; the editing commands returned earlier.
    default: break;
  }
}

}  // namespace shell::plugins::menu
