// The access-control set: the shell's permission catalogue, the agent's
// capability resolved against it at build time, the constants the build
// step emits and the check the bridge runs for every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <span>

#include <unistd.h>

#include "codegen/capability.hpp"
#include "codegen/context_source.hpp"
#include "codegen/reflect.hpp"
#include "generated_context.hpp"
#include "shell/access.hpp"

namespace {

namespace fs = std::filesystem;
using codegen::Json;

// The one grant the agent's capability gives each command, as resolved and
// as the shell reads it.
const codegen::GrantData kMainWindowGrant{std::nullopt, {"main"}, {}, std::nullopt};
constexpr std::string_view kMain[] = {"main"};
constexpr shell::CommandGrant kMainWindowGrantView{std::nullopt, kMain, {}, std::nullopt};

const std::vector<codegen::PermissionGroup>& realCatalogue() {
  static const auto catalogue = codegen::loadPermissionCatalogue(PELLORA_SHELL_PERMISSIONS);
  return catalogue;
}

Json readJsonFile(const fs::path& file) { return Json::parse(std::ifstream(file)); }

// A fresh, empty folder under the temporary directory, of this process and
// test alone (CTest runs tests side by side).
fs::path scratchFolder(const std::string& name) {
  const fs::path folder = fs::path(testing::TempDir()) /
                          ("access_" + std::to_string(getpid()) + "_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

fs::path writeJson(const fs::path& file, const Json& value) {
  std::ofstream(file) << value.dump(2);
  return file;
}

codegen::AccessControlData resolveCapabilities(const std::vector<Json>& capabilities) {
  const fs::path folder = scratchFolder("capabilities");
  for (std::size_t i = 0; i < capabilities.size(); ++i)
    writeJson(folder / ("capability" + std::to_string(i) + ".json"), capabilities[i]);
  return codegen::resolveAccessControl(realCatalogue(), codegen::loadCapabilities(folder));
}

const codegen::PermissionGroup& group(const std::string& name) {
  const auto& catalogue = realCatalogue();
  auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const auto& g) { return g.name == name; });
  if (it == catalogue.end()) throw std::runtime_error("no group " + name);
  return *it;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class AgentAccess : public testing::Test {
 protected:
  codegen::AccessControlData acl =
      codegen::resolveAccessControl(realCatalogue(), codegen::loadCapabilities(PELLORA_CAPABILITIES));
};

TEST_F(AgentAccess, GrantsTheShellsDefaultSetsToLocalContentOfTheMainWindow) {
  ASSERT_EQ(acl.allowed.size(), 92u);
  std::map<std::string, std::size_t> perGroup;
  for (const auto& entry : acl.allowed) {
    const shell::CommandTarget target = shell::parseCommandKey(entry.key);
    ASSERT_TRUE(target.corePlugin) << entry.key;
    EXPECT_EQ(entry.key, "plugin:" + target.plugin + "|" + target.command);
    EXPECT_TRUE(contains(group(target.plugin).defaultSet, target.command)) << entry.key;
    ++perGroup[target.plugin];
    ASSERT_EQ(entry.grants.size(), 1u) << entry.key;
    EXPECT_EQ(entry.grants[0], kMainWindowGrant) << entry.key;
  }
  EXPECT_EQ(perGroup, (std::map<std::string, std::size_t>{{"app", 8},
                                                          {"event", 4},
                                                          {"image", 5},
                                                          {"menu", 22},
                                                          {"path", 8},
                                                          {"resources", 1},
                                                          {"tray", 12},
                                                          {"webview", 4},
                                                          {"window", 28}}));
  EXPECT_TRUE(std::adjacent_find(acl.allowed.begin(), acl.allowed.end(), [](const auto& a, const auto& b) {
                return !(a.key < b.key);
              }) == acl.allowed.end())
      << "keys are not strictly increasing";
  EXPECT_TRUE(acl.denied.empty());
  EXPECT_TRUE(acl.commandScopes.empty());
  EXPECT_TRUE(acl.globalScopes.empty());
  EXPECT_FALSE(acl.hasAppManifest);
}

TEST_F(AgentAccess, ManifestsDeclareAnAllowAndADenyPermissionPerCommand) {
  std::vector<std::string> names;
  for (const auto& manifest : acl.manifests) names.push_back(manifest.name);
  EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                             "core:resources", "core:tray", "core:webview", "core:window"}));
  ASSERT_EQ(acl.manifests.size(), 10u);
  EXPECT_EQ(acl.manifests[0].defaultSet,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(acl.manifests[0].permissions.empty());

  for (const auto& manifest : std::span(acl.manifests).subspan(1)) {
    SCOPED_TRACE(manifest.name);
    const codegen::PermissionGroup& g = group(manifest.name.substr(5));
    ASSERT_EQ(manifest.permissions.size(), 2 * g.commands.size());
    std::map<std::string, codegen::PermissionData> byId;
    for (const auto& permission : manifest.permissions) byId[permission.identifier] = permission;
    for (const auto& command : g.commands) {
      std::string dashed = command;
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      EXPECT_EQ(byId["allow-" + dashed], (codegen::PermissionData{"allow-" + dashed, {command}, {}}));
      EXPECT_EQ(byId["deny-" + dashed], (codegen::PermissionData{"deny-" + dashed, {}, {command}}));
    }
    ASSERT_EQ(manifest.defaultSet.size(), g.defaultSet.size());
    for (const auto& id : manifest.defaultSet) EXPECT_TRUE(byId.contains(id)) << id;
  }
}

TEST(PermissionCatalogue, LeavesCommandsThatChangeThingsOutOfTheDefaultSets) {
  for (const char* name : {"event", "image", "menu", "path", "resources", "tray"}) {
    const auto& g = group(name);
    EXPECT_EQ(std::set(g.commands.begin(), g.commands.end()), std::set(g.defaultSet.begin(), g.defaultSet.end()))
        << name;
  }
  const std::pair<const char*, const char*> changing[] = {
      {"app", "app_hide"},          {"app", "set_app_theme"},
      {"app", "set_dock_visibility"}, {"webview", "create_webview_window"},
      {"webview", "webview_close"}, {"webview", "clear_all_browsing_data"},
      {"window", "create"},         {"window", "close"},
      {"window", "destroy"},        {"window", "set_title"},
      {"window", "set_always_on_top"}, {"window", "set_cursor_position"},
      {"window", "start_dragging"}, {"window", "set_content_protected"},
  };
  for (const auto& [name, command] : changing) {
    EXPECT_TRUE(contains(group(name).commands, command)) << name << " " << command;
    EXPECT_FALSE(contains(group(name).defaultSet, command)) << name << " " << command;
  }
}

TEST(PermissionCatalogue, RejectsMalformedGroups) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    const char* message;
  };
  auto rewrite = [](const char* file, std::function<void(Json&)> edit) {
    return [=](const fs::path& folder) {
      Json json = readJsonFile(folder / file);
      edit(json);
      writeJson(folder / file, json);
    };
  };
  const Case cases[] = {
      {"default command not among the commands",
       rewrite("tray.json", [](Json& j) { j["default"].push_back("fly"); }),
       "permission group tray: default command `fly` is not one of its commands"},
      {"command listed twice", rewrite("event.json", [](Json& j) { j["commands"].push_back("emit"); }),
       "permission group event: command `emit` listed twice"},
      {"command name with a dash", rewrite("image.json", [](Json& j) { j["commands"].push_back("from-url"); }),
       "permission group image: `from-url` is not a command name"},
      {"command name with a bar", rewrite("image.json", [](Json& j) { j["commands"].push_back("a|b"); }),
       "permission group image: `a|b` is not a command name"},
      {"unknown key", rewrite("path.json", [](Json& j) { j["defaults"] = Json::array(); }),
       "permission group path: unknown key `defaults`"},
      {"group that core:default includes is missing", [](const fs::path& folder) { fs::remove(folder / "menu.json"); },
       "permission catalogue: no group `menu`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = scratchFolder("catalogue");
    for (const auto& entry : fs::directory_iterator(PELLORA_SHELL_PERMISSIONS))
      fs::copy_file(entry.path(), folder / entry.path().filename());
    c.change(folder);
    try {
      codegen::catalogueManifests(codegen::loadPermissionCatalogue(folder));
      ADD_FAILURE() << "accepted";
    } catch (const codegen::ConfigError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(ResolveCapabilities, FailsWithAMessageThatNamesTheProblem) {
  const Json main = readJsonFile(fs::path(PELLORA_CAPABILITIES) / "main.json");
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"unknown permission", [](Json& c) { c["permissions"].push_back("core:window:allow-fly"); },
       "capability main-window: unknown permission `core:window:allow-fly`"},
      {"unknown plugin", [](Json& c) { c["permissions"] = {"core:storage:default"}; },
       "capability main-window: unknown permission `core:storage:default`"},
      {"bare set name", [](Json& c) { c["permissions"] = {"default"}; },
       "capability main-window: unknown permission `default`"},
      {"command name instead of permission", [](Json& c) { c["permissions"] = {"core:window:allow-set_title"}; },
       "capability main-window: unknown permission `core:window:allow-set_title`"},
      {"unknown field", [](Json& c) { c["platforms"] = {"linux"}; }, "capability main-window: unknown key `platforms`"},
      {"missing field", [](Json& c) { c.erase("webviews"); }, "capability main-window: missing key `webviews`"},
      {"mistyped field", [](Json& c) { c["local"] = "yes"; },
       "capability main-window.local: expected true or false, found \"yes\""},
      {"no identifier", [](Json& c) { c.erase("identifier"); },
       "capability capability0.json: missing key `identifier`"},
      {"no window or web view", [](Json& c) { c["windows"] = Json::array(); },
       "capability main-window: names no window and no web view"},
      {"no content", [](Json& c) { c["local"] = false; },
       "capability main-window: grants to no content (local is false and remoteUrls is empty)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json capability = main;
    c.change(capability);
    try {
      resolveCapabilities({capability});
      ADD_FAILURE() << "accepted";
    } catch (const codegen::ConfigError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  try {
    resolveCapabilities({main, main});
    ADD_FAILURE() << "accepted the same identifier twice";
  } catch (const codegen::ConfigError& error) {
    EXPECT_STREQ(error.what(), "capability main-window: defined twice");
  }
}

// Two capabilities: the main window may read window state from local
// content and from the vendor's pages, but not the title; settings windows
// (and the "panel" web view) may read the title, from local content only.
TEST(ResolveCapabilities, MergesGrantsAndDenialsOfSeveralCapabilities) {
  const codegen::AccessControlData acl = resolveCapabilities({
      Json{{"identifier", "main-window"},
           {"description", ""},
           {"windows", {"main"}},
           {"webviews", Json::array()},
           {"local", true},
           {"remoteUrls", {"https://*.pellora.example/*"}},
           {"permissions", {"core:window:default", "core:window:deny-title"}}},
      Json{{"identifier", "settings"},
           {"description", ""},
           {"windows", {"settings-*"}},
           {"webviews", {"panel"}},
           {"local", true},
           {"remoteUrls", Json::array()},
           {"permissions", {"core:window:allow-title", "core:window:allow-title", "core:event:allow-emit"}}},
  });
  const codegen::GrantData mainLocal{std::nullopt, {"main"}, {}, std::nullopt};
  const codegen::GrantData mainRemote{"https://*.pellora.example/*", {"main"}, {}, std::nullopt};
  const codegen::GrantData settings{std::nullopt, {"settings-*"}, {"panel"}, std::nullopt};

  EXPECT_EQ(acl.denied, (std::vector<codegen::CommandAccessData>{{"plugin:window|title", {mainLocal, mainRemote}}}));
  EXPECT_EQ(acl.allowed.size(), 29u);  // the window group's default set, and emit
  auto entry = [&](const std::string& key) {
    auto it = std::find_if(acl.allowed.begin(), acl.allowed.end(), [&](const auto& e) { return e.key == key; });
    return it == acl.allowed.end() ? std::vector<codegen::GrantData>{} : it->grants;
  };
  EXPECT_EQ(entry("plugin:window|title"), (std::vector<codegen::GrantData>{mainLocal, mainRemote, settings}));
  EXPECT_EQ(entry("plugin:window|is_visible"), (std::vector<codegen::GrantData>{mainLocal, mainRemote}));
  EXPECT_EQ(entry("plugin:event|emit"), (std::vector<codegen::GrantData>{settings}));

  const codegen::AccessControlView view(acl);

  struct Case {
    std::string key;
    shell::Origin origin;
    const char* window;
    const char* webview;
    bool allowed;
  };
  const shell::Origin local = shell::Origin::localContent();
  const shell::Origin vendor = shell::Origin::remote("https://app.pellora.example/status");
  const Case cases[] = {
      {"plugin:window|title", local, "main", "main", false},        // denied there
      {"plugin:window|title", vendor, "main", "main", false},       // denied for remote content too
      {"plugin:window|title", local, "settings-2", "x", true},      // the denial names other windows
      {"plugin:window|title", local, "other", "panel", true},       // a web view pattern is enough
      {"plugin:window|title", vendor, "settings-2", "panel", false},  // settings grants local content only
      {"plugin:window|is_visible", vendor, "main", "main", true},
      {"plugin:window|is_visible", shell::Origin::remote("https://pellora.example.evil/x"), "main", "main", false},
      {"plugin:window|is_visible", shell::Origin::remote("http://app.pellora.example/x"), "main", "main", false},
      {"plugin:event|emit", local, "main", "main", false},
      {"plugin:event|emit", local, "settings-", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " from " + (c.origin.local ? "local" : c.origin.url) + " in " + c.window + "/" + c.webview);
    EXPECT_EQ(shell::checkAccess(view.set(), c.key, c.origin, c.window, c.webview).allowed, c.allowed);
  }
}

TEST(AccessCheck, AgentSet) {
  const shell::ApplicationContext context = pellora::buildApplicationContext();
  const shell::AccessControlSet& acl = context.accessControl;
  const shell::Origin local = shell::Origin::localContent();
  const shell::Origin remote = shell::Origin::remote("https://pellora.example/");
  struct Case {
    std::string key;
    shell::Origin origin;
    const char* window;
    bool allowed;
    shell::CommandTarget target;
  };
  const Case cases[] = {
      // The default sets, from the main window's own page.
      {"plugin:window|title", local, "main", true, {true, "window", "title"}},
      {"plugin:path|join", local, "main", true, {true, "path", "join"}},
      {"plugin:tray|new", local, "main", true, {true, "tray", "new"}},
      {"plugin:app|shell_version", local, "main", true, {true, "app", "shell_version"}},
      {"plugin:resources|close", local, "main", true, {true, "resources", "close"}},
      // Commands outside the default sets, unknown plugins and malformed keys.
      {"plugin:window|set_title", local, "main", false, {true, "window", "set_title"}},
      {"plugin:app|app_hide", local, "main", false, {true, "app", "app_hide"}},
      {"plugin:webview|create_webview_window", local, "main", false, {true, "webview", "create_webview_window"}},
      {"plugin:storage|get", local, "main", false, {true, "storage", "get"}},
      {"plugin:window", local, "main", false, {true, "window", ""}},
      {"plugin:Window|title", local, "main", false, {true, "Window", "title"}},
      {"plugin:window|title|x", local, "main", false, {true, "window", "title"}},
      {"plugin:|title", local, "main", false, {true, "", "title"}},
      {"plugin:window|", local, "main", false, {true, "window", ""}},
      {"plugin:window|title ", local, "main", false, {true, "window", "title "}},
      // Other windows.
      {"plugin:window|title", local, "settings", false, {true, "window", "title"}},
      {"plugin:window|title", local, "main2", false, {true, "window", "title"}},
      {"plugin:window|title", local, "Main", false, {true, "window", "title"}},
      // Remote content gets nothing, not even the agent's own commands.
      {"plugin:window|title", remote, "main", false, {true, "window", "title"}},
      {"get_organization_id", remote, "main", false, {false, "", "get_organization_id"}},
      // The agent's own commands from local content are not checked.
      {"get_organization_id", local, "main", true, {false, "", "get_organization_id"}},
      {"get_organization_id", local, "settings", true, {false, "", "get_organization_id"}},
      {"no_such_command", local, "main", true, {false, "", "no_such_command"}},
      {"", local, "main", true, {false, "", ""}},  // the handler answers "Command  not found"
      {"", remote, "main", false, {false, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("`" + c.key + "` from " + (c.origin.local ? "local" : c.origin.url) + " in " + c.window);
    const shell::AccessDecision decision = shell::checkAccess(acl, c.key, c.origin, c.window, c.window);
    EXPECT_EQ(decision.allowed, c.allowed);
    EXPECT_EQ(static_cast<bool>(decision), c.allowed);
    EXPECT_EQ(decision.target, c.target);
    EXPECT_EQ(shell::parseCommandKey(c.key), c.target);
    if (!c.allowed) {
      EXPECT_EQ(decision.error, "Command " + c.key + " not allowed by ACL");
      EXPECT_TRUE(decision.grants.empty());
    } else if (c.target.corePlugin) {
      ASSERT_EQ(decision.grants.size(), 1u);
      EXPECT_EQ(*decision.grants[0], kMainWindowGrantView);
      const auto entry = std::find_if(acl.allowed.begin(), acl.allowed.end(),
                                      [&](const auto& e) { return e.key == c.key; });
      ASSERT_NE(entry, acl.allowed.end());
      EXPECT_EQ(decision.grants[0], &entry->grants[0]) << "the grant is not the set's own";
      EXPECT_TRUE(decision.error.empty());
    } else {
      EXPECT_TRUE(decision.grants.empty());
      EXPECT_TRUE(decision.error.empty());
    }
  }
}

// With an application manifest the agent's commands are checked like the
// shell's; denials win over grants.
TEST(AccessCheck, AppManifestAndDenials) {
  static constexpr std::string_view kAny[] = {"*"};
  static constexpr std::string_view kSettings[] = {"settings"};
  static constexpr shell::CommandGrant kInMain[] = {{std::nullopt, kMain, {}, std::nullopt}};
  static constexpr shell::CommandGrant kAnywhere[] = {{std::nullopt, kAny, {}, std::nullopt}};
  static constexpr shell::CommandGrant kInSettings[] = {{std::nullopt, kSettings, {}, std::nullopt}};
  static constexpr shell::CommandAccess kAllowed[] = {{"get_organization_id", kInMain},
                                                      {"plugin:window|close", kAnywhere}};
  static constexpr shell::CommandAccess kDenied[] = {{"plugin:window|close", kInSettings}};
  shell::AccessControlSet acl;
  acl.allowed = kAllowed;
  acl.denied = kDenied;
  acl.hasAppManifest = true;
  const shell::Origin local = shell::Origin::localContent();
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"get_organization_id", "main", true},
      {"get_organization_id", "other", false},
      {"set_organization_id", "main", false},
      {"plugin:window|close", "main", true},
      {"plugin:window|close", "settings", false},
      {"plugin:window|close", "settings-2", true},
  };
  for (const auto& [key, window, allowed] : cases) {
    SCOPED_TRACE(std::string(key) + " in " + window);
    const shell::AccessDecision decision = shell::checkAccess(acl, key, local, window, "");
    EXPECT_EQ(decision.allowed, allowed);
    EXPECT_EQ(decision.error, allowed ? "" : shell::notAllowedMessage(key));
  }
}

TEST(AccessCheck, WildcardPatterns) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "Main", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "any label at all", true},
      {"main-*", "main-2", true},
      {"main-*", "main-", true},
      {"main-*", "main", false},
      {"*-panel", "left-panel", true},
      {"a*b*c", "aXXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "aXbY", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "\xc3\xbc", true},           // one character of two bytes
      {"??", "\xc3\xbc", false},
      {"*?", "\xe2\x82\xac", true},
      {"??*", "\xe2\x82\xac", false},
      {"w?n", "w\xc3\xbcn", true},
      {"[ab]", "a", false},  // no character classes: brackets are plain bytes
      {"[ab]", "[ab]", true},
      {"https://*.pellora.example/*", "https://app.pellora.example/", true},
      {"https://*.pellora.example/*", "https://pellora.example/", false},
  };
  for (const auto& [pattern, text, matches] : cases)
    EXPECT_EQ(shell::wildcardMatch(pattern, text), matches) << "`" << pattern << "` against `" << text << "`";
}

TEST(GeneratedAccessControl, IsTheSetResolvedFromTheCapabilities) {
  const codegen::AccessControlData expected =
      codegen::resolveAccessControl(realCatalogue(), codegen::loadCapabilities(PELLORA_CAPABILITIES));
  EXPECT_TRUE(pellora::buildApplicationContext().accessControl == codegen::AccessControlView(expected).set());
  EXPECT_EQ(codegen::loadContextInputs(PELLORA_AGENT_JSON).accessControl, expected);
}

TEST(GeneratedAccessControl, WritesEachListOnce) {
  const auto source = codegen::accessControlSource(
      codegen::resolveAccessControl(realCatalogue(), codegen::loadCapabilities(PELLORA_CAPABILITIES)));
  EXPECT_EQ(source.expression, "kAccessControl");
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = source.definitions.find(text); at != std::string::npos; at = source.definitions.find(text, at + 1))
      ++n;
    return n;
  };
  // The 92 keys share one list of grants, which refers to one list {"main"}.
  EXPECT_EQ(count("constexpr shell::CommandGrant "), 1u);
  EXPECT_EQ(count("= {\"main\"sv};"), 1u);
  // allow-title's allowed and deny-title's denied commands are the same list.
  EXPECT_EQ(count("= {\"title\"sv};"), 1u);
}

TEST(GeneratedAccessControl, ContextSourceChangesWithTheSet) {
  codegen::ContextInputs inputs = codegen::loadContextInputs(PELLORA_AGENT_JSON);
  const std::string before = codegen::contextSource(inputs, "app::build", "context.hpp");
  inputs.accessControl.allowed[0].grants[0].windows = {"main", "settings"};
  EXPECT_NE(codegen::contextSource(inputs, "app::build", "context.hpp"), before);
}

}  // namespace
