// The menu model: menus and their items as plain data, with the rules for
// putting items into menus. GTK widgets are built from it (gtk_menu.hpp)
// every time a menu is shown, so one item may sit in several menus and
// every change shows wherever the item is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/image.hpp"
#include "plugins/menu/accelerator.hpp"
#include "plugins/menu/predefined.hpp"
#include "plugins/resources.hpp"

namespace shell::plugins::menu {

enum class Kind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

// "Menu", "Submenu", ...: the names pages use.
std::string_view kindName(Kind kind);
std::optional<Kind> kindFromName(std::string_view name);

class Node;
using NodePtr = std::shared_ptr<Node>;

// How errors name what an item is: "a MenuItem", "an Icon", and predefined
// items by their item, "a Separator".
std::string kindWithArticle(const Node& node);
std::string withArticle(std::string_view kind);

class Node : public Resource {
 public:
  // No menu holds more items than this.
  static constexpr std::size_t kMaxItems = 4096;

  Node(Kind kind, std::string id, std::string owner) : kind_(kind), id_(std::move(id)), owner_(std::move(owner)) {}
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  Kind kind() const { return kind_; }
  // The page's name for the item; activations carry it.
  const std::string& id() const { return id_; }
  // The web view that made the item: it hears the item's activations.
  const std::string& owner() const { return owner_; }

  // What each kind has.
  bool hasItems() const { return kind_ == Kind::Menu || kind_ == Kind::Submenu; }
  bool hasText() const { return kind_ != Kind::Menu && !isSeparator(); }
  bool hasEnabledState() const { return hasText(); }
  bool hasAccelerator() const { return kind_ != Kind::Menu && kind_ != Kind::Submenu && !isSeparator(); }
  bool hasChecked() const { return kind_ == Kind::Check; }
  bool hasIcon() const { return kind_ == Kind::Icon; }
  bool isSeparator() const { return predefined_ && *predefined_ == Predefined::Separator; }

  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const Image> icon;

  std::optional<Predefined> predefined() const { return predefined_; }
  void setPredefined(Predefined predefined) { predefined_ = predefined; }

  const std::vector<NodePtr>& items() const { return items_; }

  // Each returns the error for the page, or nothing when done.
  std::optional<std::string> insert(std::size_t position, const std::vector<NodePtr>& items);
  std::optional<std::string> append(const std::vector<NodePtr>& items) { return insert(items_.size(), items); }
  std::optional<std::string> prepend(const std::vector<NodePtr>& items) { return insert(0, items); }
  // Takes out the first occurrence of `item`; false when it is not here.
  bool remove(const Node& item);
  // The item taken out, or null when there is none at `position`.
  NodePtr removeAt(std::size_t position);
  // The first item whose id is `id`, or null.
  NodePtr find(std::string_view id) const;
  // Whether `node` is this menu or lies anywhere below it.
  bool contains(const Node& node) const;

  // The id it has for its owner in the resource table; 0 until it has one.
  ResourceTable::Id rid = 0;

 private:
  Kind kind_;
  std::string id_;
  std::string owner_;
  std::optional<Predefined> predefined_;
  std::vector<NodePtr> items_;
};

}  // namespace shell::plugins::menu
