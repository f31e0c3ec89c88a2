// The GTK widgets that show a menu of the model: a window's menu bar or a
// popup. A submenu gets its widgets when it opens, not before, so showing a
// menu costs what is on the screen rather than everything below it; and the
// view knows every widget it built for each item, so a change to an item
// touches those widgets and no others.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/glib_ownership.hpp"
#include "plugins/menu/model.hpp"

namespace shell::plugins::menu {

// Submenus deeper than this are shown empty: GTK opens one window per
// level, and no one navigates that deep.
constexpr int kMaxShownDepth = 32;

class MenuView {
 public:
  enum class Shape { Bar, Popup };
  // Called when an item (not a submenu) is chosen: with its widget, or null
  // when its accelerator chose it.
  using OnActivate = std::function<void(const NodePtr& item, GtkWidget* widget)>;

  // A bar also has the accelerators of every item below it, for its
  // window (accelerators()); a popup only shows them.
  MenuView(NodePtr menu, Shape shape, OnActivate onActivate);
  ~MenuView();
  MenuView(const MenuView&) = delete;
  MenuView& operator=(const MenuView&) = delete;

  const NodePtr& menu() const { return menu_; }
  // The GtkMenuBar or GtkMenu; null once GTK destroyed it (with its window,
  // or as a closed popup).
  GtkWidget* widget() const { return root_ ? root_->widget : nullptr; }
  GtkAccelGroup* accelerators() const { return accelerators_.get(); }

  // After `item` changed what it shows: its text, enabled or checked state,
  // accelerator or icon.
  void showLooks(const Node& item);
  // After items went into or out of `menu`.
  void showItems(const Node& menu);
  // Whether a change to `node` can change what the accelerators choose.
  bool acceleratorsDependOn(const Node* node) const { return targets_.met.contains(node); }
  // Binds the accelerators again, after such a change.
  void bindAccelerators();

 private:
  struct Entry;
  // A GtkMenuShell showing the items of one menu.
  struct Shell {
    MenuView* view;
    GtkWidget* widget;
    std::weak_ptr<Node> menu;
    const Node* key;
    int depth;  // of its items: 1 for the bar's or the popup's own
    bool filled = false;
    // Filled, closed, and changed since: built again when it opens.
    bool stale = false;
    std::vector<std::unique_ptr<Entry>> entries;
  };
  // The widget of one item in one place.
  struct Entry {
    std::weak_ptr<Node> item;
    const Node* key;
    GtkWidget* widget;
    Shell* parent;
    std::unique_ptr<Shell> submenu;
  };

  static void onRootDestroyed(GtkWidget*, gpointer view);
  static void onSubmenuShown(GtkWidget*, gpointer shell);
  static gboolean onAccelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer binding);

  bool isOpen(const Shell& shell) const;
  void fill(Shell& shell);
  void refill(Shell& shell);
  std::unique_ptr<Entry> makeEntry(const NodePtr& item, Shell& parent);
  void reconcile(Shell& shell, const Node& menu);
  void forget(Entry& entry);
  void forget(Shell& shell);
  void disconnectSubmenus(Shell& shell);
  bool activateByAccelerator(const Accelerator& accelerator);

  NodePtr menu_;
  OnActivate onActivate_;
  std::unique_ptr<Shell> root_;
  std::unordered_map<const Node*, std::unordered_set<Entry*>> entriesOf_;
  // Only filled shells: the others are built from the model when they open.
  std::unordered_map<const Node*, std::unordered_set<Shell*>> shellsOf_;

  GObjectPtr<GtkAccelGroup> accelerators_;
  AcceleratorTargets targets_;
  // One GTK accelerator for each key that chooses an item.
  std::map<Accelerator, GClosure*> bound_;
};

}  // namespace shell::plugins::menu
