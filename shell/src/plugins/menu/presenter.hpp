// Puts menus on the screen and carries out what their items do: a window's
// menu bar, the application's menu (in every window without a menu of its
// own, including windows opened later), and popups.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "plugins/menu/gtk_menu.hpp"
#include "plugins/menu/model.hpp"
#include "plugins/plugins.hpp"

namespace shell::plugins::menu {

class Presenter {
 public:
  // The app-level event that an item's activation sends to the web view
  // that made the item, with the payload {"id": <the item's id>}.
  static constexpr std::string_view kActivatedEvent = "menu-activated";

  explicit Presenter(PluginHost host) : host_(std::move(host)) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Call once the host's windows can be watched: windows opened from then
  // on show the application's menu.
  void watchWindows();

  void setWindowMenu(window::Window& window, NodePtr menu);
  void setAppMenu(NodePtr menu);
  // Builds every menu bar again: after a change to any menu or item.
  void refresh();
  // Shows `menu` in `window` at `at` (logical pixels from the window's top
  // left), or at the pointer.
  void popup(const NodePtr& menu, window::Window& window, std::optional<std::pair<double, double>> at);

 private:
  BuildOptions optionsFor(const std::string& window, GtkAccelGroup* accelerators);
  void activate(const NodePtr& item, GtkWidget* widget, const std::string& window);
  void runPredefined(Predefined item, window::Window& window);
  void scheduleRefresh();

  PluginHost host_;
  NodePtr appMenu_;
  // A window's own menu goes with the window: a later window of the same
  // label starts without one.
  struct WindowMenu {
    NodePtr menu;
    gpointer window = nullptr;  // a weak pointer to the GtkWindow
  };
  std::map<std::string, WindowMenu> windowMenus_;
  bool refreshScheduled_ = false;
};

}  // namespace shell::plugins::menu
