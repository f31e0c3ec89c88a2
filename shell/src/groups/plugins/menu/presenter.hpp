// Puts menus on the screen and carries out what their items do: a window's
// menu bar, the application's menu (in every window without a menu of its
// own, including windows opened later), and popups.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
  // Shows `menu` in `window` at `at` (logical pixels from the window's top
  // left), or at the pointer.
  void popup(const NodePtr& menu, window::Window& window, std::optional<std::pair<double, double>> at);

  // After `item` changed what it shows; `keys`: a change to its accelerator
  // or enabled state, which the windows' accelerators follow.
  void itemChanged(const NodePtr& item, bool keys);
  // After items went into or out of `menu`.
  void itemsChanged(const NodePtr& menu);

  // Why `items` cannot go into `menu`: a menu that is shown (see
  // kMaxUnfoldedItems) would grow too large; nothing when they can.
  std::optional<std::string> growthError(const Node& menu, const std::vector<NodePtr>& items) const;

 private:
  struct Change {
    std::weak_ptr<Node> node;
    bool looks = false;
    bool items = false;
    bool keys = false;
  };
  using Changes = std::unordered_map<const Node*, Change>;

  Change& changeOf(const NodePtr& node);
  // Changes are gathered and shown together once per main-loop turn.
  void scheduleRefresh();
  void refresh();
  void showChanges(MenuView& view, const Changes& changes);
  void showMenuBars(const Changes& changes);
  const NodePtr& menuFor(const window::Window& window) const;
  MenuView::OnActivate activation(const std::string& window);
  void activate(const NodePtr& item, GtkWidget* widget, const std::string& window);
  void runPredefined(Predefined item, window::Window& window);

  PluginHost host_;
  NodePtr appMenu_;
  // A window's own menu goes with the window: a later window of the same
  // label starts without one.
  struct WindowMenu {
    NodePtr menu;
    gpointer window = nullptr;  // a weak pointer to the GtkWindow
  };
  std::map<std::string, WindowMenu> windowMenus_;
  // What each window shows, by label.
  std::map<std::string, std::unique_ptr<MenuView>> bars_;
  std::vector<std::unique_ptr<MenuView>> popups_;
  Changes pending_;
  guint refreshSource_ = 0;
};

}  // namespace shell::plugins::menu
