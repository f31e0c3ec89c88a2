/*
 * Puts menus on windows and carries out what the user picks in them. Setting a menu only records
 * it; refresh then builds a new bar for each window from its own menu or, failing that, the
 * application's. Picks from bars and popups both arrive in activate, which stores a check's new
 * state, queues predefined items for the main loop and reports other items to the web view that
 * made them. Work that could destroy the menu still in use is put off to an idle callback, so the
 * presenter has to outlive its menus and those callbacks.
 */
#include "plugins/menu/presenter.hpp"

#include <webkit2/webkit2.h>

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

// The state is read from the native window, as GTK 3 has no getter for it on GtkWindow. A window
// that is not realized yet counts as not fullscreen.
void toggleFullscreen(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  const bool fullscreen = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

// Null means the item is not an editing command; runPredefined relies on that to go on to the
// window actions.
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

// A window may outlive the presenter. Left registered, its weak pointer would make GObject write
// null into a freed map entry when the window goes.
Presenter::~Presenter() {
  for (auto& [label, entry] : windowMenus_)
    if (entry.window != nullptr) g_object_remove_weak_pointer(G_OBJECT(entry.window), &entry.window);
}

void Presenter::watchWindows() {
  // The new window is not singled out: refreshing all of them gives it its menu too.
  if (host_.watchNewWindows) host_.watchNewWindows([this](window::Window&) { refresh(); });
}

void Presenter::setWindowMenu(window::Window& window, NodePtr menu) {
  WindowMenu& entry = windowMenus_[window.label()];
  // Has to come before the pointer is overwritten. Otherwise the end of the earlier window would
  // clear the entry for the new one.
  if (entry.window != nullptr) g_object_remove_weak_pointer(G_OBJECT(entry.window), &entry.window);
  entry.menu = std::move(menu);
  entry.window = window.gtkWindow();
  g_object_add_weak_pointer(G_OBJECT(entry.window), &entry.window);
  refresh();
}

void Presenter::setAppMenu(NodePtr menu) {
  appMenu_ = std::move(menu);
  refresh();
}

void Presenter::refresh() {
  // GObject has set these pointers to null and dropped their registrations, so the entries can go
  // without further cleanup.
  std::erase_if(windowMenus_, [](const auto& entry) { return entry.second.window == nullptr; });
  for (window::Window* window : host_.allWindows()) {
    auto own = windowMenus_.find(window->label());
    // The label alone is not enough: a new window may reuse the label of one that had its own
    // menu.
    const bool hasOwn = own != windowMenus_.end() && own->second.window == window->gtkWindow();
    // An entry with a null menu still counts as the window's own, so that window gets no bar
    // rather than the application's.
    const NodePtr& menu = hasOwn ? own->second.menu : appMenu_;
    if (menu == nullptr) {
      if (window->menuBar() != nullptr) window->setMenuBar(nullptr, nullptr);
      continue;
    }
    // A fresh group for each bar, so that accelerators of the replaced bar are not carried over.
    // The reference made here is dropped once the window has been given the group.
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    window->setMenuBar(buildMenuBar(*menu, optionsFor(window->label(), accelerators)), accelerators);
    g_object_unref(accelerators);
  }
}

void Presenter::popup(const NodePtr& menu, window::Window& window, std::optional<std::pair<double, double>> at) {
  GtkWidget* widget = GTK_WIDGET(window.gtkWindow());
  GdkWindow* native = gtk_widget_get_window(widget);
  // A window that is not realized has nothing to place the popup against, so the call does
  // nothing.
  if (native == nullptr) return;
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // Fractions are cut off: 10.9 becomes 10. Like the pointer position below, the point is
    // relative to the window.
    rect.x = static_cast<int>(at->first);
    rect.y = static_cast<int>(at->second);
  } else {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
    gdk_window_get_device_position(native, pointer, &rect.x, &rect.y, nullptr);
  }
  // No accelerator group: a popup shows the keys of its items without making them work.
  GtkWidget* popup = buildPopupMenu(*menu, optionsFor(window.label(), nullptr));
  gtk_menu_attach_to_widget(GTK_MENU(popup), widget, nullptr);
  // GTK closes the popup before it activates the chosen item: the popup
  // goes once that is done.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkWidget* menu, gpointer) {
                     // The idle callback holds a reference of its own, so the pointer stays valid
                     // until it has run.
                     g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer menu) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(menu));
                       return G_SOURCE_REMOVE;
                     }, g_object_ref(menu), g_object_unref);
                   }), nullptr);
  gtk_menu_popup_at_rect(GTK_MENU(popup), native, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

BuildOptions Presenter::optionsFor(const std::string& window, GtkAccelGroup* accelerators) {
  BuildOptions options;
  options.accelerators = accelerators;
  // Keeps the window's label rather than a pointer, because the window may be gone by the time the
  // label is used.
  options.onActivate = [this, window](const NodePtr& item, GtkWidget* widget) { activate(item, widget, window); };
  return options;
}

void Presenter::activate(const NodePtr& item, GtkWidget* widget, const std::string& windowLabel) {
  if (item->hasChecked()) {
    // GTK has turned the check already; other places that show the item
    // catch up once this activation is over.
    item->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    // Refreshing right here would replace the bar whose item is still emitting its signal.
    scheduleRefresh();
  }
  if (auto predefined = item->predefined()) {
    // Carried out once GTK is done with the activation: closing a window
    // destroys the menu that is still delivering it.
    struct Pending {
      Presenter* presenter;
      std::string window;
      Predefined item;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          // Looked up only now: if the window was closed in the meantime, the action is dropped.
          if (window::Window* window = pending->presenter->host_.findWindow(pending->window))
            pending->presenter->runPredefined(pending->item, *window);
          return G_SOURCE_REMOVE;
        },
        new Pending{this, windowLabel, *predefined}, [](gpointer data) { delete static_cast<Pending*>(data); });
    return;
  }
  // The event goes to the item's maker, not to the window it was picked in: an item "save" made by
  // web view "main" and picked in another window sends {"id": "save"} to "main".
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
      // Destroys the windows outright, with no close request that a handler could refuse, unlike
      // CloseWindow above.
      for (window::Window* each : host_.allWindows()) gtk_widget_destroy(GTK_WIDGET(each->gtkWindow()));
      break;
    case Predefined::About: {
      const auto& configuration = host_.context->configuration;
      // Named strings, because the dialog call below takes raw pointers into them. Name and
      // version follow the same fallback as the app group's commands.
      const std::string name = configuration.productName.value_or(host_.context->packageDetails.name);
      const std::string version = configuration.version.value_or(host_.context->packageDetails.version.toString());
      gtk_show_about_dialog(gtkWindow, "program-name", name.c_str(), "version", version.c_str(), nullptr);
      break;
    }
    default: break;
  }
}

void Presenter::scheduleRefresh() {
  // Requests made before the idle callback runs are merged: three checks toggled in a row lead to
  // one refresh.
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* presenter = static_cast<Presenter*>(self);
        // Cleared before refreshing, so that a request made during the refresh is queued again
        // rather than lost.
        presenter->refreshScheduled_ = false;
        presenter->refresh();
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace shell::plugins::menu
