// The resource table and the resources group's `close`.
#include <gtest/gtest.h>

#include "catalogue_grants.hpp"
#include "routed.hpp"

#include <memory>
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "plugins/command_table.hpp"
#include "plugins/plugins.hpp"
#include "plugins/resources.hpp"

namespace {

using shell::Json;
using shell::plugins::Resource;
using shell::plugins::ResourceTable;

// Counts how many of its kind are alive, so a test sees when one is released.
struct Tracked : Resource {
  // The parameter and the member refer to the same counter, so the increment in the body reaches
  // the test's own variable.
  explicit Tracked(int& alive) : alive(alive) { ++alive; }
  // Runs when the last shared_ptr to the object goes, so the counter falls at the real release and
  // not merely when the table forgets the id.
  ~Tracked() override { --alive; }
  int& alive;
};
// A second kind of resource, for asking the table for an entry under the wrong type.
struct Other : Resource {};

// Ids count up from 1 across the whole table, not per owner. After 1, 2 and 3 are closed, the next
// entry gets 4 although it belongs to someone else, so an old id cannot come to mean a new
// resource.
TEST(ResourceTable, HandsOutIdsThatAreNeverReused) {
  ResourceTable table;
  std::vector<ResourceTable::Id> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(table.add("main", std::make_shared<Other>()).value());
  EXPECT_EQ(ids, (std::vector<ResourceTable::Id>{1, 2, 3}));
  EXPECT_TRUE(table.close("main", 3));
  // The result is the number of entries released: two, because id 3 was closed just before.
  EXPECT_EQ(table.closeAll("main"), 2u);
  EXPECT_EQ(table.add("other", std::make_shared<Other>()).value(), 4u);
  EXPECT_EQ(table.size(), 1u);
}

// A lookup needs the right owner, a known id and a matching type. Asking for the base type
// Resource fits either kind, but does not get round the owner check.
TEST(ResourceTable, GivesAResourceOnlyToItsOwnerAndAsItsOwnType) {
  ResourceTable table;
  int alive = 0;
  auto tracked = table.add("main", std::make_shared<Tracked>(alive)).value();
  auto other = table.add("second", std::make_shared<Other>()).value();
  struct Case {
    std::string owner;
    ResourceTable::Id id;
    bool asTracked;
    bool asOther;
    bool asResource;
  };
  // Owners are compared exactly, so "Main" and the empty string find nothing. Id 0 is not handed
  // out, and 99 is beyond what this table has given.
  const Case cases[] = {
      {"main", tracked, true, false, true},  {"second", other, false, true, true},
      {"second", tracked, false, false, false}, {"main", other, false, false, false},
      {"", tracked, false, false, false},     {"Main", tracked, false, false, false},
      {"main", 0, false, false, false},       {"main", 99, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner + " " + std::to_string(c.id));
    EXPECT_EQ(table.get<Tracked>(c.owner, c.id) != nullptr, c.asTracked);
    EXPECT_EQ(table.get<Other>(c.owner, c.id) != nullptr, c.asOther);
    EXPECT_EQ(table.get<Resource>(c.owner, c.id) != nullptr, c.asResource);
  }
  EXPECT_EQ(alive, 1);
}

// This form of get returns an error text, with its last argument filling in the type. Only the
// owner learns that an entry has another type; for someone else's entry the text is the same as
// for an id that never existed. The expected ids 1 and 2 rely on the table being new.
TEST(ResourceTable, TellsTheCallerWhyItGetsNothing) {
  ResourceTable table;
  int alive = 0;
  auto mine = table.add("main", std::make_shared<Tracked>(alive)).value();
  auto theirs = table.add("second", std::make_shared<Other>()).value();
  struct Case {
    std::string owner;
    ResourceTable::Id id;
    std::string error;  // empty: found
  };
  const Case cases[] = {
      {"main", mine, "resource 1 is not an other"},  // its own, of another kind
      {"main", theirs, "resource 2 not found"},      // another view's: nothing said
      {"main", 3, "resource 3 not found"},
      {"second", theirs, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner + " " + std::to_string(c.id));
    auto found = table.get<Other>(c.owner, c.id, "an other");
    // An empty error text in a case means that the lookup has to succeed.
    ASSERT_EQ(found.ok(), c.error.empty());
    if (found) EXPECT_EQ(*found, table.get<Other>(c.owner, c.id));
    else EXPECT_EQ(found.error(), c.error);
  }
}

// The counter goes from 3 to 2 when "main" closes its first entry. closeAll("second") reports one
// entry, yet the counter stays at 2 because `held` shares ownership; it falls to 1 on reset and to
// 0 when the rest of "main" is closed.
TEST(ResourceTable, ReleasesOnCloseAndWhenTheOwnerGoesAway) {
  ResourceTable table;
  int alive = 0;
  auto a = table.add("main", std::make_shared<Tracked>(alive)).value();
  // Its id is not kept, so closeAll("main") at the end is what releases it.
  ASSERT_TRUE(table.add("main", std::make_shared<Tracked>(alive)));
  auto c = table.add("second", std::make_shared<Tracked>(alive)).value();
  EXPECT_EQ(alive, 3);

  EXPECT_FALSE(table.close("second", a));  // another view's: untouched
  EXPECT_EQ(alive, 3);
  EXPECT_TRUE(table.close("main", a));
  EXPECT_EQ(alive, 2);
  EXPECT_FALSE(table.close("main", a));  // only once

  // A resource still in use elsewhere lives on until that use ends.
  auto held = table.get<Tracked>("second", c);
  EXPECT_EQ(table.closeAll("second"), 1u);
  EXPECT_EQ(alive, 2);
  held.reset();
  EXPECT_EQ(alive, 1);

  EXPECT_EQ(table.closeAll("absent"), 0u);
  EXPECT_EQ(table.closeAll("main"), 1u);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(table.size(), 0u);
}

// Stands for a resource that holds `bytes` of page-sized memory.
struct Sized : Resource {
  explicit Sized(std::size_t bytes) : bytes(bytes) {}
  // The number the table adds up for an owner's byte budget. Nothing of that size is allocated, so
  // the test can reach the limit cheaply.
  std::size_t heldBytes() const override { return bytes; }
  std::size_t bytes;
};

// Each owner has two limits, one on the number of resources and one on their bytes. The test goes
// exactly to each limit and one step past it, and checks that a refusal states how much the owner
// holds already.
TEST(ResourceTable, KeepsEachWebviewWithinItsBudget) {
  constexpr auto kCount = ResourceTable::kMaxResourcesPerWebview;
  constexpr auto kBytes = ResourceTable::kMaxBytesPerWebview;
  // Left open at the end: each check adds the number held and the closing bracket.
  const std::string tooMany =
      "too many resources: a web view holds at most " + std::to_string(kCount) + " at a time (it holds ";
  // `held` is what the owner has before the refused request; the size of the request is not part
  // of the text.
  const auto noMemory = [&](std::size_t held) {
    return "not enough memory left for resources: a web view's resources may hold " + std::to_string(kBytes) +
           " bytes, and this one's hold " + std::to_string(held);
  };

  ResourceTable table;
  // What an add was refused with; empty when it was not.
  const auto refusal = [](const shell::Result<ResourceTable::Id>& added) { return added ? "" : added.error(); };
  // Bytes: up to the budget exactly, then not one more.
  const auto big = table.add("main", std::make_shared<Sized>(kBytes - 10));
  // This entry leaves 10 bytes free. The next one takes them all, so even a single byte more has
  // to be refused.
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(refusal(table.add("main", std::make_shared<Sized>(10))), "");
  EXPECT_EQ(refusal(table.add("main", std::make_shared<Sized>(1))), noMemory(kBytes));
  // budgetError answers the same question as add without storing anything: may this owner take so
  // many more resources with so many more bytes?
  EXPECT_EQ(table.budgetError("main", 1, 1), noMemory(kBytes));
  // Another web view has its own budget; a release gives the bytes back.
  EXPECT_EQ(refusal(table.add("second", std::make_shared<Sized>(kBytes))), "");
  // Only the 10-byte entry is left after this. kBytes - 10 more then fits exactly, while kBytes -
  // 9 is one too many and is refused with 10 as the amount held.
  EXPECT_TRUE(table.close("main", *big));
  EXPECT_EQ(table.bytes("main"), 10u);
  EXPECT_EQ(table.budgetError("main", 1, kBytes - 10), std::nullopt);
  EXPECT_EQ(table.budgetError("main", 1, kBytes - 9), noMemory(10));

  // Count: a web view that holds the most it may is refused one more.
  table.closeAll("main");
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_TRUE(table.add("main", std::make_shared<Other>())) << i;
  EXPECT_EQ(refusal(table.add("main", std::make_shared<Other>())), tooMany + std::to_string(kCount) + ")");
  // Asks for no bytes at all, so only the count can be the reason for the refusal.
  EXPECT_EQ(table.budgetError("main", 1, 0), tooMany + std::to_string(kCount) + ")");
  EXPECT_EQ(table.count("main"), kCount);
  EXPECT_EQ(table.count("second"), 1u);
  // A batch is judged whole.
  table.closeAll("main");
  EXPECT_EQ(table.budgetError("main", kCount, 0), std::nullopt);
  // Refused although nothing is held, because the batch alone goes over the limit; the text
  // therefore ends in 0.
  EXPECT_EQ(table.budgetError("main", kCount + 1, 0), tooMany + "0)");
}

// An entry can be tied to the document that asked for it through the value of currentDocument.
// documentReplaced releases the owner's entries and makes that value outdated, so an add that
// still carries it fails. Other owners keep what they have.
TEST(ResourceTable, ReleasesADocumentsResourcesWhenTheNextOneCommits) {
  ResourceTable table;
  int alive = 0;
  const auto first = table.currentDocument("main");
  const auto mine = table.add("main", std::make_shared<Tracked>(alive), first).value();
  const auto theirs = table.add("second", std::make_shared<Tracked>(alive)).value();

  table.documentReplaced("main");
  // The one still alive belongs to "second".
  EXPECT_EQ(alive, 1) << "the old document's resource is still held";
  EXPECT_EQ(table.get<Tracked>("main", mine), nullptr);
  EXPECT_NE(table.get<Tracked>("second", theirs), nullptr);
  EXPECT_EQ(table.count("main"), 0u);

  // What the old document asked for and is made only now is not kept.
  const auto late = table.add("main", std::make_shared<Tracked>(alive), first);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "the document that asked for it is gone");
  // The refused resource must be gone too: the count is back to the one that "second" holds.
  EXPECT_EQ(alive, 1);
  EXPECT_TRUE(table.add("main", std::make_shared<Tracked>(alive), table.currentDocument("main")));
  EXPECT_NE(table.currentDocument("main"), first);
}

// Called without a table; the text depends on the id alone.
TEST(ResourceTable, NotFoundMessageNamesTheId) {
  EXPECT_EQ(ResourceTable::notFoundMessage(7), "resource 7 not found");
  EXPECT_EQ(ResourceTable::notFoundMessage(0), "resource 0 not found");
}

// The close command as the bridge routes it, for the web views main and
// second (both granted the command).
const unit_test::CatalogueGrants kAcl({"resources"}, {"main", "second"});

using unit_test::Answer;

class CloseCommand : public testing::Test {
 protected:
  // The command works on the fixture's own table, so entries that a test adds directly are the
  // ones it can close.
  CloseCommand() {
    shell::plugins::PluginHost host = unit_test::windowlessHost();
    host.resources = &table;
    shell::plugins::addGroup(plugins, shell::plugins::resourcesGroup(host), host);
  }

  // `view` is the web view the call comes from, and so the owner whose entries the command may
  // close.
  std::vector<Answer> close(const std::string& view, Json args) {
    return unit_test::routed(kAcl, plugins, "plugin:resources|close", std::move(args), view);
  }

  // Declared before the plugin table and so destroyed after it, since the group was built with a
  // pointer to it.
  ResourceTable table;
  shell::bridge::PluginTable plugins;
};

// The rows share one table and run in order. The first two change nothing, the third releases
// main's entry, the fourth finds it gone, and the last releases the other, so the counter reads 2,
// 2, 1, 1, 0.
TEST_F(CloseCommand, ReleasesOnlyTheCallersOwnResources) {
  int alive = 0;
  auto mine = table.add("main", std::make_shared<Tracked>(alive)).value();
  auto theirs = table.add("second", std::make_shared<Tracked>(alive)).value();
  const std::string mineText = "resource " + std::to_string(mine) + " not found";
  const std::string theirsText = "resource " + std::to_string(theirs) + " not found";
  struct Case {
    std::string view;
    Json args;
    Answer answer;
    int alive;
  };
  const Case cases[] = {
      {"main", {{"rid", theirs}}, {false, theirsText}, 2},  // as if it did not exist
      {"main", {{"rid", 12345}}, {false, "resource 12345 not found"}, 2},
      {"main", {{"rid", mine}}, {true, nullptr}, 1},
      {"main", {{"rid", mine}}, {false, mineText}, 1},  // already released
      {"second", {{"rid", theirs}}, {true, nullptr}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view + " " + c.args.dump());
    EXPECT_EQ(close(c.view, c.args), std::vector<Answer>{c.answer});
    EXPECT_EQ(alive, c.alive);
  }
}

TEST_F(CloseCommand, RefusesBadIdsWithOneClearMessage) {
  // In a new table this entry gets id 1. "1", 1.5 or true would hit it if the command converted
  // them to a number, and the size check at the end shows that it was left alone.
  ASSERT_TRUE(table.add("main", std::make_shared<Other>()));
  // The upper bound is 2 to the power of 53, up to which a double holds every whole number
  // exactly; the row one above it is refused. A null `rid` counts as missing, not as a wrong type.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "missing argument `rid`"},
      {Json{{"rid", nullptr}}, "missing argument `rid`"},
      {Json{{"rid", "1"}}, "invalid argument `rid`: expected a whole number from 0 to 9007199254740992"},
      {Json{{"rid", 1.5}}, "invalid argument `rid`: expected a whole number from 0 to 9007199254740992"},
      {Json{{"rid", -1}}, "invalid argument `rid`: expected a whole number from 0 to 9007199254740992"},
      {Json{{"rid", 9007199254740993ull}}, "invalid argument `rid`: expected a whole number from 0 to 9007199254740992"},
      {Json{{"rid", true}}, "invalid argument `rid`: expected a whole number from 0 to 9007199254740992"},
      {Json{{"rid", 1e300}}, "invalid argument `rid`: expected a whole number from 0 to 9007199254740992"},
      {Json::array({1}), "invalid arguments: expected an object"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(close("main", args), (std::vector<Answer>{{false, error}}));
  }
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
