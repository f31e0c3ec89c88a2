// The operation groups' command tables against the permission catalogue,
// and the one host that dispatches every group (no display needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue_grants.hpp"
#include "routed.hpp"
#include "events/hub.hpp"
#include "plugins/command_table.hpp"
#include "plugins/resources.hpp"
#include "source_paths.hpp"

namespace {

using shell::Json;
using unit_test::Answer;

// A host with every part a group may need, so that every group carries its
// commands.
class Groups : public testing::Test {
 protected:
  Groups() {
    host = unit_test::windowlessHost();
    host.context = &context;
    host.resources = &resources;
    host.events = &hub;
    plugins = shell::plugins::builtinPlugins(host);
  }

  std::set<std::string> groupNames() {
    std::set<std::string> names;
    for (const auto& group : shell::plugins::builtinGroups(host)) names.insert(group.name);
    return names;
  }

  shell::ApplicationContext context;
  shell::plugins::ResourceTable resources;
  shell::events::Hub hub{[](const std::string&, const std::string&) {}, [](std::string_view) { return true; }};
  shell::plugins::PluginHost host;
  shell::bridge::PluginTable plugins;
};

// What a page may be granted and what the shell carries are the same
// commands: a command missing from a table would be granted and never
// found, one missing from the catalogue could never be granted.
TEST_F(Groups, EveryGroupCarriesExactlyTheCommandsOfItsCatalogueFile) {
  // How many commands each group has, written out: a command dropped from
  // both the table and the catalogue shows here.
  const std::map<std::string, std::size_t> kCounts = {{"app", 13},  {"event", 4}, {"image", 5},
                                                      {"menu", 22}, {"path", 8},  {"resources", 1},
                                                      {"webview", 16}, {"window", 72}};
  for (const auto& group : shell::plugins::builtinGroups(host)) {
    SCOPED_TRACE(group.name);
    std::vector<std::string> carried;
    for (const auto& command : group.commands) carried.emplace_back(command.name);
    std::sort(carried.begin(), carried.end());
    std::vector<std::string> catalogued = unit_test::catalogueCommands(group.name);
    std::sort(catalogued.begin(), catalogued.end());
    EXPECT_EQ(carried, catalogued);
    EXPECT_EQ(carried.size(), kCounts.count(group.name) ? kCounts.at(group.name) : 0u);
  }
}

// Every catalogue file but the tray's has its group; the tray's commands
// may be granted, and are then "plugin tray not found".
TEST_F(Groups, EveryCatalogueFileButTheTraysHasAGroup) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(source_paths::kShellPermissions))
    files.insert(entry.path().stem().string());
  std::set<std::string> expected = groupNames();
  expected.insert("tray");
  EXPECT_EQ(files, expected);
  const unit_test::CatalogueGrants tray({"tray"});
  ASSERT_FALSE(tray.keys().empty());
  EXPECT_EQ(unit_test::routed(tray, plugins, tray.keys().front(), Json::object()),
            (std::vector<Answer>{{false, "plugin tray not found"}}));
}

// The host refuses what no command takes, the same way for every command
// of every group, before the command runs or looks for its window.
TEST_F(Groups, EveryCommandRefusesArgumentsThatAreNotAnObject) {
  const unit_test::CatalogueGrants all({"app", "event", "image", "menu", "path", "resources", "webview", "window"});
  ASSERT_GT(all.keys().size(), 100u);
  for (const Json& args : {Json::array({1}), Json("label"), Json(5)}) {
    for (const auto& key : all.keys()) {
      SCOPED_TRACE(key + " " + args.dump());
      EXPECT_EQ(unit_test::routed(all, plugins, key, args),
                (std::vector<Answer>{{false, "invalid arguments: expected an object"}}));
    }
  }
}

// A name a group's table lacks is not found, answered once, whatever the group.
TEST_F(Groups, ANameATableLacksIsNotFound) {
  for (const auto& name : groupNames()) {
    const std::string key = "plugin:" + name + "|no_such_command";
    const unit_test::CatalogueGrants grants({}, {"main"}, {key});
    EXPECT_EQ(unit_test::routed(grants, plugins, key, Json::object()),
              (std::vector<Answer>{{false, "Command " + key + " not found"}}));
  }
}

}  // namespace
