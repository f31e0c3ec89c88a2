// GTK widgets for a menu of the model. They are built anew each time a menu
// is shown, and hold only weak references to the model's items.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "plugins/menu/model.hpp"

namespace shell::plugins::menu {

// Submenus deeper than this are shown empty: GTK opens one window per
// level, and no one navigates that deep.
constexpr int kMaxShownDepth = 32;

struct BuildOptions {
  // Where the accelerators of the items take effect (a menu bar's window);
  // null: they are only shown.
  GtkAccelGroup* accelerators = nullptr;
  // Called when an item (not a submenu) is activated, with its widget.
  std::function<void(const NodePtr& item, GtkWidget* widget)> onActivate;
};

// A menu bar with the items of `menu` (a Menu or Submenu).
GtkWidget* buildMenuBar(const Node& menu, const BuildOptions& options);
// A popup menu with the items of `menu`.
GtkWidget* buildPopupMenu(const Node& menu, const BuildOptions& options);

}  // namespace shell::plugins::menu
