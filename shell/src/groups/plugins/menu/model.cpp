#include "plugins/menu/model.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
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

std::optional<std::string> Node::insertionError(std::size_t position, const std::vector<NodePtr>& items) const {
  if (!hasItems()) return kindWithArticle(*this) + " has no items";
  if (position > items_.size()) return "position " + std::to_string(position) + " is past the end of the menu";
  if (items.size() > kMaxItems - items_.size())
    return "a menu holds at most " + std::to_string(kMaxItems) + " items";
  for (const auto& item : items)
    if (item->kind() == Kind::Menu) return std::string("a Menu cannot be an item; use a Submenu");
  std::vector<const Node*> starts;
  for (const auto& item : items) starts.push_back(item.get());
  if (reachableFrom(std::move(starts))) return std::string("a submenu cannot be put inside itself");
  return std::nullopt;
}

std::optional<std::string> Node::insert(std::size_t position, const std::vector<NodePtr>& items) {
  if (auto error = insertionError(position, items)) return error;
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

bool Node::contains(const Node& node) const { return node.reachableFrom({this}); }

// One walk for all of `starts`, with a list of its own rather than
// recursion: menus may nest deeper than a thread's stack allows.
bool Node::reachableFrom(std::vector<const Node*> pending) const {
  std::unordered_set<const Node*> seen;
  while (!pending.empty()) {
    const Node* next = pending.back();
    pending.pop_back();
    if (next == this) return true;
    if (!seen.insert(next).second) continue;
    for (const auto& item : next->items_) pending.push_back(item.get());
  }
  return false;
}

namespace {

// The items of `node` as the count sees them: its own, then any about to be
// added to it.
class ItemsOf {
 public:
  ItemsOf(const Node& node, const Addition& addition)
      : own_(node.items()), added_(addition.menu == &node && addition.items ? addition.items->size() : 0),
        addition_(addition) {}
  std::size_t size() const { return own_.size() + added_; }
  const Node& operator[](std::size_t i) const {
    return i < own_.size() ? *own_[i] : *(*addition_.items)[i - own_.size()];
  }

 private:
  const std::vector<NodePtr>& own_;
  std::size_t added_;
  const Addition& addition_;
};

}  // namespace

// Each step of the walk is one place an item sits in, and each such place
// shows at least once when unfolded: more than `limit` steps means more than
// `limit` items, so the walk can stop there.
std::size_t unfoldedSize(const Node& menu, std::size_t limit, Addition addition) {
  const std::size_t tooMany = limit + 1;
  // An item and what it shows unfolded, added to a count; never past tooMany.
  auto addItem = [&](std::size_t count, std::size_t itemSize) {
    return itemSize >= limit - std::min(count, limit) ? tooMany : count + 1 + itemSize;
  };
  std::unordered_map<const Node*, std::size_t> counted;
  struct Open {
    const Node* node;
    std::size_t next = 0;
    std::size_t size = 0;
  };
  std::vector<Open> open{{&menu}};
  std::size_t steps = 0;
  while (true) {
    Open& top = open.back();
    const ItemsOf items(*top.node, addition);
    if (top.next == items.size()) {
      const std::size_t size = top.size;
      counted.emplace(top.node, size);
      open.pop_back();
      if (open.empty()) return size;
      open.back().size = addItem(open.back().size, size);
      if (open.back().size == tooMany) return tooMany;
      continue;
    }
    const Node& item = items[top.next++];
    if (++steps > limit) return tooMany;
    auto known = counted.find(&item);
    if (known == counted.end() && item.hasItems()) {
      open.push_back({&item});
      continue;
    }
    top.size = addItem(top.size, known == counted.end() ? 0 : known->second);
    if (top.size == tooMany) return tooMany;
  }
}

// In menu order, depth first; a submenu met again holds nothing new, as
// its items were met the first time.
AcceleratorTargets acceleratorTargets(const Node& menu) {
  AcceleratorTargets targets;
  struct Open {
    const Node* node;
    std::size_t next = 0;
  };
  std::vector<Open> open{{&menu}};
  targets.met.insert(&menu);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.node->items().size()) {
      open.pop_back();
      continue;
    }
    const NodePtr& item = top.node->items()[top.next++];
    if (!targets.met.insert(item.get()).second || !item->enabled) continue;
    if (item->hasItems()) {
      open.push_back({item.get()});
    } else if (item->accelerator) {
      targets.chosen.emplace(*item->accelerator, item);
    }
  }
  return targets;
}

}  // namespace shell::plugins::menu
