// The menu model: menus and their items as plain data, with the rules for
// putting items into menus. GTK widgets show it (gtk_menu.hpp); one item
// may sit in several menus, and every change shows wherever the item is
// shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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
  // No menu holds more items than this. GTK measures and places every item
  // of a menu as it opens it, at about a fifth of a millisecond an item (an
  // icon item is three widgets, twice that): a menu this long opens well
  // within a frame or two.
  static constexpr std::size_t kMaxItems = 100;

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
  // What insert would refuse, without changing anything.
  std::optional<std::string> insertionError(std::size_t position, const std::vector<NodePtr>& items) const;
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
  // Whether this is one of `starts` or lies anywhere below one.
  bool reachableFrom(std::vector<const Node*> starts) const;

  // The id it has for its owner in the resource table; 0 until it has one.
  ResourceTable::Id rid = 0;

 private:
  Kind kind_;
  std::string id_;
  std::string owner_;
  std::optional<Predefined> predefined_;
  std::vector<NodePtr> items_;
};

// The items a menu shows with every submenu below it opened: one for each
// place an item appears in, so an item shared by several submenus counts in
// each. A menu that is shown holds at most this many: two full levels.
constexpr std::size_t kMaxUnfoldedItems = Node::kMaxItems * Node::kMaxItems;

// Items about to go into `menu`, counted as if they were there already.
struct Addition {
  const Node* menu = nullptr;
  const std::vector<NodePtr>* items = nullptr;
};

// How many items `menu` holds unfolded (see kMaxUnfoldedItems), with
// `addition` in place; `limit` + 1 for any number above `limit` (which is
// below SIZE_MAX). Shared submenus are counted once and their count reused,
// and the walk stops once it has seen more than `limit` items, so it costs
// at most `limit` steps whatever the menu.
std::size_t unfoldedSize(const Node& menu, std::size_t limit, Addition addition = {});

// What the accelerators of a menu bar showing `menu` choose: for each
// accelerator, the first item in menu order that has it and can be chosen
// (enabled, below enabled submenus), however deep, whether or not its
// submenu was ever opened.
struct AcceleratorTargets {
  std::map<Accelerator, NodePtr> chosen;
  // Every item the walk looked at: a change to any other cannot change
  // what the accelerators choose.
  std::unordered_set<const Node*> met;
};
AcceleratorTargets acceleratorTargets(const Node& menu);

}  // namespace shell::plugins::menu
