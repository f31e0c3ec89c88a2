// Feeds the menu model a sequence of operations, as the menu group performs
// them for a page: make items of every kind (and chains of nested
// submenus), insert, append and prepend items (several at once, shared,
// repeated) at any position, remove them by item or position, set text,
// enabled, checked and accelerators, look items up, and let go of items.
// Checks after every operation: a refused insertion says why and changes
// nothing, an accepted one puts the items where asked; no menu holds itself,
// a Menu or more than kMaxItems items; the unfolded size (with and without
// items about to be added) is the count of places, capped; the accelerator
// targets are the first enabled item of each accelerator in menu order; and
// when everything is let go nothing is left (LeakSanitizer).
#include <fuzzer/FuzzedDataProvider.h>

#include <functional>
#include <map>
#include <set>

#include "fuzz_check.hpp"
#include "plugins/menu/model.hpp"

using namespace shell::plugins::menu;

namespace {

constexpr std::size_t kPool = 16;

// Saturating count of the places below `node` (with `extra` added to `target`).
std::size_t places(const Node* node, std::size_t cap, std::map<const Node*, std::size_t>& memo,
                   const Node* target = nullptr, const std::vector<NodePtr>* extra = nullptr) {
  if (auto it = memo.find(node); it != memo.end()) return it->second;
  std::size_t count = 0;
  auto add = [&](const NodePtr& item) {
    const std::size_t below = item->hasItems() ? places(item.get(), cap, memo, target, extra) : 0;
    count = std::min(cap, count + 1 + below);
  };
  for (const auto& item : node->items()) add(item);
  if (node == target && extra != nullptr)
    for (const auto& item : *extra) add(item);
  memo[node] = count;
  return count;
}

// Whether `node` lies on a path from itself (a menu that holds itself).
bool holdsItself(const Node* start) {
  std::set<const Node*> seen;
  std::vector<const Node*> pending;
  for (const auto& item : start->items()) pending.push_back(item.get());
  while (!pending.empty()) {
    const Node* next = pending.back();
    pending.pop_back();
    if (next == start) return true;
    if (!seen.insert(next).second) continue;
    for (const auto& item : next->items()) pending.push_back(item.get());
  }
  return false;
}

// The items reachable through enabled submenus, each once, in menu order.
void menuOrder(const Node& node, std::set<const Node*>& seen, std::vector<NodePtr>& order) {
  for (const auto& item : node.items()) {
    if (!seen.insert(item.get()).second || !item->enabled) continue;
    order.push_back(item);
    if (item->hasItems()) menuOrder(*item, seen, order);
  }
}

void checkNode(const NodePtr& node, const std::vector<NodePtr>& addition) {
  FUZZ_CHECK(node->items().size() <= Node::kMaxItems);
  if (!node->hasItems()) FUZZ_CHECK(node->items().empty());
  for (const auto& item : node->items()) FUZZ_CHECK(item->kind() != Kind::Menu);
  FUZZ_CHECK(!holdsItself(node.get()));
  FUZZ_CHECK(node->contains(*node));
  for (std::size_t i = 0; i < node->items().size() && i < 3; ++i)
    FUZZ_CHECK(node->contains(*node->items()[i]) && !node->items()[i]->contains(*node));

  for (std::size_t limit : {std::size_t{0}, std::size_t{7}, kMaxUnfoldedItems}) {
    std::map<const Node*, std::size_t> memo;
    FUZZ_CHECK(unfoldedSize(*node, limit) == places(node.get(), limit + 1, memo));
    if (node->hasItems() && !addition.empty() && !node->insertionError(node->items().size(), addition)) {
      std::map<const Node*, std::size_t> withMemo;
      const std::size_t expected = places(node.get(), limit + 1, withMemo, node.get(), &addition);
      FUZZ_CHECK(unfoldedSize(*node, limit, {node.get(), &addition}) == expected);
    }
  }

  const AcceleratorTargets targets = acceleratorTargets(*node);
  std::set<const Node*> seen = {node.get()};
  std::vector<NodePtr> order;
  menuOrder(*node, seen, order);
  std::map<Accelerator, NodePtr> first;
  for (const auto& item : order)
    if (!item->hasItems() && item->accelerator) first.emplace(*item->accelerator, item);
  FUZZ_CHECK(targets.chosen == first);
  for (const auto& item : order) FUZZ_CHECK(targets.met.contains(item.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<NodePtr> pool;
  std::vector<NodePtr> addition;
  auto pick = [&]() -> NodePtr { return pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)]; };
  int madeIds = 0;
  auto make = [&](Kind kind) {
    auto node = std::make_shared<Node>(kind, "item-" + std::to_string(madeIds++ % 5), "main-view");
    if (kind == Kind::Predefined) node->setPredefined(static_cast<Predefined>(input.ConsumeIntegralInRange(0, 13)));
    return node;
  };

  for (int steps = 0; input.remaining_bytes() > 0 && steps < 64; ++steps) {
    const int op = pool.empty() ? 0 : input.ConsumeIntegralInRange(0, 9);
    switch (op) {
      case 0:  // a new item of any kind
        if (pool.size() < kPool) pool.push_back(make(static_cast<Kind>(input.ConsumeIntegralInRange(0, 5))));
        break;
      case 1: {  // a chain of nested submenus, the outermost kept
        const std::size_t depth = input.ConsumeIntegralInRange<std::size_t>(1, 200);
        NodePtr inner = make(Kind::MenuItem);
        for (std::size_t i = 0; i < depth; ++i) {
          NodePtr outer = make(Kind::Submenu);
          FUZZ_CHECK(!outer->append({inner}));
          inner = outer;
        }
        if (pool.size() < kPool) pool.push_back(inner);
        break;
      }
      case 2:
      case 3: {  // insert (append, prepend) one or more items
        NodePtr menu = pick();
        std::vector<NodePtr> items;
        for (int n = input.ConsumeIntegralInRange(1, 3); n > 0; --n) items.push_back(pick());
        if (input.ConsumeIntegralInRange(0, 15) == 0) items.assign(Node::kMaxItems, pick());
        const auto before = menu->items();
        const int how = input.ConsumeIntegralInRange(0, 2);
        const std::size_t position = how == 0   ? input.ConsumeIntegralInRange<std::size_t>(0, before.size() + 1)
                                     : how == 1 ? before.size()
                                                : 0;
        const auto expected = menu->insertionError(position, items);
        const auto error = how == 1 ? menu->append(items) : how == 2 ? menu->prepend(items) : menu->insert(position, items);
        FUZZ_CHECK(error == expected);
        if (error) {
          FUZZ_CHECK(!error->empty() && menu->items() == before);
        } else {
          FUZZ_CHECK(menu->items().size() == before.size() + items.size());
          for (std::size_t i = 0; i < items.size(); ++i) FUZZ_CHECK(menu->items()[position + i] == items[i]);
        }
        addition = items;
        break;
      }
      case 4: {  // remove an item: the first place it has
        NodePtr menu = pick();
        NodePtr item = pick();
        auto before = menu->items();
        const auto it = std::find(before.begin(), before.end(), item);
        FUZZ_CHECK(menu->remove(*item) == (it != before.end()));
        if (it != before.end()) before.erase(it);
        FUZZ_CHECK(menu->items() == before);
        break;
      }
      case 5: {  // remove at a position
        NodePtr menu = pick();
        auto before = menu->items();
        const std::size_t position = input.ConsumeIntegralInRange<std::size_t>(0, before.size() + 1);
        NodePtr taken = menu->removeAt(position);
        FUZZ_CHECK((taken != nullptr) == (position < before.size()));
        if (taken) {
          FUZZ_CHECK(taken == before[position]);
          before.erase(before.begin() + static_cast<std::ptrdiff_t>(position));
        }
        FUZZ_CHECK(menu->items() == before);
        break;
      }
      case 6: {  // what a page sets on an item
        NodePtr item = pick();
        item->text = input.ConsumeRandomLengthString(32);
        item->enabled = input.ConsumeBool();
        if (item->hasChecked()) item->checked = input.ConsumeBool();
        if (item->hasAccelerator()) {
          auto accelerator = parseAccelerator(input.ConsumeRandomLengthString(24));
          item->accelerator = accelerator ? std::optional(*accelerator) : std::nullopt;
        }
        break;
      }
      case 7: {  // look an item up by id
        NodePtr menu = pick();
        const std::string id = "item-" + std::to_string(input.ConsumeIntegralInRange(0, 5));
        const NodePtr found = menu->find(id);
        const auto& items = menu->items();
        const auto it = std::find_if(items.begin(), items.end(), [&](const NodePtr& n) { return n->id() == id; });
        FUZZ_CHECK(found == (it == items.end() ? nullptr : *it));
        break;
      }
      case 8:  // the page lets go of an item; menus may still hold it
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)));
        break;
      case 9: {  // how errors and pages name an item's kind
        NodePtr node = pick();
        FUZZ_CHECK(kindFromName(kindName(node->kind())) == node->kind());
        const std::string named = kindWithArticle(*node);
        FUZZ_CHECK(named.starts_with("a ") || named.starts_with("an "));
        break;
      }
    }
    for (const auto& node : pool) checkNode(node, addition);
  }
  return 0;
}
