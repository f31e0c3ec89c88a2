#include "plugins/menu/model.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace shell::plugins::menu {
namespace {

constexpr std::array<std::string_view, 6> kKindNames = {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"};

}  // namespace

std::string_view kindName(Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<Kind> kindFromName(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<Kind>(i);
  return std::nullopt;
}

// Submenus may nest deeper than a thread's stack allows: the items that go
// with this one are released one after the other, not by recursion.
Node::~Node() {
  std::vector<NodePtr> pending = std::move(items_);
  while (!pending.empty()) {
    NodePtr next = std::move(pending.back());
    pending.pop_back();
    if (next.use_count() != 1) continue;  // still in another menu
    for (auto& item : next->items_) pending.push_back(std::move(item));
    next->items_.clear();
  }
}

std::string withArticle(std::string_view kind) {
  const bool vowel = !kind.empty() && std::string_view("AEIOU").find(kind.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(kind);
}

std::string kindWithArticle(const Node& node) {
  auto predefined = node.predefined();
  return withArticle(predefined ? predefinedInfo(*predefined).name : kindName(node.kind()));
}

std::optional<std::string> Node::insert(std::size_t position, const std::vector<NodePtr>& items) {
  if (!hasItems()) return kindWithArticle(*this) + " has no items";
  if (position > items_.size()) return "position " + std::to_string(position) + " is past the end of the menu";
  if (items.size() > kMaxItems - items_.size())
    return "a menu holds at most " + std::to_string(kMaxItems) + " items";
  // Checked in full before anything changes, so a refused call leaves the
  // menu as it was.
  for (const auto& item : items) {
    if (item->kind() == Kind::Menu) return std::string("a Menu cannot be an item; use a Submenu");
    if (item->contains(*this)) return std::string("a submenu cannot be put inside itself");
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
  return std::nullopt;
}

bool Node::remove(const Node& item) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const NodePtr& n) { return n.get() == &item; });
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

NodePtr Node::removeAt(std::size_t position) {
  if (position >= items_.size()) return nullptr;
  NodePtr item = items_[position];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  return item;
}

NodePtr Node::find(std::string_view id) const {
  for (const auto& item : items_)
    if (item->id() == id) return item;
  return nullptr;
}

// Walks with a list of its own rather than recursion: menus may nest
// deeper than a thread's stack allows.
bool Node::contains(const Node& node) const {
  std::vector<const Node*> pending{this};
  std::unordered_set<const Node*> seen;
  while (!pending.empty()) {
    const Node* next = pending.back();
    pending.pop_back();
    if (next == &node) return true;
    if (!seen.insert(next).second) continue;
    for (const auto& item : next->items_) pending.push_back(item.get());
  }
  return false;
}

}  // namespace shell::plugins::menu
