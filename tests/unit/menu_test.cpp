// Menus without a display: the model's rules for putting items into menus,
// accelerators as pages write them, the predefined items, and the menu
// group's commands as the bridge routes them. No window exists here, so
// nothing reaches GTK.
#include <gtest/gtest.h>

#include "catalogue_grants.hpp"
#include "routed.hpp"

#include <gdk/gdk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bridge/router.hpp"
#include "plugins/command_table.hpp"
#include "plugins/image.hpp"
#include "plugins/menu/accelerator.hpp"
#include "plugins/menu/model.hpp"
#include "plugins/menu/predefined.hpp"
#include "plugins/plugins.hpp"
#include "plugins/resources.hpp"

namespace {

using shell::Json;
using shell::plugins::Image;
using shell::plugins::ResourceTable;
using shell::plugins::menu::Accelerator;
using shell::plugins::menu::Kind;
using shell::plugins::menu::Node;
using shell::plugins::menu::NodePtr;
using shell::plugins::menu::Predefined;
using unit_test::Answer;

// Short names for the modifier masks in the expected accelerators. GTK conventionally reports Alt
// as MOD1, so kAlt stands for that mask.
constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kShift = GDK_SHIFT_MASK;
constexpr auto kAlt = GDK_MOD1_MASK;
constexpr auto kSuper = GDK_SUPER_MASK;
// The value for keys pressed alone. It needs the cast because a plain 0 does not convert to an
// enum type in C++.
constexpr auto kNone = static_cast<GdkModifierType>(0);

// Without this, `kCtrl | kShift` would be an int, which does not convert back to GdkModifierType
// in the braces of an Accelerator. The unary plus turns each operand into an integer first, so the
// inner `|` is the built-in one; writing `a | b` here would call this function again without end.
GdkModifierType operator|(GdkModifierType a, GdkModifierType b) { return static_cast<GdkModifierType>(+a | +b); }

// Makes a node outside any resource table, for the tests of the model alone. The last argument,
// "main", is the web view label the command tests also use. Items whose id plays no part in a test
// keep the empty default.
NodePtr make(Kind kind, std::string id = "") { return std::make_shared<Node>(kind, std::move(id), "main"); }

// Gives the items of one menu as raw pointers, so that comparing two results compares identity and
// order, not text or id. The pointers own nothing: a result is good only while something else
// holds the nodes.
std::vector<const Node*> itemsOf(const Node& menu) {
  std::vector<const Node*> items;
  for (const auto& item : menu.items()) items.push_back(item.get());
  return items;
}

// ---------------------------------------------------------------------------
// The model

TEST(MenuModel, KindNamesRoundTrip) {
  // All six kinds go to a name and back, so a kind whose two mappings disagree shows up here.
  for (Kind kind : {Kind::Menu, Kind::Submenu, Kind::MenuItem, Kind::Check, Kind::Icon, Kind::Predefined})
    EXPECT_EQ(shell::plugins::menu::kindFromName(shell::plugins::menu::kindName(kind)), kind);
  // Names match exactly: other letter case, a trailing space and the empty string give nothing.
  // "Separator" is refused too, because it names a predefined item and not a kind.
  for (const char* name : {"", "menu", "MENU", "Separator", "Menu "})
    EXPECT_EQ(shell::plugins::menu::kindFromName(name), std::nullopt) << name;
}

// menu: [item, sub: [inner: [leaf]]]
class MenuTree : public testing::Test {
 protected:
  // Built from the bottom up, one link at a time. The nodes exist already, since member
  // initialisers run before this body. The checks are EXPECT and not ASSERT because a fatal
  // assertion returns from its function with a value, which a constructor cannot do.
  MenuTree() {
    EXPECT_EQ(inner->append({leaf}), std::nullopt);
    EXPECT_EQ(sub->append({inner}), std::nullopt);
    EXPECT_EQ(menu->append({item, sub}), std::nullopt);
  }

  // Each node's id equals the name of its member. The fixture holds every node itself, so an item
  // taken out of the tree stays alive and can still be compared.
  NodePtr menu = make(Kind::Menu, "menu");
  NodePtr item = make(Kind::MenuItem, "item");
  NodePtr sub = make(Kind::Submenu, "sub");
  NodePtr inner = make(Kind::Submenu, "inner");
  NodePtr leaf = make(Kind::Check, "leaf");
};

// insert() must check the target, the position and all the items before it changes anything. Each
// case therefore compares the target's items before and after, not just the error.
TEST_F(MenuTree, RefusesWhatCannotGoThereAndChangesNothing) {
  // A predefined item gets its meaning in a second step, after construction. The error in the
  // table below then names it "a Separator", not "a Predefined".
  NodePtr separator = make(Kind::Predefined);
  separator->setPredefined(Predefined::Separator);
  // `position` and `items` go to insert() as they stand. `error` is a plain string, which compares
  // equal to an optional string only when that optional holds the same text, so a call that
  // succeeds fails the case.
  struct Case {
    const char* what;
    NodePtr target;
    std::size_t position;
    std::vector<NodePtr> items;
    std::string error;
  };
  // The menu holds two items, so position 2 is its end and still valid, while 3 is the first one
  // refused. The cases with a good item before the bad one would leave that good item behind if
  // items were checked and inserted one by one. Putting `sub` into `inner` would close a loop,
  // because `inner` is already below `sub`.
  const Case cases[] = {
      {"into an item", item, 0, {make(Kind::MenuItem)}, "a MenuItem has no items"},
      {"into a check", leaf, 0, {make(Kind::MenuItem)}, "a Check has no items"},
      {"into an icon item", make(Kind::Icon), 0, {make(Kind::MenuItem)}, "an Icon has no items"},
      {"into a separator", separator, 0, {make(Kind::MenuItem)}, "a Separator has no items"},
      {"past the end", menu, 3, {make(Kind::MenuItem)}, "position 3 is past the end of the menu"},
      {"far past the end", inner, SIZE_MAX, {make(Kind::MenuItem)}, "position " + std::to_string(SIZE_MAX) +
                                                                       " is past the end of the menu"},
      {"a menu", sub, 0, {make(Kind::Menu)}, "a Menu cannot be an item; use a Submenu"},
      {"a menu after a good item", menu, 2, {make(Kind::MenuItem), make(Kind::Menu)},
       "a Menu cannot be an item; use a Submenu"},
      {"a submenu into itself", sub, 1, {sub}, "a submenu cannot be put inside itself"},
      {"a submenu into its child", inner, 0, {sub}, "a submenu cannot be put inside itself"},
      {"a submenu into itself after a good item", inner, 1, {make(Kind::MenuItem), inner},
       "a submenu cannot be put inside itself"},
  };
  // The cases share one tree and run in turn, so a case that changed something would also disturb
  // those after it. The trace names the case that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken just before the call, so that each target is compared with its own state, whatever
    // kind it is.
    const auto before = itemsOf(*c.target);
    EXPECT_EQ(c.target->insert(c.position, c.items), c.error);
    EXPECT_EQ(itemsOf(*c.target), before);
  }
  // The tree itself is as it was.
  EXPECT_EQ(itemsOf(*menu), (std::vector<const Node*>{item.get(), sub.get()}));
  // The levels are checked one by one because itemsOf() looks only at direct items: a change
  // inside `inner` would not show in the list of `menu`.
  EXPECT_EQ(itemsOf(*sub), std::vector<const Node*>{inner.get()});
  EXPECT_EQ(itemsOf(*inner), std::vector<const Node*>{leaf.get()});
}

// From [item, sub], prepending gives [a, item, sub], inserting b and c at 2 gives [a, item, b, c,
// sub], and the append puts a second `a` at the end. Several items in one call keep their order,
// and inserting nothing at the very end is accepted.
TEST_F(MenuTree, PutsItemsWhereAsked) {
  NodePtr a = make(Kind::MenuItem, "a"), b = make(Kind::MenuItem, "b"), c = make(Kind::MenuItem, "c");
  EXPECT_EQ(menu->prepend({a}), std::nullopt);
  EXPECT_EQ(menu->insert(2, {b, c}), std::nullopt);
  EXPECT_EQ(menu->append({a}), std::nullopt);  // the same item twice is fine
  EXPECT_EQ(menu->insert(menu->items().size(), {}), std::nullopt);
  EXPECT_EQ(itemsOf(*menu), (std::vector<const Node*>{a.get(), item.get(), b.get(), c.get(), sub.get(), a.get()}));

  // One item in several menus, and one submenu under two parents.
  EXPECT_EQ(inner->append({a}), std::nullopt);
  // `inner` is still below `sub` while it also goes into `other`. A node can therefore have
  // several parents, and code that walks menus cannot rely on there being one.
  NodePtr other = make(Kind::Menu);
  EXPECT_EQ(other->append({inner, a}), std::nullopt);
  EXPECT_EQ(itemsOf(*inner), (std::vector<const Node*>{leaf.get(), a.get()}));
  EXPECT_EQ(itemsOf(*other), (std::vector<const Node*>{inner.get(), a.get()}));
}

// remove() takes a node and looks for that very node among the direct items. When the same node is
// there twice, one call takes out the earlier place and leaves the later one.
TEST_F(MenuTree, RemovesTheFirstOccurrenceOnly) {
  EXPECT_EQ(menu->append({item}), std::nullopt);  // [item, sub, item]
  EXPECT_TRUE(menu->remove(*item));
  EXPECT_EQ(itemsOf(*menu), (std::vector<const Node*>{sub.get(), item.get()}));
  EXPECT_FALSE(menu->remove(*leaf));  // below, not in it
  EXPECT_FALSE(menu->remove(*menu));
  // The second call takes the remaining place, and the third finds nothing and says so by
  // returning false. A caller that wants every place gone has to repeat the call until then.
  EXPECT_TRUE(menu->remove(*item));
  EXPECT_FALSE(menu->remove(*item));
  EXPECT_EQ(itemsOf(*menu), std::vector<const Node*>{sub.get()});
}

// With two items, 2 is the first position past the end. SIZE_MAX is tried as well, since a bound
// written as position + 1 would wrap to 0 and let it through.
TEST_F(MenuTree, RemoveAtGivesTheItemOrNullPastTheEnd) {
  EXPECT_EQ(menu->removeAt(2), nullptr);
  EXPECT_EQ(menu->removeAt(SIZE_MAX), nullptr);
  EXPECT_EQ(itemsOf(*menu).size(), 2u);
  // Position 0 works twice in a row because the items behind a removed one move up.
  EXPECT_EQ(menu->removeAt(0), item);
  EXPECT_EQ(menu->removeAt(0), sub);
  EXPECT_EQ(menu->removeAt(0), nullptr);
  EXPECT_TRUE(menu->items().empty());
  // What was below the submenu went with it, not away.
  EXPECT_EQ(itemsOf(*sub), std::vector<const Node*>{inner.get()});
}

// Ids need not be unique within a menu, so find() answers with the earliest match. It compares
// letter case, and it gives null for a node that has no items, even when the node's own id is the
// one asked for.
TEST_F(MenuTree, FindsItsOwnItemsById) {
  NodePtr twin = make(Kind::MenuItem, "item");
  EXPECT_EQ(menu->append({twin}), std::nullopt);
  EXPECT_EQ(menu->find("item"), item);  // the first of that id
  EXPECT_EQ(menu->find("sub"), sub);
  EXPECT_EQ(menu->find("Item"), nullptr);
  // No item in this tree has an empty id, so there is nothing for this to find.
  EXPECT_EQ(menu->find(""), nullptr);
  EXPECT_EQ(item->find("item"), nullptr);
}

// contains() counts the node itself as inside, and this is what lets one check refuse both a
// submenu put into itself and one put into its own descendant. It looks downwards only: a parent
// and a sibling are not contained.
TEST_F(MenuTree, ContainsItselfAndEverythingBelow) {
  NodePtr stranger = make(Kind::MenuItem, "leaf");  // same id, another item
  const std::tuple<const char*, NodePtr, NodePtr, bool> cases[] = {
      {"itself", menu, menu, true},       {"a direct item", menu, sub, true},
      {"two levels down", menu, leaf, true}, {"a leaf itself", leaf, leaf, true},
      {"its parent", inner, sub, false},   {"the top from below", leaf, menu, false},
      {"a sibling", item, sub, false},     {"an item not in it", menu, stranger, false},
  };
  // The answer depends on the node and not on its id: `stranger` shares the id "leaf" with an item
  // of the tree and is still not contained.
  for (const auto& [what, from, node, expected] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(from->contains(*node), expected);
  }
}

// The limit is on direct items after the change, and it holds for a call as a whole: a list that
// would pass it adds none of its items, not as many as fit.
TEST(MenuModel, HoldsAtMostMaxItems) {
  NodePtr menu = make(Kind::Menu);
  // One item more than a menu may hold. The vector starts with null pointers, so each place is
  // filled in the loop that follows.
  std::vector<NodePtr> tooMany(Node::kMaxItems + 1);
  for (auto& each : tooMany) each = make(Kind::MenuItem);
  const std::string error = "a menu holds at most " + std::to_string(Node::kMaxItems) + " items";

  EXPECT_EQ(menu->append(tooMany), error);
  EXPECT_TRUE(menu->items().empty());
  // All but the last, which is exactly the limit. The item left over is what the later calls try
  // to add to the full menu.
  const std::vector<NodePtr> full(tooMany.begin(), tooMany.end() - 1);
  EXPECT_EQ(menu->append(full), std::nullopt);
  EXPECT_EQ(menu->append({tooMany.back()}), error);
  EXPECT_EQ(menu->prepend({tooMany.back()}), error);
  // Adding nothing to a full menu is not an error, since the count stays at the limit.
  EXPECT_EQ(menu->append({}), std::nullopt);
  EXPECT_EQ(menu->items().size(), Node::kMaxItems);
  // Taking one item out has to free its place again. The ASSERT stops the test here if nothing
  // came out, as the append after it would then say nothing about the limit.
  ASSERT_NE(menu->removeAt(0), nullptr);
  EXPECT_EQ(menu->append({tooMany.back()}), std::nullopt);
  EXPECT_EQ(menu->items().size(), Node::kMaxItems);
}

// Ownership is shared, so a menu that goes away may drop its own references and no more. `shared`
// is in menu `a` twice and in menu `b` once, and has to come through the release of `a` with both
// its items.
TEST(MenuModel, ReleasingAMenuKeepsWhatOthersStillHold) {
  NodePtr shared = make(Kind::Submenu);
  NodePtr child = make(Kind::MenuItem);
  // A weak pointer sees whether the child is still alive without keeping it so. The test lets go
  // of its own strong pointers below, which leaves the menus as the only holders.
  std::weak_ptr<Node> watched = child;
  ASSERT_EQ(shared->append({child, child}), std::nullopt);
  child.reset();
  NodePtr a = make(Kind::Menu), b = make(Kind::Menu);
  ASSERT_EQ(a->append({shared, shared}), std::nullopt);
  ASSERT_EQ(b->append({shared}), std::nullopt);
  shared.reset();

  // Both places in `a` go at once. A release that emptied every submenu it met, without regard to
  // other holders, would leave the one in `b` with no items.
  a.reset();
  ASSERT_EQ(b->items().size(), 1u);
  EXPECT_EQ(b->items()[0]->items().size(), 2u);
  EXPECT_FALSE(watched.expired());
  // With `b` gone, nobody holds `shared`, and with it goes the last reference to the child.
  b.reset();
  EXPECT_TRUE(watched.expired());
}

// Far deeper than any stack allows by recursion: walking and releasing
// must not recurse.
// Under AddressSanitizer every allocation records its stack the slow way
// (tests/sanitizers/defaults.cpp), which makes this depth take over ten
// seconds of CPU: there a tenth of it checks the same code for memory
// errors, and the check tree proves the whole depth.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDeepNesting = 20000;
#else
constexpr int kDeepNesting = 200000;
#endif

// Three walks go through the whole chain: the containment checks, the loop check of the refused
// append, and the release at the end. A recursive version of one of them would use a stack frame
// per level and crash, not fail an expectation.
TEST(MenuModel, VeryDeepNestingIsWalkedAndReleased) {
  constexpr int kDepth = kDeepNesting;
  NodePtr top = make(Kind::Menu);
  NodePtr first = make(Kind::Submenu);
  ASSERT_EQ(top->append({first}), std::nullopt);
  NodePtr deepest = first;
  // Starts at 1 because `first` is already the first level, so the chain holds kDepth submenus in
  // all. `deepest` moves down with each step, which keeps every append at the bottom and clear of
  // a walk from the top.
  for (int i = 1; i < kDepth; ++i) {
    NodePtr next = make(Kind::Submenu);
    ASSERT_EQ(deepest->append({next}), std::nullopt);
    deepest = std::move(next);
  }
  // The test gives up its own reference to `first`, so that the chain hangs from `top` alone.
  // Otherwise the release of `top` would stop at the first submenu and prove nothing.
  std::weak_ptr<Node> watched = first;
  first.reset();
  EXPECT_TRUE(top->contains(*deepest));
  EXPECT_FALSE(deepest->contains(*top));
  // Putting the top submenu below the deepest one would close a loop.
  EXPECT_EQ(deepest->append({watched.lock()}), "a submenu cannot be put inside itself");
  // This one statement releases the chain from the top down. `watched` shows that the first
  // submenu really went, and `deepest` survives because the test still holds it, so reading its
  // items afterwards is valid.
  top.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(deepest->items().empty());
}

// `count` items, each `item`.
std::vector<NodePtr> repeated(const NodePtr& item, std::size_t count) { return std::vector<NodePtr>(count, item); }

// A submenu with the given items.
NodePtr submenuOf(const std::vector<NodePtr>& items, Kind kind = Kind::Submenu) {
  // The append is checked here, so a list over the item limit shows up as a failure and not as a
  // menu that is quietly empty. Kind::Menu is for the top of a tree, since a Menu cannot be put
  // into another one.
  NodePtr menu = make(kind);
  EXPECT_EQ(menu->append(items), std::nullopt);
  return menu;
}

// unfoldedSize() counts places, not nodes: a submenu counts as one plus its contents wherever it
// appears. A result over the limit is reported as limit + 1, whatever the true size. The third
// argument counts items as if they had been added to one menu, without adding them.
TEST(MenuModel, UnfoldedSizeCountsEachPlaceAnItemShowsIn) {
  using shell::plugins::menu::Addition;
  using shell::plugins::menu::kMaxUnfoldedItems;
  using shell::plugins::menu::unfoldedSize;
  NodePtr leaf = make(Kind::MenuItem);
  NodePtr empty = make(Kind::Menu);
  NodePtr flat = submenuOf({leaf, leaf, leaf}, Kind::Menu);
  NodePtr three = submenuOf({leaf, make(Kind::Check), leaf});
  NodePtr twice = submenuOf({three, three}, Kind::Menu);  // 2 * (1 + 3)

  // 41 distinct items, 40 wide and three deep: 40 + 40 * 40 + 40 * 40 * 40.
  std::vector<NodePtr> leaves;
  // 38 leaves, with the first two repeated, fill the 40 places of the lowest submenu. With the two
  // submenus and the menu itself that makes the 41 distinct nodes.
  for (int i = 0; i < 38; ++i) leaves.push_back(make(Kind::MenuItem));
  std::vector<NodePtr> forty = leaves;
  forty.insert(forty.end(), {leaves[0], leaves[1]});
  NodePtr wide = submenuOf(repeated(submenuOf(repeated(submenuOf(forty), 40)), 40), Kind::Menu);

  // Each level holds the next twice: 2^(n+1) - 2 items unfolded from n
  // distinct submenus, which only sharing makes countable.
  auto doubling = [&](int levels) {
    // The finished menu holds the top submenu itself as well, which adds one to the formula above.
    // With one level it shows the submenu and its two leaves, 3 in all, or 2^2 - 1; with 40 levels
    // it is 2^41 - 1.
    NodePtr level = leaf;
    for (int i = 0; i < levels; ++i) level = submenuOf({level, level});
    return submenuOf({level}, Kind::Menu);
  };
  // A walk that visited each place would take about 2^41 steps for the smaller one and not finish
  // in useful time. For the larger one the true size does not even fit into 64 bits, so the sum
  // must stop at the limit and not wrap.
  const NodePtr doubling40 = doubling(40), doubling64 = doubling(64);

  // An Addition points at its list and does not own it, so these lists are named variables that
  // live as long as the cases using them.
  const std::vector<NodePtr> twoLeaves{leaf, leaf}, oneLeaf{leaf}, submenuOfTwo{submenuOf({leaf, leaf})};
  struct Case {
    const char* what;
    NodePtr menu;
    std::size_t limit;
    Addition addition;
    std::size_t expected;
  };
  // `twice` shows 8 items, so limits 8 and 7 both give 8, once as the true size and once as limit
  // + 1. Two leaves added to `three` make each of its two places 1 + 5, or 12 in all; a submenu of
  // two adds three places, so 2 * (1 + 3 + 3) = 14. The largest limit used is SIZE_MAX - 1, which
  // leaves room for limit + 1. An addition to a menu that is not in the tree changes nothing.
  const Case cases[] = {
      {"an empty menu", empty, 10, {}, 0},
      {"one level", flat, 10, {}, 3},
      {"a submenu in two places", twice, 100, {}, 8},
      {"exactly the limit", twice, 8, {}, 8},
      {"one past the limit", twice, 7, {}, 8},
      {"far past the limit", twice, 0, {}, 1},
      {"40 wide, three deep", wide, 1000000, {}, 40 + 40 * 40 + 40 * 40 * 40},
      {"40 wide, three deep, against the cap", wide, kMaxUnfoldedItems, {}, kMaxUnfoldedItems + 1},
      {"doubling, 40 levels", doubling40, SIZE_MAX - 1, {}, (std::size_t{1} << 41) - 1},
      {"doubling, 64 levels: more than a size_t holds", doubling64, SIZE_MAX - 1, {}, SIZE_MAX},
      {"doubling, 64 levels, against the cap", doubling64, kMaxUnfoldedItems, {}, kMaxUnfoldedItems + 1},
      {"items added to a submenu in two places", twice, 100, {three.get(), &twoLeaves}, 12},
      {"a submenu added where it shows twice", twice, 100, {three.get(), &submenuOfTwo}, 14},
      {"items added to the menu itself", flat, 10, {flat.get(), &oneLeaf}, 4},
      {"items added elsewhere", flat, 10, {three.get(), &twoLeaves}, 3},
      {"an addition that passes the limit", twice, 11, {three.get(), &twoLeaves}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unfoldedSize(*c.menu, c.limit, c.addition), c.expected);
  }
  // Counting changed nothing.
  EXPECT_EQ(three->items().size(), 3u);
  // Both menus were the target of an addition above, so these are the ones that would have grown
  // if it had been carried out.
  EXPECT_EQ(flat->items().size(), 3u);
}

// When several items carry the same accelerator, the first in menu order that can be chosen gets
// it. A disabled item cannot be chosen, and nothing below a disabled submenu can be either.
TEST(MenuModel, AnAcceleratorChoosesTheFirstItemThatCanBeChosen) {
  // All items use Ctrl, so the key alone tells their accelerators apart, and the map further down
  // can be keyed by it.
  auto keyed = [](const char* id, guint key, bool enabled = true) {
    NodePtr item = make(Kind::MenuItem, id);
    item->accelerator = Accelerator{key, kCtrl};
    item->enabled = enabled;
    return item;
  };
  // Two keys are contested: Ctrl+S by `save` and `saveToo`, and Ctrl+C by `copyInEdit` and `copy`.
  // Ctrl+X and Ctrl+D belong to items that cannot be chosen, so those keys must be missing from
  // the result.
  NodePtr open = keyed("open", GDK_KEY_o), save = keyed("save", GDK_KEY_s), saveToo = keyed("save-too", GDK_KEY_s);
  NodePtr cut = keyed("cut", GDK_KEY_x), copyInEdit = keyed("copy-in-edit", GDK_KEY_c);
  NodePtr copy = keyed("copy", GDK_KEY_c), off = keyed("off", GDK_KEY_d, false);
  NodePtr check = make(Kind::Check, "check");
  check->accelerator = Accelerator{GDK_KEY_k, kCtrl};
  // 40 levels below the bar: deeper than submenus are shown, but its key works.
  NodePtr deep = keyed("deep", GDK_KEY_F1);
  NodePtr chain = submenuOf({deep});
  for (int i = 0; i < 39; ++i) chain = submenuOf({chain});
  // This submenu goes into two menus, so the walk comes to it twice. It stands after `save` in the
  // file menu, which is why `save` keeps Ctrl+S.
  NodePtr shared = submenuOf({check, saveToo});
  NodePtr file = submenuOf({open, save, shared});
  NodePtr edit = submenuOf({cut, copyInEdit});
  // Although the edit menu comes before the view menu, disabling it passes Ctrl+C on to `copy` in
  // the view menu and leaves Ctrl+X with no target.
  edit->enabled = false;
  NodePtr view = submenuOf({copy, off, shared, chain});
  NodePtr bar = submenuOf({file, edit, view}, Kind::Menu);

  const auto targets = shell::plugins::menu::acceleratorTargets(*bar);
  // Key names and item ids in an ordered map give a readable difference on failure, and the order
  // in which the targets come back does not matter.
  std::map<std::string, std::string> chosen;
  for (const auto& [accelerator, item] : targets.chosen) chosen[gdk_keyval_name(accelerator.key)] = item->id();
  EXPECT_EQ(chosen, (std::map<std::string, std::string>{{"o", "open"}, {"s", "save"}, {"c", "copy"},
                                                        {"k", "check"}, {"F1", "deep"}}));
  // What the walk met: a change to anything else cannot change the keys.
  for (const NodePtr& met : {bar, file, edit, view, shared, off, deep, check})
    EXPECT_TRUE(targets.met.contains(met.get())) << met->id();
  // `edit` and `off` are met although both are disabled, because enabling either would change the
  // keys. The two items inside `edit` are not looked at, so a change to them can be ignored until
  // `edit` itself changes.
  for (const NodePtr& unseen : {cut, copyInEdit}) EXPECT_FALSE(targets.met.contains(unseen.get())) << unseen->id();
}

// ---------------------------------------------------------------------------
// Accelerators

TEST(Accelerator, ReadsModifiersAndKeys) {
  // 50 times the 5 bytes of "Ctrl+" is 250, and " Alt+S" adds 6. The same text also shows that a
  // repeated modifier counts once and that a space before a part is skipped.
  const std::string longest = [] {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "Ctrl+";
    return text + " Alt+S";  // exactly 256 bytes
  }();
  ASSERT_EQ(longest.size(), 256u);
  // The part after the last "+" is the key and all before it are modifiers, in any letter case.
  // Letters give the lower-case key value, and Shift is recorded only when written. Cmd, Meta and
  // Super mean Super, while CmdOrCtrl means Ctrl. A plus key has to be written as "Plus", since
  // "+" separates the parts.
  const std::pair<std::string, Accelerator> cases[] = {
      {"Ctrl+S", {GDK_KEY_s, kCtrl}},
      {"ctrl+s", {GDK_KEY_s, kCtrl}},
      {"CONTROL+Shift+S", {GDK_KEY_s, kCtrl | kShift}},
      {"CmdOrCtrl+Q", {GDK_KEY_q, kCtrl}},
      {"commandOrControl+q", {GDK_KEY_q, kCtrl}},
      {"Alt+F4", {GDK_KEY_F4, kAlt}},
      {"Option+x", {GDK_KEY_x, kAlt}},
      {"Super+A", {GDK_KEY_a, kSuper}},
      {"Meta+Enter", {GDK_KEY_Return, kSuper}},
      {"Cmd+Space", {GDK_KEY_space, kSuper}},
      {"COMMAND+tab", {GDK_KEY_Tab, kSuper}},
      {"Ctrl+Shift+Alt+Super+Z", {GDK_KEY_z, kCtrl | kShift | kAlt | kSuper}},
      {"A", {GDK_KEY_a, kNone}},
      {"F", {GDK_KEY_f, kNone}},  // a letter, not a function key
      {"Ctrl+7", {GDK_KEY_7, kCtrl}},
      {"Ctrl+0", {GDK_KEY_0, kCtrl}},
      {"Ctrl+,", {GDK_KEY_comma, kCtrl}},
      {"Ctrl+-", {GDK_KEY_minus, kCtrl}},
      {"Ctrl+=", {GDK_KEY_equal, kCtrl}},
      {"Shift+/", {GDK_KEY_slash, kShift}},
      {"Ctrl+[", {GDK_KEY_bracketleft, kCtrl}},
      {"Ctrl+`", {GDK_KEY_grave, kCtrl}},
      {"Ctrl+Plus", {GDK_KEY_plus, kCtrl}},
      {"Ctrl+minus", {GDK_KEY_minus, kCtrl}},
      {"F1", {GDK_KEY_F1, kNone}},
      {"f12", {GDK_KEY_F12, kNone}},
      {"Shift+F24", {GDK_KEY_F24, kShift}},
      {"Return", {GDK_KEY_Return, kNone}},
      {"Escape", {GDK_KEY_Escape, kNone}},
      {"Esc", {GDK_KEY_Escape, kNone}},
      {"Backspace", {GDK_KEY_BackSpace, kNone}},
      {"Delete", {GDK_KEY_Delete, kNone}},
      {"Del", {GDK_KEY_Delete, kNone}},
      {"Insert", {GDK_KEY_Insert, kNone}},
      {"Home", {GDK_KEY_Home, kNone}},
      {"End", {GDK_KEY_End, kNone}},
      {"PageUp", {GDK_KEY_Page_Up, kNone}},
      {"pagedown", {GDK_KEY_Page_Down, kNone}},
      {"Alt+Up", {GDK_KEY_Up, kAlt}},
      {"Down", {GDK_KEY_Down, kNone}},
      {"ArrowLeft", {GDK_KEY_Left, kNone}},
      {"ArrowRight", {GDK_KEY_Right, kNone}},
      {"PrintScreen", {GDK_KEY_Print, kNone}},
      {" Ctrl + Shift + S ", {GDK_KEY_s, kCtrl | kShift}},
      {longest, {GDK_KEY_s, kCtrl | kAlt}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    // Gives either an accelerator or an error text. The ASSERT that follows is needed because
    // reading the value of a failed result is not allowed.
    auto accelerator = shell::plugins::menu::parseAccelerator(text);
    ASSERT_TRUE(accelerator) << accelerator.error();
    EXPECT_EQ(accelerator->key, expected.key) << gdk_keyval_name(accelerator->key);
    EXPECT_EQ(accelerator->modifiers, expected.modifiers);
  }
}

// Each error quotes the whole text and then gives one reason. Modifiers are checked before the
// key: "Ctrl++" is reported for its empty modifier and not for its missing key, and "S+Ctrl" for
// the modifier `S`.
TEST(Accelerator, RefusesWhatIsNotOneWithAClearError) {
  // 250 spaces and the 6 bytes of "Ctrl+S" make exactly 256, which is still allowed. The space
  // added further down makes 257, so the length is measured on the text as given, before spaces
  // are dropped.
  const std::string tooLong = std::string(250, ' ') + "Ctrl+S";  // 256 bytes of text is the limit
  // Only spaces are trimmed, so a tab counts as a key that is not known. Function keys run from F1
  // to F24, without leading zeros. A modifier name in the last place, as in "Ctrl+Shift", is read
  // as a key and refused as one.
  const std::pair<std::string, std::string> cases[] = {
      {"", "no key"},
      {"   ", "no key"},
      {"Ctrl+", "no key"},
      {"Ctrl+Shift+ ", "no key"},
      {"+", "an empty modifier"},
      {"Ctrl++", "an empty modifier"},
      {"+S", "an empty modifier"},
      {"Ctrl++S", "an empty modifier"},
      {"Ctrl+Nope", "unknown key `Nope`"},
      {"Ctrl+Shift", "unknown key `Shift`"},
      {"Ctrl+Page Up", "unknown key `Page Up`"},
      {"Ctrl+\xc3\xa9", "unknown key `\xc3\xa9`"},
      {"Ctrl+\t", "unknown key `\t`"},
      {"F0", "unknown key `F0`"},
      {"F25", "unknown key `F25`"},
      {"F01", "unknown key `F01`"},
      {"F100", "unknown key `F100`"},
      {"Hyper+S", "unknown modifier `Hyper`"},
      {"S+Ctrl", "unknown modifier `S`"},
      {"Ctrl+Shift+Nope+S", "unknown modifier `Nope`"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    auto accelerator = shell::plugins::menu::parseAccelerator(text);
    ASSERT_FALSE(accelerator);
    // The text is quoted exactly as given, spaces included, and the part named in the reason is
    // quoted after trimming: "Ctrl+Page Up" names `Page Up`.
    EXPECT_EQ(accelerator.error(), "invalid accelerator `" + text + "`: " + reason);
  }
  // Over the limit, the text is not quoted back.
  auto over = shell::plugins::menu::parseAccelerator(tooLong + " ");
  // The error of a result may be read only when there is one, so the test stops here if the text
  // was accepted.
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "invalid accelerator: longer than 256 bytes");
}

// ---------------------------------------------------------------------------
// Predefined items

TEST(PredefinedItems, EveryNameRoundTripsAndItsDefaultAcceleratorParses) {
  using namespace shell::plugins::menu;
  std::string names;
  // Relies on About being the last enumerator and on the values running from 0 without gaps. An
  // enumerator added after About would not be covered until this bound is moved.
  for (int i = 0; i <= static_cast<int>(Predefined::About); ++i) {
    const auto item = static_cast<Predefined>(i);
    const PredefinedInfo& info = predefinedInfo(item);
    SCOPED_TRACE(std::string(info.name));
    // The entry must name the item it was looked up for. If the table behind predefinedInfo() is
    // in another order than the enum, this is where it shows.
    EXPECT_EQ(info.item, item);
    EXPECT_EQ(predefinedFromName(info.name), item);
    // The separator is the one predefined item with no text of its own. The comparison works both
    // ways, so a text missing from another item fails as well.
    EXPECT_EQ(info.text.empty(), item == Predefined::Separator);
    // Items without a default accelerator leave this empty, and parsing an empty text would be an
    // error ("no key"), so those are skipped.
    if (!info.accelerator.empty()) {
      auto accelerator = parseAccelerator(info.accelerator);
      EXPECT_TRUE(accelerator) << accelerator.error();
    }
    // Joins the names in enum order, which is also the order in which predefinedNames() must list
    // them. The error for an unknown predefined item shows the same list to pages.
    names += (names.empty() ? "" : ", ") + std::string(info.name);
  }
  EXPECT_EQ(predefinedNames(), names);
  // Exact names only. "MenuItem" is a kind and "Print" is not among the predefined items, so
  // neither is accepted.
  for (const char* name : {"", "copy", "COPY", "Copy ", "Print", "SelectAll\n", "MenuItem"})
    EXPECT_EQ(predefinedFromName(name), std::nullopt) << name;
}

// ---------------------------------------------------------------------------
// The commands, as the bridge routes them, for the web views main and
// second. No window exists and no events hub is present.

const unit_test::CatalogueGrants kAcl({"menu", "resources"}, {"main", "second"});

// The upper bound is 2^53, up to which a double, and so a JavaScript number, holds every whole
// number exactly.
const std::string kWholeNumber = "expected a whole number from 0 to 9007199254740992";

// The form in which the commands report an item. Answers are compared as whole objects, so a
// further or missing field in an answer fails the test.
Json described(ResourceTable::Id rid, const std::string& id, const std::string& kind) {
  return Json{{"rid", rid}, {"id", id}, {"kind", kind}};
}

// An answer is a success flag and a value. For a refused call the value is the error text itself,
// and for a command with nothing to report it is null.
Answer failed(const std::string& error) { return {false, error}; }
const Answer kDone{true, nullptr};

// Drives the menu commands through the router with a real resource table and no window. Tests act
// through call() and made(), and look at the outcome either through further commands or straight
// in the table through model().
class MenuCommands : public testing::Test {
 protected:
  MenuCommands() {
    // The name the About item shows. Some tests change it later, which works because the host gets
    // the address of the context and not a copy.
    context.configuration.productName = "Pellora Bastor";
    // Starts from a host without windows and adds what the menu commands read: the configuration
    // and the table that maps ids to items. Both are set before the groups are built from the
    // host.
    shell::plugins::PluginHost host = unit_test::windowlessHost();
    host.context = &context;
    host.resources = &table;
    shell::plugins::addGroup(plugins, shell::plugins::menuGroup(host), host);
    // Brings in the `close` command, with which the tests release an id the way a page would.
    shell::plugins::addGroup(plugins, shell::plugins::resourcesGroup(host), host);
  }

  // `command` is a menu command, or a full key such as "plugin:resources|close".
  Answer call(const std::string& command, Json args, const std::string& view = "main") {
    // A colon marks a full key, so short names get the menu plugin's prefix and other plugins'
    // commands pass through as they are. "append", for instance, becomes "plugin:menu|append".
    const std::string key = command.find(':') == std::string::npos ? "plugin:menu|" + command : command;
    return unit_test::routedOnce(kAcl, plugins, key, std::move(args), view);
  }

  // The rid of a new item.
  ResourceTable::Id made(Json description, const std::string& view = "main") {
    // Returns 0 when the call failed. It cannot use ASSERT, which needs a function that returns
    // nothing, so a caller goes on with an id that finds nothing and its later checks fail as
    // well.
    const Answer answer = call("new", std::move(description), view);
    EXPECT_TRUE(answer.ok && answer.value.contains("rid")) << answer.value;
    return answer.ok ? answer.value.value("rid", ResourceTable::Id{0}) : 0;
  }

  // Goes past the commands to the node itself, so a test can check state such as the accelerator
  // or the icon, and compare nodes by identity. The lookup is made for one web view, like those of
  // the commands.
  NodePtr model(ResourceTable::Id rid, const std::string& view = "main") { return table.get<Node>(view, rid); }

  // One opaque red pixel, four bytes, which is enough for an icon. It goes straight into the table
  // and takes an id there like any other resource.
  ResourceTable::Id image(const std::string& view = "main") {
    return table.add(view, std::make_shared<Image>(1, 1, std::vector<std::uint8_t>{255, 0, 0, 255})).value();
  }

  // Members are destroyed in reverse order, so the command table goes first, while the context and
  // the resource table that the host points to still exist.
  shell::ApplicationContext context;
  ResourceTable table;
  shell::bridge::PluginTable plugins;
};

// Checks the numbering as well as the content. Ids are given to a parent before its items and
// depth first: the image has 1, the menu 2, the submenu 3, its items 4 to 7, and the Quit item 8.
TEST_F(MenuCommands, NewMakesEveryKindAndRegistersEveryItemItMade) {
  const auto icon = image();
  // Lists are written with Json::array where braces could be read in another way: a brace list
  // whose elements are all pairs starting with a string becomes an object.
  const Json menu = {
      {"kind", "Menu"},
      {"items",
       Json::array({{{"kind", "Submenu"},
                     {"text", "_File"},
                     {"items", Json::array({{{"kind", "MenuItem"}, {"id", "open"}, {"text", "_Open"}},
                                            {{"kind", "Predefined"}, {"item", "Separator"}},
                                            {{"kind", "Check"}, {"text", "Wrap"}, {"checked", true}},
                                            {{"kind", "Icon"}, {"text", "Print"}, {"icon", icon}}})}},
                    {{"kind", "Predefined"}, {"item", "Quit"}, {"id", "quit"}}})}};
  // Only items without an id of their own use up an automatic one. The menu is auto-1 and the
  // submenu auto-2; "open" uses none, so the separator after it is auto-3, the check auto-4 and
  // the icon item auto-5.
  EXPECT_EQ(call("new", menu), (Answer{true, described(2, "auto-1", "Menu")}));
  EXPECT_EQ(table.size(), 8u);  // the image and seven items
  EXPECT_EQ(call("items", {{"rid", 2}}),
            (Answer{true, Json::array({described(3, "auto-2", "Submenu"), described(8, "quit", "Predefined")})}));
  EXPECT_EQ(call("items", {{"rid", 3}}),
            (Answer{true, Json::array({described(4, "open", "MenuItem"), described(5, "auto-3", "Predefined"),
                                       described(6, "auto-4", "Check"), described(7, "auto-5", "Icon")})}));
  EXPECT_EQ(table.size(), 8u);  // listing hands out no new ids

  EXPECT_EQ(model(4)->text, "_Open");
  EXPECT_EQ(model(5)->predefined(), Predefined::Separator);
  EXPECT_TRUE(model(6)->checked);
  // The same image object, not an equal one: the item refers to the resource the page named.
  EXPECT_EQ(model(7)->icon, table.get<Image>("main", icon));
  EXPECT_EQ(model(8)->predefined(), Predefined::Quit);
  for (ResourceTable::Id rid = 2; rid <= 8; ++rid) EXPECT_EQ(model(rid)->owner(), "main") << rid;

  // Alone, each kind is an item of its own; a single item stands for a
  // list of one.
  for (const char* kind : {"Menu", "Submenu", "MenuItem", "Check", "Icon"}) {
    // The kind's name serves as the id too, so the expected description needs nothing but the new
    // resource id.
    const Answer answer = call("new", {{"kind", kind}, {"id", kind}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, described(answer.value["rid"].get<ResourceTable::Id>(), kind, kind));
  }
  const auto single = made({{"kind", "Submenu"}, {"items", {{"kind", "MenuItem"}, {"id", "only"}}}});
  ASSERT_EQ(model(single)->items().size(), 1u);
  EXPECT_EQ(model(single)->items()[0]->id(), "only");
  // Existing items go in by rid, next to new ones.
  const auto mixed = made({{"kind", "Menu"}, {"items", Json::array({4, {{"kind", "MenuItem"}}, 4})}});
  // The first and the last place hold the same node, named by its id twice, with a new item
  // between them. Such an item is not copied and keeps the resource id it had.
  EXPECT_EQ(call("items", {{"rid", mixed}}).value[0], described(4, "open", "MenuItem"));
  EXPECT_EQ(model(mixed)->items().size(), 3u);
  EXPECT_EQ(model(mixed)->items()[2], model(4));
}

// The items a page makes count against its web view's resource budget: a
// call that would pass it makes nothing.
TEST_F(MenuCommands, ItemsStayWithinTheWebviewsResourceBudget) {
  // An empty resource, so that filling the table costs little.
  struct Filler : shell::plugins::Resource {};
  // Stops two short of the limit. The menu with two items needs three places and must be refused,
  // while a single menu still fits.
  for (std::size_t i = 0; i + 2 < ResourceTable::kMaxResourcesPerWebview; ++i)
    ASSERT_TRUE(table.add("main", std::make_shared<Filler>()));
  const std::string full = "too many resources: a web view holds at most 16384 at a time (it holds 16382)";
  const Json threeItems = {{"kind", "Menu"},
                           {"items", {{{"kind", "MenuItem"}, {"text", "a"}}, {{"kind", "MenuItem"}, {"text", "b"}}}}};
  // The whole call is counted in advance: the message gives the 16382 from before it, and the
  // count afterwards shows that the two items that would have fitted were not made either.
  EXPECT_EQ(call("new", threeItems), (Answer{false, full}));
  EXPECT_EQ(table.count("main"), ResourceTable::kMaxResourcesPerWebview - 2);
  const auto menu = made({{"kind", "Menu"}});
  ASSERT_NE(menu, 0u);
  // The new menu took one of the two places, so two more items are one too many. The menu must
  // stay empty along with the refusal.
  EXPECT_EQ(call("append", Json{{"rid", menu}, {"items", threeItems["items"]}}),
            (Answer{false, "too many resources: a web view holds at most 16384 at a time (it holds 16383)"}));
  EXPECT_EQ(model(menu)->items().size(), 0u);
  EXPECT_TRUE(call("new", {{"kind", "Menu"}}, "second").ok) << "another web view has its own budget";
}

// One call makes a bounded number of items, however its request nests them.
TEST_F(MenuCommands, OneCallMakesAtMost2048Items) {
  // Builds a menu with the given number of submenus of 99 items each. A submenu and its items make
  // 100, which stays within the limit for a single menu, so the limit per call is the one that
  // answers.
  const auto menuOf = [](std::size_t submenus) {
    Json items = Json::array();
    for (std::size_t s = 0; s < submenus; ++s) {
      Json submenu = {{"kind", "Submenu"}, {"text", "s"}, {"items", Json::array()}};
      for (int i = 0; i < 99; ++i) submenu["items"].push_back({{"kind", "MenuItem"}, {"text", "i"}});
      items.push_back(submenu);
    }
    return Json{{"kind", "Menu"}, {"items", items}};
  };
  // 1 + 20 * 100 = 2001 items; one more submenu makes 2101.
  EXPECT_TRUE(call("new", menuOf(20)).ok);
  // Taken after the first call, which left its 2001 items in the table. The refused call must add
  // none to them.
  const std::size_t before = table.count("main");
  const Answer refused = call("new", menuOf(21));
  EXPECT_FALSE(refused.ok);
  // Searches for the message and does not compare the whole error, so text around it that says
  // where in the request the limit was passed does not matter.
  EXPECT_NE(refused.value.get<std::string>().find("too many items: one call makes at most 2048"), std::string::npos)
      << refused.value;
  EXPECT_EQ(table.count("main"), before);
}

TEST_F(MenuCommands, NestsItemsUpToSixteenLevels) {
  // A Menu with `levels` items written inside one another below it.
  auto nested = [](int levels) {
    // The innermost item is the first level, and each round wraps one more submenu around it.
    // nested(16) is therefore one MenuItem inside 15 submenus, below the Menu.
    Json item = {{"kind", "MenuItem"}};
    for (int i = 1; i < levels; ++i) item = {{"kind", "Submenu"}, {"items", Json::array({item})}};
    return Json{{"kind", "Menu"}, {"items", Json::array({item})}};
  };
  EXPECT_TRUE(call("new", nested(16)).ok);
  // 16 levels and the Menu above them, which does not count as a level itself.
  EXPECT_EQ(table.size(), 17u);
  // Stated once, not once for each level above where it was passed.
  EXPECT_EQ(call("new", nested(17)), failed("invalid argument `items[0]`: items nest deeper than 16 levels"));
  EXPECT_EQ(table.size(), 17u);
}

// Each value is read, changed and read again through the commands, so a setter that reports
// success without storing anything is noticed. A submenu has a text and an enabled state but no
// checked state, so the second half leaves that out.
TEST_F(MenuCommands, ItemsShowAndChangeWhatTheyHave) {
  const auto check = made({{"kind", "Check"}, {"text", "Wrap"}, {"enabled", false}, {"accelerator", "Alt+W"}});
  const auto sub = made({{"kind", "Submenu"}, {"text", "_Edit"}});
  EXPECT_EQ(call("text", {{"rid", check}}), (Answer{true, "Wrap"}));
  EXPECT_EQ(call("is_enabled", {{"rid", check}}), (Answer{true, false}));
  // The description did not say `checked`, so this is the default.
  EXPECT_EQ(call("is_checked", {{"rid", check}}), (Answer{true, false}));
  EXPECT_EQ(model(check)->accelerator, (Accelerator{GDK_KEY_w, kAlt}));

  // An empty text is a valid text and is kept as such, not treated as missing.
  EXPECT_EQ(call("set_text", {{"rid", check}, {"text", ""}}), kDone);
  EXPECT_EQ(call("set_enabled", {{"rid", check}, {"enabled", true}}), kDone);
  EXPECT_EQ(call("set_checked", {{"rid", check}, {"checked", true}}), kDone);
  EXPECT_EQ(call("text", {{"rid", check}}), (Answer{true, ""}));
  EXPECT_EQ(call("is_enabled", {{"rid", check}}), (Answer{true, true}));
  EXPECT_EQ(call("is_checked", {{"rid", check}}), (Answer{true, true}));

  EXPECT_EQ(call("text", {{"rid", sub}}), (Answer{true, "_Edit"}));
  EXPECT_EQ(call("set_enabled", {{"rid", sub}, {"enabled", false}}), kDone);
  EXPECT_EQ(call("is_enabled", {{"rid", sub}}), (Answer{true, false}));
  EXPECT_EQ(call("set_text", {{"rid", sub}, {"text", "_Change"}}), kDone);
  EXPECT_EQ(call("text", {{"rid", sub}}), (Answer{true, "_Change"}));
}

// A text replaces the accelerator, null removes it, and a text that does not parse leaves it
// alone. Parsing must therefore come before the item is touched.
TEST_F(MenuCommands, SetAcceleratorParsesAndNullTakesItAway) {
  const auto item = made({{"kind", "MenuItem"}});
  EXPECT_EQ(model(item)->accelerator, std::nullopt);
  EXPECT_EQ(call("set_accelerator", {{"rid", item}, {"accelerator", "CmdOrCtrl+Shift+S"}}), kDone);
  EXPECT_EQ(model(item)->accelerator, (Accelerator{GDK_KEY_s, kCtrl | kShift}));
  // A refused one leaves the old one.
  EXPECT_EQ(call("set_accelerator", {{"rid", item}, {"accelerator", "Ctrl+Nope"}}),
            failed("invalid accelerator `Ctrl+Nope`: unknown key `Nope`"));
  EXPECT_EQ(model(item)->accelerator, (Accelerator{GDK_KEY_s, kCtrl | kShift}));
  EXPECT_EQ(call("set_accelerator", {{"rid", item}, {"accelerator", nullptr}}), kDone);
  EXPECT_EQ(model(item)->accelerator, std::nullopt);

  // A predefined item's own accelerator can be changed and taken away.
  const auto copy = made({{"kind", "Predefined"}, {"item", "Copy"}});
  // Copy starts with Ctrl+C, though the description did not mention it. The changes below work on
  // this default just as on an accelerator given by the page.
  EXPECT_EQ(model(copy)->accelerator, (Accelerator{GDK_KEY_c, kCtrl}));
  EXPECT_EQ(call("set_accelerator", {{"rid", copy}, {"accelerator", "F5"}}), kDone);
  EXPECT_EQ(model(copy)->accelerator, (Accelerator{GDK_KEY_F5, kNone}));
  EXPECT_EQ(call("set_accelerator", {{"rid", copy}, {"accelerator", nullptr}}), kDone);
  EXPECT_EQ(model(copy)->accelerator, std::nullopt);
}

// The icon is looked up before the item changes, so the id of something that is not an image
// leaves the old icon in place.
TEST_F(MenuCommands, SetIconTakesAnImageOrNull) {
  const auto first = image(), second = image();
  const auto item = made({{"kind", "Icon"}, {"text", "Save"}, {"icon", first}});
  EXPECT_EQ(model(item)->icon, table.get<Image>("main", first));
  EXPECT_EQ(call("set_icon", {{"rid", item}, {"icon", second}}), kDone);
  EXPECT_EQ(model(item)->icon, table.get<Image>("main", second));
  // The item's own id is a handy one that exists and is of the wrong kind, which is another error
  // than an id that does not exist.
  EXPECT_EQ(call("set_icon", {{"rid", item}, {"icon", item}}),
            failed("resource " + std::to_string(item) + " is not an image"));
  EXPECT_EQ(model(item)->icon, table.get<Image>("main", second));
  EXPECT_EQ(call("set_icon", {{"rid", item}, {"icon", nullptr}}), kDone);
  EXPECT_EQ(model(item)->icon, nullptr);

  // The item keeps its image when the page releases the image's id.
  EXPECT_EQ(call("set_icon", {{"rid", item}, {"icon", first}}), kDone);
  // Closing drops the table's reference only. The item holds a shared one, and reading the width
  // afterwards shows that the image is still whole.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", first}}), kDone);
  ASSERT_NE(model(item)->icon, nullptr);
  EXPECT_EQ(model(item)->icon->width(), 1u);
}

// Text and accelerator come from the item's defaults unless the description gives its own. Quit
// gives both, and its case shows that they win.
TEST_F(MenuCommands, PredefinedItemsStartWithTheirTextAndAccelerator) {
  struct Case {
    Json item;
    std::string text;
    std::optional<Accelerator> accelerator;
  };
  // The Paste item has to stay last, as the check after the loop reads its enabled state through
  // `last`.
  const Case cases[] = {
      {{{"kind", "Predefined"}, {"item", "Copy"}}, "_Copy", Accelerator{GDK_KEY_c, kCtrl}},
      {{{"kind", "Predefined"}, {"item", "Redo"}}, "_Redo", Accelerator{GDK_KEY_z, kCtrl | kShift}},
      {{{"kind", "Predefined"}, {"item", "Fullscreen"}}, "_Full Screen", Accelerator{GDK_KEY_F11, kNone}},
      {{{"kind", "Predefined"}, {"item", "Minimize"}}, "Mi_nimize", std::nullopt},
      {{{"kind", "Predefined"}, {"item", "About"}}, "_About Pellora Bastor", std::nullopt},
      {{{"kind", "Predefined"}, {"item", "Quit"}, {"text", "Leave"}, {"accelerator", "Alt+F4"}}, "Leave",
       Accelerator{GDK_KEY_F4, kAlt}},
      {{{"kind", "Predefined"}, {"item", "Paste"}, {"enabled", false}}, "_Paste", Accelerator{GDK_KEY_v, kCtrl}},
  };
  ResourceTable::Id last = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.dump());
    last = made(c.item);
    EXPECT_EQ(call("text", {{"rid", last}}), (Answer{true, c.text}));
    EXPECT_EQ(model(last)->accelerator, c.accelerator);
  }
  EXPECT_EQ(call("is_enabled", {{"rid", last}}), (Answer{true, false}));  // the Paste item

  // Without a product name, the package's name.
  context.configuration.productName.reset();
  // The group was built before this change, so the About text must be put together from the
  // context when the item is made, not when the commands are set up.
  context.packageDetails.name = "pellora";
  const auto about = made({{"kind", "Predefined"}, {"item", "About"}});
  EXPECT_EQ(call("text", {{"rid", about}}), (Answer{true, "_About pellora"}));
}

// Item texts are mnemonic texts ("_File"): a "_" in the product name must
// be doubled, or GTK takes it for a mnemonic and drops it.
TEST_F(MenuCommands, AboutTextKeepsUnderscoresInTheProductName) {
  // The first "_" of the text is the item's own mnemonic and stays single. Just the one that comes
  // from the name is doubled, giving "Pellora__Bastor".
  context.configuration.productName = "Pellora_Bastor";
  const auto about = made({{"kind", "Predefined"}, {"item", "About"}});
  EXPECT_EQ(call("text", {{"rid", about}}), (Answer{true, "_About Pellora__Bastor"}));
}

// From [b], the calls give [b, d], then [a, b, d], then [a, b, c, a, d] after the insert at 2, and
// [a, b, c, a, d, e] after the insert at 5, which is the end. `items` may be a list, one id or one
// description.
TEST_F(MenuCommands, AppendPrependAndInsertPutItemsWhereAsked) {
  const auto menu = made({{"kind", "Menu"}, {"items", {{"kind", "MenuItem"}, {"id", "b"}}}});
  const auto a = made({{"kind", "MenuItem"}, {"id", "a"}});
  // Taken after the menu, `b` and `a` exist, so the difference later counts only what the calls
  // made. Using `a` again by its id must not register it a second time.
  const auto size = table.size();
  EXPECT_EQ(call("append", {{"rid", menu}, {"items", Json::array({{{"kind", "Check"}, {"id", "d"}}})}}), kDone);
  EXPECT_EQ(call("prepend", {{"rid", menu}, {"items", a}}), kDone);
  const Json c = {{"kind", "MenuItem"}, {"id", "c"}};
  EXPECT_EQ(call("insert", {{"rid", menu}, {"position", 2}, {"items", Json::array({c, a})}}), kDone);
  EXPECT_EQ(call("insert", {{"rid", menu}, {"position", 5}, {"items", {{"kind", "MenuItem"}, {"id", "e"}}}}), kDone);
  EXPECT_EQ(call("append", {{"rid", menu}, {"items", Json::array()}}), kDone);
  EXPECT_EQ(table.size(), size + 3);  // d, c and e

  std::vector<std::string> ids;
  for (const auto& item : model(menu)->items()) ids.push_back(item->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "a", "d", "e"}));
  // Every item the page gets back is one it holds.
  const Answer listed = call("items", {{"rid", menu}});
  ASSERT_TRUE(listed.ok);
  // The same item appears twice in the menu, and both entries must carry an id under which the
  // table finds it. The count that follows shows that listing made no new ids for that.
  for (const Json& item : listed.value)
    EXPECT_EQ(model(item["rid"].get<ResourceTable::Id>())->id(), item["id"]) << item;
  EXPECT_EQ(table.size(), size + 3);

  // A submenu goes into a menu, and items into it show up there.
  const auto sub = made({{"kind", "Submenu"}, {"text", "More"}});
  // The submenu goes in while it is empty, and the next call fills it by its own id. The menu
  // refers to the same node, so the item is visible through it at once.
  EXPECT_EQ(call("append", {{"rid", menu}, {"items", sub}}), kDone);
  EXPECT_EQ(call("append", {{"rid", sub}, {"items", a}}), kDone);
  EXPECT_EQ(model(menu)->items().back()->items().front(), model(a));
}

// The two removal commands differ when there is nothing to remove: remove_at answers null for a
// position past the end, while remove fails for an item that is not in the menu.
TEST_F(MenuCommands, RemoveAndRemoveAtTakeItemsOut) {
  const auto menu = made({{"kind", "Menu"},
                          {"items", Json::array({{{"kind", "MenuItem"}, {"id", "a"}},
                                                 {{"kind", "MenuItem"}, {"id", "b"}}})}});
  // Items made along with a menu get the ids right after it, in order. Several tests below rely on
  // this as well.
  const auto a = menu + 1, b = menu + 2;
  EXPECT_EQ(call("append", {{"rid", menu}, {"items", a}}), kDone);  // [a, b, a]

  // Of [a, b, a] the first `a` goes, which leaves [b, a]. Position 2 is then past the end and
  // position 1 is the remaining `a`.
  EXPECT_EQ(call("remove", {{"rid", menu}, {"item", a}}), kDone);
  EXPECT_EQ(call("items", {{"rid", menu}}), (Answer{true, Json::array({described(b, "b", "MenuItem"),
                                                                        described(a, "a", "MenuItem")})}));
  EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 2}}), (Answer{true, nullptr}));
  EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 1}}), (Answer{true, described(a, "a", "MenuItem")}));
  EXPECT_EQ(call("remove", {{"rid", menu}, {"item", a}}),
            failed("resource " + std::to_string(a) + " is not an item of menu " + std::to_string(menu)));
  EXPECT_EQ(call("items", {{"rid", menu}}), (Answer{true, Json::array({described(b, "b", "MenuItem")})}));
  // Taken out is not released: the page still holds it.
  EXPECT_EQ(call("text", {{"rid", a}}), (Answer{true, ""}));
  EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 0}}), (Answer{true, described(b, "b", "MenuItem")}));
  EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 0}}), (Answer{true, nullptr}));
}

// An unknown id gives null and not an error. The item inside the submenu is found by asking the
// submenu, whose id is menu + 2, and its own id is menu + 3 because ids are given depth first.
TEST_F(MenuCommands, GetFindsAnItemById) {
  const auto menu = made({{"kind", "Menu"},
                          {"items", Json::array({{{"kind", "MenuItem"}, {"id", "open"}},
                                                 {{"kind", "Submenu"},
                                                  {"id", "more"},
                                                  {"items", {{"kind", "Check"}, {"id", "deep"}}}}})}});
  EXPECT_EQ(call("get", {{"rid", menu}, {"id", "open"}}), (Answer{true, described(menu + 1, "open", "MenuItem")}));
  EXPECT_EQ(call("get", {{"rid", menu}, {"id", "more"}}), (Answer{true, described(menu + 2, "more", "Submenu")}));
  EXPECT_EQ(call("get", {{"rid", menu}, {"id", "missing"}}), (Answer{true, nullptr}));
  EXPECT_EQ(call("get", {{"rid", menu + 2}, {"id", "deep"}}), (Answer{true, described(menu + 3, "deep", "Check")}));
}

// An id and the item behind it have separate lifetimes. Closing the id ends the page's access
// through it, but a menu that holds the item keeps it alive with its state.
TEST_F(MenuCommands, ReleasedIdsAreGoneAndItemsGetNewOnesWhenMetAgain) {
  const auto menu = made({{"kind", "Menu"}, {"items", {{"kind", "MenuItem"}, {"id", "a"}, {"text", "A"}}}});
  const auto item = menu + 1;
  const std::string gone = "resource " + std::to_string(item) + " not found";
  EXPECT_EQ(call("plugin:resources|close", {{"rid", item}}), kDone);
  // The arguments serve several commands at once, and each takes what it needs. None of them holds
  // an accelerator, and set_accelerator still reports the missing resource, so the id is looked up
  // before the other arguments are read.
  for (const char* command : {"text", "set_text", "is_enabled", "set_enabled", "set_accelerator", "items"})
    EXPECT_EQ(call(command, {{"rid", item}, {"text", "x"}, {"enabled", true}}), failed(gone)) << command;
  EXPECT_EQ(call("remove", {{"rid", menu}, {"item", item}}), failed(gone));
  EXPECT_EQ(call("append", {{"rid", menu}, {"items", item}}), failed(gone));

  // Still in the menu: listing it gives the page a new id for it.
  const Answer listed = call("items", {{"rid", menu}});
  ASSERT_TRUE(listed.ok);
  const auto again = listed.value[0]["rid"].get<ResourceTable::Id>();
  // The old id stays dead: a page that kept it cannot reach the item through it by accident.
  EXPECT_NE(again, item);
  EXPECT_EQ(call("text", {{"rid", again}}), (Answer{true, "A"}));
  // The answer equals the first one, new id included, so a listing gives out an id only when the
  // item has none.
  EXPECT_EQ(call("items", {{"rid", menu}}), listed);  // and keeps it

  // A released menu is gone; its items live on for the page that holds them.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", menu}}), kDone);
  EXPECT_EQ(call("items", {{"rid", menu}}), failed("resource " + std::to_string(menu) + " not found"));
  EXPECT_EQ(call("set_as_app_menu", {{"rid", menu}}), failed("resource " + std::to_string(menu) + " not found"));
  EXPECT_EQ(call("text", {{"rid", again}}), (Answer{true, "A"}));
}

// The menu is compared as data, as submenu texts with the predefined items in each, and then the
// table is checked to hold each node of it.
TEST_F(MenuCommands, CreateDefaultBuildsTheUsualMenu) {
  const Answer answer = call("create_default", Json::object());
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["kind"], "Menu");
  const NodePtr menu = model(answer.value["rid"].get<ResourceTable::Id>());
  ASSERT_NE(menu, nullptr);
  using P = Predefined;
  const std::vector<std::pair<std::string, std::vector<P>>> expected = {
      {"_File", {P::Quit}},
      {"_Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::Separator, P::SelectAll}},
      {"_View", {P::Fullscreen}},
      {"_Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}},
      {"_Help", {P::About}},
  };
  std::vector<std::pair<std::string, std::vector<P>>> actual;
  // Starts at 1 for the menu itself, and each submenu adds itself and its items. For the expected
  // menu that is 1 + 5 + 15 = 21 resources.
  std::size_t count = 1;
  for (const auto& sub : menu->items()) {
    EXPECT_EQ(sub->kind(), Kind::Submenu);
    std::vector<P> items;
    for (const auto& item : sub->items()) {
      EXPECT_EQ(item->kind(), Kind::Predefined);
      // The fallback keeps the loop going if an item is not predefined, and the check of its kind
      // just before has then already failed.
      items.push_back(item->predefined().value_or(P::Separator));
      EXPECT_EQ(model(item->rid), item);  // the page holds every item
    }
    // The node remembers its own id, and looking that id up must lead back to the same node.
    EXPECT_EQ(model(sub->rid), sub);
    count += 1 + items.size();
    actual.emplace_back(sub->text, std::move(items));
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(table.size(), count);
  // The fifth submenu is Help, and its one item is About with the configured product name in it.
  EXPECT_EQ(menu->items()[4]->items()[0]->text, "_About Pellora Bastor");

  // Each call builds a menu of its own.
  const Answer second = call("create_default", Json::object());
  ASSERT_TRUE(second.ok);
  EXPECT_NE(second.value["rid"], answer.value["rid"]);
  // Nothing is shared between two default menus: the table has to hold twice as many resources,
  // not just one more menu.
  EXPECT_EQ(table.size(), 2 * count);
}

// Every command takes an object or nothing, and refuses anything else the
// same way.
TEST_F(MenuCommands, CreateDefaultRefusesArgumentsThatAreNotAnObject) {
  // The command uses no arguments, so a wrong type would be easy to let pass. The empty table
  // afterwards shows that the refusal comes before anything is built.
  for (const Json& args : {Json::array({1}), Json("x"), Json(3)}) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(call("create_default", args), failed("invalid arguments: expected an object"));
  }
  EXPECT_EQ(table.size(), 0u);
}

// Two rules for ids from a page: a web view reaches its own resources only, and a resource must be
// of the type the command needs. An id of another web view gets the same answer as one that does
// not exist.
TEST_F(MenuCommands, ResourcesAreTheirOwnersAndOfTheirKind) {
  const auto menu = made({{"kind", "Menu"}, {"items", {{"kind", "MenuItem"}}}});
  const auto item = menu + 1;
  const auto mainImage = image();
  const auto theirs = made({{"kind", "Menu"}}, "second");
  const auto theirImage = image("second");
  const auto notFound = [](auto rid) { return failed("resource " + std::to_string(rid) + " not found"); };
  const auto notMenu = [](auto rid) {
    return failed("resource " + std::to_string(rid) + " is not a menu or menu item");
  };

  // Ids of "main" used from "second", both as the target and among the items to add. An empty list
  // does not get past the check either, since the target is looked up in any case.
  EXPECT_EQ(call("text", {{"rid", item}}, "second"), notFound(item));
  EXPECT_EQ(call("items", {{"rid", menu}}, "second"), notFound(menu));
  EXPECT_EQ(call("set_as_app_menu", {{"rid", menu}}, "second"), notFound(menu));
  EXPECT_EQ(call("append", {{"rid", theirs}, {"items", item}}, "second"), notFound(item));
  EXPECT_EQ(call("new", {{"kind", "Menu"}, {"items", item}}, "second"), notFound(item));
  EXPECT_EQ(call("append", {{"rid", menu}, {"items", Json::array()}}, "second"), notFound(menu));
  // The other direction: "main" names an image of "second". Ids nested in a description follow the
  // same rule as the `rid` argument.
  EXPECT_EQ(call("new", {{"kind", "Icon"}, {"icon", theirImage}}), notFound(theirImage));

  // From here on the ids belong to the caller, but the resource is an image.
  EXPECT_EQ(call("items", {{"rid", mainImage}}), notMenu(mainImage));
  EXPECT_EQ(call("text", {{"rid", mainImage}}), notMenu(mainImage));
  EXPECT_EQ(call("append", {{"rid", menu}, {"items", mainImage}}), notMenu(mainImage));
  EXPECT_EQ(call("remove", {{"rid", menu}, {"item", mainImage}}), notMenu(mainImage));
  EXPECT_EQ(call("set_as_app_menu", {{"rid", mainImage}}), notMenu(mainImage));

  EXPECT_EQ(model(menu)->items().size(), 1u);
  EXPECT_EQ(model(theirs, "second")->items().size(), 0u);
  // "auto-2" because the menu took auto-1 and its item came next.
  EXPECT_EQ(call("items", {{"rid", menu}}), (Answer{true, Json::array({described(item, "auto-2", "MenuItem")})}));
}

// Setting the application's menu only records it, so it succeeds here. The other two commands
// report success with an empty object as well, so a page may call them on any system.
TEST_F(MenuCommands, ShowingWithoutAWindow) {
  const auto menu = made({{"kind", "Menu"}, {"items", {{"kind", "MenuItem"}}}});
  // The application's menu needs no window: windows opened later show it.
  EXPECT_EQ(call("set_as_app_menu", {{"rid", menu}}), kDone);
  // Menus only another desktop system has: nothing to do here.
  for (const char* command : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
    EXPECT_EQ(call(command, {{"rid", menu}}), kDone) << command;
    EXPECT_EQ(call(command, Json::object()), kDone) << command;
  }
}

// One table of refused calls against a fixed set of resources. No case may leave a trace, because
// the ones after it expect the same items, positions and ids.
TEST_F(MenuCommands, BadInputGetsOneClearErrorAndChangesNothing) {
  // One resource of each sort the cases need. The menu has one item and the submenu none, which
  // gives the position ranges "0 to 1" and "0 to 0" in the expected errors.
  const auto img = image();
  const auto menu = made({{"kind", "Menu"}, {"items", {{"kind", "MenuItem"}, {"id", "a"}}}});
  const auto item = menu + 1;
  const auto sub = made({{"kind", "Submenu"}, {"text", "Sub"}});
  const auto check = made({{"kind", "Check"}, {"text", "Check"}});
  const auto icon = made({{"kind", "Icon"}, {"text", "Icon"}});
  const auto separator = made({{"kind", "Predefined"}, {"item", "Separator"}});
  const auto copy = made({{"kind", "Predefined"}, {"item", "Copy"}});
  const auto size = table.size();
  // A copy of the item list, not a reference, so that it can be compared with the menu after all
  // the calls.
  const auto nested = model(menu)->items();

  // The beginning shared by the errors about a resource that exists but does not fit the command.
  auto r = [](ResourceTable::Id rid) { return "resource " + std::to_string(rid) + " "; };
  const std::string badKind = "invalid argument `kind`: expected Menu, Submenu, MenuItem, Check, Icon or Predefined";
  const std::string badPredefined =
      "invalid argument `item`: expected one of Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, "
      "Maximize, Fullscreen, Hide, CloseWindow, Quit, About";
  // One item more than a menu may hold. It is refused as an argument, with the count in the
  // message, before its items are made.
  Json longList = Json::array();
  for (std::size_t i = 0; i <= Node::kMaxItems; ++i) longList.push_back({{"kind", "MenuItem"}});

  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // `new` says "a Check has no icon", since there is no id yet, while commands on existing items
  // name the resource. Errors inside `items` carry the path to the item, one step per level, but a
  // missing resource is named by its id alone. remove_at accepts positions far past the end, so
  // its range is not the size of the menu. For popup and set_as_window_menu the menu is checked
  // first, and the missing window is reported only when the menu would do.
  const Case cases[] = {
      // new: what the item is
      {"new", Json::array({1}), "invalid arguments: expected an object"},
      {"new", Json::object(), "missing argument `kind`"},
      {"new", {{"kind", 7}}, "invalid argument `kind`: expected a string"},
      {"new", {{"kind", "menuitem"}}, badKind},
      {"new", {{"kind", "Separator"}}, badKind},
      {"new", {{"kind", "MenuItem"}, {"id", ""}}, "invalid argument `id`: expected 1 to 256 bytes"},
      {"new", {{"kind", "MenuItem"}, {"id", std::string(257, 'i')}}, "invalid argument `id`: expected 1 to 256 bytes"},
      {"new", {{"kind", "MenuItem"}, {"id", 3}}, "invalid argument `id`: expected a string"},
      {"new", {{"kind", "Predefined"}}, "missing argument `item`"},
      {"new", {{"kind", "Predefined"}, {"item", "copy"}}, badPredefined},
      {"new", {{"kind", "Check"}, {"item", "Copy"}}, "a Check has no predefined item"},
      // new: fields the kind does not have
      {"new", {{"kind", "Menu"}, {"text", "x"}}, "a Menu has no text"},
      {"new", {{"kind", "Menu"}, {"enabled", false}}, "a Menu has no enabled state"},
      {"new", {{"kind", "Menu"}, {"accelerator", "Ctrl+M"}}, "a Menu has no accelerator"},
      {"new", {{"kind", "Submenu"}, {"accelerator", "Ctrl+M"}}, "a Submenu has no accelerator"},
      {"new", {{"kind", "Submenu"}, {"checked", true}}, "a Submenu has no checked state"},
      {"new", {{"kind", "MenuItem"}, {"checked", false}}, "a MenuItem has no checked state"},
      {"new", {{"kind", "MenuItem"}, {"icon", img}}, "a MenuItem has no icon"},
      {"new", {{"kind", "Check"}, {"icon", img}}, "a Check has no icon"},
      {"new", {{"kind", "Icon"}, {"items", Json::array()}}, "an Icon has no items"},
      {"new", {{"kind", "Predefined"}, {"item", "Separator"}, {"text", "x"}}, "a Separator has no text"},
      {"new", {{"kind", "Predefined"}, {"item", "Separator"}, {"enabled", true}}, "a Separator has no enabled state"},
      {"new", {{"kind", "Predefined"}, {"item", "Separator"}, {"accelerator", "F1"}}, "a Separator has no accelerator"},
      {"new", {{"kind", "Predefined"}, {"item", "Copy"}, {"checked", true}}, "a Copy has no checked state"},
      {"new", {{"kind", "Predefined"}, {"item", "Copy"}, {"items", Json::array()}}, "a Copy has no items"},
      // new: values of the wrong type or meaning
      {"new", {{"kind", "MenuItem"}, {"text", 1}}, "invalid argument `text`: expected a string"},
      {"new", {{"kind", "MenuItem"}, {"enabled", "no"}}, "invalid argument `enabled`: expected true or false"},
      {"new", {{"kind", "Check"}, {"checked", 1}}, "invalid argument `checked`: expected true or false"},
      {"new", {{"kind", "MenuItem"}, {"accelerator", "Ctrl+"}}, "invalid accelerator `Ctrl+`: no key"},
      {"new", {{"kind", "Check"}, {"accelerator", "Hyper+K"}},
       "invalid accelerator `Hyper+K`: unknown modifier `Hyper`"},
      {"new", {{"kind", "Icon"}, {"icon", "x"}}, "invalid argument `icon`: " + kWholeNumber},
      {"new", {{"kind", "Icon"}, {"icon", 9999}}, "resource 9999 not found"},
      {"new", {{"kind", "Icon"}, {"icon", menu}}, r(menu) + "is not an image"},
      // new: the items, with where in them the fault is
      {"new", {{"kind", "Menu"}, {"items", Json::array({{{"kind", "MenuItem"}}, {{"kind", "Nope"}}})}},
       "invalid item `items[1]`: " + badKind},
      {"new",
       {{"kind", "Menu"},
        {"items", {{"kind", "Submenu"}, {"items", Json::array({item, {{"kind", "Check"}, {"checked", "yes"}}})}}}},
       "invalid item `items[0]`: invalid item `items[1]`: invalid argument `checked`: expected true or false"},
      {"new", {{"kind", "Menu"}, {"items", Json::array({item, 9999})}}, "resource 9999 not found"},
      {"new", {{"kind", "Menu"}, {"items", Json::array({item, "a"})}},
       "invalid argument `items[1]`: expected an item's resource id or an item"},
      {"new", {{"kind", "Menu"}, {"items", Json::array({Json::array({item})})}},
       "invalid argument `items[0]`: expected an item's resource id or an item"},
      {"new", {{"kind", "Menu"}, {"items", -1}}, "invalid argument `items[0]`: " + kWholeNumber},
      {"new", {{"kind", "Menu"}, {"items", 1.5}}, "invalid argument `items[0]`: " + kWholeNumber},
      {"new", {{"kind", "Menu"}, {"items", img}}, r(img) + "is not a menu or menu item"},
      {"new", {{"kind", "Menu"}, {"items", menu}}, "a Menu cannot be an item; use a Submenu"},
      {"new", {{"kind", "Menu"}, {"items", Json::array({{{"kind", "MenuItem"}}, {{"kind", "Menu"}}})}},
       "a Menu cannot be an item; use a Submenu"},
      {"new", {{"kind", "Menu"}, {"items", {{"kind", "Submenu"}, {"items", {{"kind", "Menu"}}}}}},
       "invalid item `items[0]`: a Menu cannot be an item; use a Submenu"},
      {"new", {{"kind", "Menu"}, {"items", longList}}, "invalid argument `items`: more than 100 items"},
      // putting items in
      {"append", {{"items", item}}, "missing argument `rid`"},
      {"append", {{"rid", "1"}, {"items", item}}, "invalid argument `rid`: " + kWholeNumber},
      {"append", {{"rid", item}, {"items", Json::array()}}, r(item) + "is a MenuItem, which has no items"},
      {"append", {{"rid", copy}, {"items", item}}, r(copy) + "is a Copy, which has no items"},
      {"prepend", {{"rid", check}, {"items", item}}, r(check) + "is a Check, which has no items"},
      {"append", {{"rid", sub}, {"items", sub}}, "a submenu cannot be put inside itself"},
      {"append", {{"rid", menu}, {"items", Json::array({{{"kind", "MenuItem"}}, menu})}},
       "a Menu cannot be an item; use a Submenu"},
      {"append", {{"rid", menu}, {"items", Json::array({{{"kind", "MenuItem"}}, 9999})}}, "resource 9999 not found"},
      {"prepend", {{"rid", menu}, {"items", {{"kind", "Bad"}}}}, "invalid item `items[0]`: " + badKind},
      {"insert", {{"rid", menu}, {"items", item}}, "missing argument `position`"},
      {"insert", {{"rid", menu}, {"position", 2}, {"items", item}},
       "invalid argument `position`: expected a whole number from 0 to 1"},
      {"insert", {{"rid", menu}, {"position", -1}, {"items", item}},
       "invalid argument `position`: expected a whole number from 0 to 1"},
      {"insert", {{"rid", sub}, {"position", 1}, {"items", item}},
       "invalid argument `position`: expected a whole number from 0 to 0"},
      // taking them out and finding them
      {"remove", {{"rid", menu}}, "missing argument `item`"},
      {"remove", {{"rid", menu}, {"item", check}}, r(check) + "is not an item of menu " + std::to_string(menu)},
      {"remove", {{"rid", menu}, {"item", img}}, r(img) + "is not a menu or menu item"},
      {"remove", {{"rid", item}, {"item", item}}, r(item) + "is a MenuItem, which has no items"},
      {"remove_at", {{"rid", menu}}, "missing argument `position`"},
      {"remove_at", {{"rid", menu}, {"position", -1}}, "invalid argument `position`: " + kWholeNumber},
      {"remove_at", {{"rid", separator}, {"position", 0}}, r(separator) + "is a Separator, which has no items"},
      {"items", {{"rid", icon}}, r(icon) + "is an Icon, which has no items"},
      {"items", Json::object(), "missing argument `rid`"},
      {"get", {{"rid", menu}}, "missing argument `id`"},
      {"get", {{"rid", menu}, {"id", 1}}, "invalid argument `id`: expected a string"},
      {"get", {{"rid", copy}, {"id", "a"}}, r(copy) + "is a Copy, which has no items"},
      // what items show
      {"text", {{"rid", menu}}, r(menu) + "is a Menu, which has no text"},
      {"text", {{"rid", separator}}, r(separator) + "is a Separator, which has no text"},
      {"set_text", {{"rid", item}}, "missing argument `text`"},
      {"set_text", {{"rid", item}, {"text", false}}, "invalid argument `text`: expected a string"},
      {"set_text", {{"rid", menu}, {"text", "x"}}, r(menu) + "is a Menu, which has no text"},
      {"is_enabled", {{"rid", separator}}, r(separator) + "is a Separator, which has no enabled state"},
      {"set_enabled", {{"rid", menu}, {"enabled", false}}, r(menu) + "is a Menu, which has no enabled state"},
      {"set_enabled", {{"rid", item}, {"enabled", 0}}, "invalid argument `enabled`: expected true or false"},
      {"is_checked", {{"rid", item}}, r(item) + "is a MenuItem, which has no checked state"},
      {"is_checked", {{"rid", copy}}, r(copy) + "is a Copy, which has no checked state"},
      {"set_checked", {{"rid", check}}, "missing argument `checked`"},
      {"set_checked", {{"rid", sub}, {"checked", true}}, r(sub) + "is a Submenu, which has no checked state"},
      {"set_accelerator", {{"rid", sub}, {"accelerator", "Ctrl+S"}}, r(sub) + "is a Submenu, which has no accelerator"},
      {"set_accelerator", {{"rid", separator}, {"accelerator", nullptr}},
       r(separator) + "is a Separator, which has no accelerator"},
      {"set_accelerator", {{"rid", item}, {"accelerator", "F25"}}, "invalid accelerator `F25`: unknown key `F25`"},
      {"set_accelerator", {{"rid", item}, {"accelerator", 5}}, "invalid argument `accelerator`: expected a string"},
      {"set_icon", {{"rid", item}, {"icon", img}}, r(item) + "is a MenuItem, which has no icon"},
      {"set_icon", {{"rid", icon}, {"icon", item}}, r(item) + "is not an image"},
      {"set_icon", {{"rid", icon}, {"icon", 9999}}, "resource 9999 not found"},
      {"set_icon", {{"rid", icon}, {"icon", 1.5}}, "invalid argument `icon`: " + kWholeNumber},
      // where menus are shown
      {"set_as_app_menu", Json::object(), "missing argument `rid`"},
      {"set_as_app_menu", {{"rid", sub}}, r(sub) + "is a Submenu, not a Menu"},
      {"set_as_app_menu", {{"rid", copy}}, r(copy) + "is a Copy, not a Menu"},
      {"set_as_window_menu", {{"rid", sub}}, r(sub) + "is a Submenu, not a Menu"},
      {"set_as_window_menu", {{"rid", menu}}, "window `main` not found"},
      {"set_as_window_menu", {{"rid", menu}, {"window", "other"}}, "window `other` not found"},
      {"set_as_window_menu", {{"rid", menu}, {"window", 3}}, "invalid argument `window`: expected a string"},
      {"popup", {{"rid", menu}}, "window `main` not found"},
      {"popup", {{"rid", sub}, {"at", {{"x", 1}, {"y", 2}}}}, "window `main` not found"},
      {"popup", {{"rid", menu}, {"window", "other"}}, "window `other` not found"},
      {"popup", {{"rid", item}}, r(item) + "is a MenuItem, which has no items"},
      {"popup", {{"rid", 9999}}, "resource 9999 not found"},
      {"set_as_help_menu_for_nsapp", Json::array({1}), "invalid arguments: expected an object"},
      {"set_as_windows_menu_for_nsapp", "x", "invalid arguments: expected an object"},
  };
  for (const auto& c : cases) {
    // Arguments can be very long, as with the list over the limit, so the trace shows just their
    // beginning.
    SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 200));
    EXPECT_EQ(call(c.command, c.args), failed(c.error));
  }
  // Nothing refused was registered or put anywhere.
  EXPECT_EQ(table.size(), size);
  EXPECT_EQ(model(menu)->items(), nested);
  EXPECT_TRUE(model(sub)->items().empty());
  // The item still has its empty text and the others their first state, so a setter did not store
  // anything before it found its argument wrong.
  EXPECT_EQ(call("text", {{"rid", item}}), (Answer{true, ""}));
  EXPECT_EQ(model(item)->accelerator, std::nullopt);
  EXPECT_EQ(model(icon)->icon, nullptr);
  EXPECT_EQ(call("is_checked", {{"rid", check}}), (Answer{true, false}));
}

// The same limit as in the model, reached through the commands. The insert uses an item that is
// already in the menu, since each further place counts, not just each new item.
TEST_F(MenuCommands, AMenuIsFullAtMaxItems) {
  Json items = Json::array();
  for (std::size_t i = 0; i < Node::kMaxItems; ++i) items.push_back({{"kind", "MenuItem"}});
  const auto menu = made({{"kind", "Menu"}, {"items", items}});
  const auto size = table.size();
  EXPECT_EQ(size, Node::kMaxItems + 1);
  const std::string full = "a menu holds at most " + std::to_string(Node::kMaxItems) + " items";
  EXPECT_EQ(call("append", {{"rid", menu}, {"items", {{"kind", "MenuItem"}}}}), failed(full));
  EXPECT_EQ(call("insert", {{"rid", menu}, {"position", 0}, {"items", menu + 1}}), failed(full));
  // The append described a new item, which must not stay in the table once the menu had no room
  // for it.
  EXPECT_EQ(table.size(), size);
  EXPECT_EQ(model(menu)->items().size(), Node::kMaxItems);
}

// Shown menus are capped unfolded; windowless, the application's menu is
// the one that is shown.
TEST_F(MenuCommands, AShownMenuStaysWithinTheCapWhenUnfolded) {
  using shell::plugins::menu::unfoldedSize;
  const std::string cap = std::to_string(shell::plugins::menu::kMaxUnfoldedItems);
  // The sizes below are worked out for these two limits. If one of them changes, the test stops
  // here and not at some later sum that no longer comes out.
  ASSERT_EQ(cap, "10000");
  ASSERT_EQ(Node::kMaxItems, 100u);
  // Repeats one id, so that a few resources unfold into thousands of places and each menu still
  // keeps to its limit of 100 direct items.
  auto rids = [](ResourceTable::Id rid, std::size_t count) { return Json(std::vector<ResourceTable::Id>(count, rid)); };
  const auto leaf = made({{"kind", "MenuItem"}, {"id", "leaf"}});
  // app: 10 x outer, outer: 10 x inner, inner: 98 x leaf: 10 + 100 + 100 * 98 = 9910 items unfolded.
  const auto inner = made({{"kind", "Submenu"}, {"items", rids(leaf, 98)}});
  const auto outer = made({{"kind", "Submenu"}, {"items", rids(inner, 10)}});
  const auto app = made({{"kind", "Menu"}, {"items", rids(outer, 10)}});
  // big: 100 x wide, wide: 100 x leaf: 100 * 101 items.
  const auto wide = made({{"kind", "Submenu"}, {"items", rids(leaf, 100)}});
  // 10100 items unfolded, just over the cap, though the menu and its submenu are each within their
  // own limit. Making it is allowed: the cap applies when a menu is shown.
  const auto big = made({{"kind", "Menu"}, {"items", rids(wide, 100)}});
  const auto other = made({{"kind", "Menu"}});
  // From here on, adding to this menu or to something below it is measured against the cap.
  EXPECT_EQ(call("set_as_app_menu", {{"rid", app}}), kDone);

  // Two messages for two situations: a menu that is too large when it is to be shown, and a change
  // that would make the shown one too large. The second does not name the menu that was changed,
  // as that may be a submenu deep below.
  const std::string bigError = "menu too large: resource " + std::to_string(big) + " has more than " + cap +
                               " items when unfolded";
  const std::string growthError = "menu too large: the application menu would have more than " + cap +
                                  " items when unfolded";
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // There is no window here, and still the size is what popup and set_as_window_menu report, so it
  // is checked before the window. In the last cases a submenu of nine counts as ten in each of the
  // 10 places of `outer`, and a further `outer` in `app` brings 1 + 10 + 980 = 991 items, where 90
  // are left.
  const Case refused[] = {
      {"set_as_app_menu", {{"rid", big}}, bigError},
      {"set_as_window_menu", {{"rid", big}}, bigError},
      {"popup", {{"rid", big}}, bigError},
      {"popup", {{"rid", big}, {"at", {{"x", 1}, {"y", 1}}}}, bigError},
      // inner shows in 100 places: one more item is 100 more, where 90 are left
      {"append", {{"rid", inner}, {"items", leaf}}, growthError},
      {"prepend", {{"rid", inner}, {"items", {{"kind", "MenuItem"}, {"id", "new"}}}}, growthError},
      {"insert", {{"rid", inner}, {"position", 5}, {"items", Json::array({leaf})}}, growthError},
      // outer shows in 10: 10 more items are 100 more
      {"append", {{"rid", outer}, {"items", rids(leaf, 10)}}, growthError},
      {"append", {{"rid", outer}, {"items", {{"kind", "Submenu"}, {"items", rids(leaf, 9)}}}}, growthError},
      {"append", {{"rid", app}, {"items", outer}}, growthError},
  };
  const auto size = table.size();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 100));
    EXPECT_EQ(call(c.command, c.args), failed(c.error));
  }
  // Some of the refused calls described new items, and none of those may remain registered.
  EXPECT_EQ(table.size(), size);
  EXPECT_EQ(model(app)->items().size(), 10u);
  EXPECT_EQ(model(outer)->items().size(), 10u);
  EXPECT_EQ(model(inner)->items().size(), 98u);
  EXPECT_EQ(unfoldedSize(*model(app), SIZE_MAX - 1), 9910u);

  // Up to the cap exactly, and not one item more.
  EXPECT_EQ(call("append", {{"rid", outer}, {"items", rids(leaf, 9)}}), kDone);
  EXPECT_EQ(unfoldedSize(*model(app), SIZE_MAX - 1), 10000u);
  EXPECT_EQ(call("append", {{"rid", outer}, {"items", leaf}}), failed(growthError));
  // A menu that is not shown may take it.
  EXPECT_EQ(call("append", {{"rid", other}, {"items", outer}}), kDone);
  // Taking items out makes room.
  EXPECT_EQ(call("remove", {{"rid", inner}, {"item", leaf}}), kDone);
  EXPECT_EQ(call("append", {{"rid", outer}, {"items", Json::array({leaf, leaf})}}), kDone);
  EXPECT_EQ(unfoldedSize(*model(app), SIZE_MAX - 1), 10000u - 100 + 20);

  // Once another menu is the application's, the first one may grow past
  // the cap, and is refused when shown again; what the new one holds is
  // held to it.
  EXPECT_EQ(call("set_as_app_menu", {{"rid", other}}), kDone);
  // `app` now holds `outer` 100 times. One `outer` counts itself, 10 times `inner` with its 97
  // items, and 11 leaves: 1 + 10 * 98 + 11 = 992.
  EXPECT_EQ(call("append", {{"rid", app}, {"items", rids(outer, 90)}}), kDone);
  EXPECT_EQ(unfoldedSize(*model(app), SIZE_MAX - 1), 100u * 992);
  EXPECT_EQ(call("set_as_app_menu", {{"rid", app}}), failed("menu too large: resource " + std::to_string(app) +
                                                             " has more than " + cap + " items when unfolded"));
  // `inner` is below both menus. In `app`, which is far over the cap but no longer shown, this
  // adds 3000 items and is not held against the call; in `other` it adds 3 in each of 10 places.
  EXPECT_EQ(call("append", {{"rid", inner}, {"items", rids(leaf, 3)}}), kDone);
  EXPECT_EQ(unfoldedSize(*model(other), SIZE_MAX - 1), 992u + 30);
}

}  // namespace
