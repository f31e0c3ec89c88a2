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
#include "shell/url_pattern.hpp"
#include "source_paths.hpp"

namespace {

namespace fs = std::filesystem;
using codegen::Json;

// The one grant the agent's capability gives each command, as resolved and
// as the shell reads it.
const codegen::GrantData kMainWindowGrant{std::nullopt, {"main"}, {}, std::nullopt};
constexpr std::string_view kMain[] = {"main"};
constexpr shell::CommandGrant kMainWindowGrantView{std::nullopt, kMain, {}, std::nullopt};

const std::vector<codegen::PermissionGroup>& realCatalogue() {
  static const auto catalogue = codegen::loadPermissionCatalogue(source_paths::kShellPermissions);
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
      codegen::resolveAccessControl(realCatalogue(), codegen::loadCapabilities(source_paths::kCapabilities));
};

// Every key the agent's page is granted, written out here rather than read
// from the catalogue: a key swapped for another in a group fails this test.
const std::map<std::string, std::vector<std::string>> kGrantedCommands = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"event",
     {"emit", "emit_to", "listen", "unlisten"}},
    {"image",
     {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
      "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
      "set_enabled", "set_icon", "set_text", "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources",
     {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
      "title"}},
};

TEST_F(AgentAccess, GrantsTheShellsDefaultSetsToLocalContentOfTheMainWindow) {
  ASSERT_EQ(acl.allowed.size(), 92u);
  std::map<std::string, std::vector<std::string>> granted;
  for (const auto& entry : acl.allowed) {
    const shell::CommandTarget target = shell::parseCommandKey(entry.key);
    ASSERT_TRUE(target.corePlugin) << entry.key;
    EXPECT_EQ(entry.key, "plugin:" + target.plugin + "|" + target.command);
    EXPECT_TRUE(contains(group(target.plugin).defaultSet, target.command)) << entry.key;
    granted[target.plugin].push_back(target.command);
    ASSERT_EQ(entry.grants.size(), 1u) << entry.key;
    EXPECT_EQ(entry.grants[0], kMainWindowGrant) << entry.key;
  }
  EXPECT_EQ(granted, kGrantedCommands);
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
    for (const auto& entry : fs::directory_iterator(source_paths::kShellPermissions))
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
  const Json main = readJsonFile(fs::path(source_paths::kCapabilities) / "main.json");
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
    EXPECT_EQ(shell::checkAccess(view.set(), c.key, c.origin, c.window, c.webview).ok(), c.allowed);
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
    const auto decision = shell::checkAccess(acl, c.key, c.origin, c.window, c.window);
    EXPECT_EQ(decision.ok(), c.allowed);
    EXPECT_EQ(static_cast<bool>(decision), c.allowed);
    EXPECT_EQ(shell::parseCommandKey(c.key), c.target);
    if (!decision) {
      EXPECT_EQ(decision.error(), "Command " + c.key + " not allowed by ACL");
      continue;
    }
    EXPECT_EQ(decision->target, c.target);
    if (c.target.corePlugin) {
      ASSERT_EQ(decision->grants.size(), 1u);
      EXPECT_EQ(*decision->grants[0], kMainWindowGrantView);
      const auto entry = std::find_if(acl.allowed.begin(), acl.allowed.end(),
                                      [&](const auto& e) { return e.key == c.key; });
      ASSERT_NE(entry, acl.allowed.end());
      EXPECT_EQ(decision->grants[0], &entry->grants[0]) << "the grant is not the set's own";
    } else {
      EXPECT_TRUE(decision->grants.empty());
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
    const auto decision = shell::checkAccess(acl, key, local, window, "");
    EXPECT_EQ(decision.ok(), allowed);
    if (!decision) {
      EXPECT_EQ(decision.error(), shell::notAllowedMessage(key));
    }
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

TEST(UrlPatterns, MatchComponentByComponent) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      // A wildcard in the host stays in the host.
      {"https://*.example.com/*", "https://app.example.com/", true},
      {"https://*.example.com/*", "https://a.b.example.com/x/y", true},
      {"https://*.example.com/*", "https://example.com/", false},  // the domain itself is not under it
      {"https://*.example.com/*", "https://badexample.com/", false},
      {"https://*.example.com/*", "https://evil.net/?.example.com/", false},
      {"https://*.example.com/*", "https://evil.net/.example.com/", false},
      {"https://*.example.com/*", "https://evil.net#.example.com/", false},
      {"https://*.example.com/*", "https://app.example.com@evil.net/", false},
      {"https://*.example.com/*", "https://evil.net:443.example.com/", false},
      {"https://*.example.com/*", "https://app.example.com.evil.net/", false},
      {"https://*/*", "https://anything.net/x?y", true},
      {"https://*", "https://anything.net/", true},
      {"https://*", "https://anything.net/x", false},
      // A "*" glued to the host is no pattern, so it matches nothing.
      {"https://example.com*", "https://example.com.evil.net/", false},
      {"https://example.com*", "https://example.com@evil.net/", false},
      {"https://example.com*", "https://example.com/", false},
      {"https://example.com/*", "https://example.com.evil.net/", false},
      {"https://example.com/*", "https://example.com@evil.net/", false},
      // User info never matches, even where the host would.
      {"https://example.com/*", "https://user@example.com/", false},
      {"https://example.com/*", "https://user:secret@example.com/", false},
      {"https://*/*", "https://@example.com/", false},
      // Scheme and host without regard to case; the path with it.
      {"https://example.com/", "HTTPS://EXAMPLE.COM/", true},
      {"HTTPS://Example.COM/", "https://example.com/", true},
      {"https://*.example.com/*", "https://APP.Example.Com/x", true},
      {"https://example.com/a", "https://example.com/A", false},
      {"https://example.com/*", "http://example.com/", false},
      {"http://example.com/*", "https://example.com/", false},
      {"https://example.com/*", "wss://example.com/", false},
      // Ports: none in the pattern means the scheme's default.
      {"https://example.com/*", "https://example.com:443/", true},
      {"https://example.com/*", "https://example.com:8443/", false},
      {"https://example.com/*", "https://example.com:80/", false},
      {"http://example.com/*", "http://example.com:80/", true},
      {"http://example.com/*", "http://example.com:443/", false},
      {"ws://example.com/*", "ws://example.com:80/", true},
      {"wss://example.com/*", "wss://example.com:443/", true},
      {"wss://example.com/*", "wss://example.com:80/", false},
      {"app://example.com/", "app://example.com/", true},
      {"app://example.com/", "app://example.com:80/", false},  // no default port known
      {"https://example.com:443/", "https://example.com/", true},
      {"https://example.com:8443/*", "https://example.com:8443/a", true},
      {"https://example.com:8443/*", "https://example.com/a", false},
      {"https://example.com:8443/*", "https://example.com:8444/a", false},
      {"https://example.com:08443/*", "https://example.com:8443/a", true},
      {"https://example.com:*/*", "https://example.com:1/a", true},
      {"https://example.com:*/*", "https://example.com/a", true},
      {"https://*.example.com:*/*", "https://a.example.com:65535/", true},
      {"https://example.com:*/*", "https://example.com:65536/", false},
      {"https://example.com:*/*", "https://example.com:/", false},
      {"https://example.com:*/*", "https://example.com:8x/", false},
      // Paths and queries.
      {"https://example.com/app/*", "https://example.com/app/", true},
      {"https://example.com/app/*", "https://example.com/app/x/y", true},
      {"https://example.com/app/*", "https://example.com/app/x?y=1", true},
      {"https://example.com/app/*", "https://example.com/app", false},
      {"https://example.com/app/*", "https://example.com/apple", false},
      {"https://example.com/app", "https://example.com/app?x=1", false},
      {"https://example.com/app?x=*", "https://example.com/app?x=1", true},
      {"https://example.com/app?x=*", "https://example.com/app?y=1", false},
      {"https://example.com/app?x=*", "https://example.com/app", false},
      {"https://example.com/a?b", "https://example.com/aXb", false},  // "?" is no wildcard here
      {"https://example.com/*.html", "https://example.com/a/b.html", true},
      {"https://example.com/*.html", "https://example.com/a/b.html5", false},
      {"https://example.com/*/end", "https://example.com/a/b/end", true},
      {"https://example.com/*/end", "https://example.com/a/b/end/x", false},
      {"https://example.com/*", "https://example.com/%2e%2e", false},
      {"https://example.com/app/*", "https://example.com/app/../admin", false},
      {"https://example.com/app/*", "https://example.com/app/%2E%2e/admin", false},
      {"https://example.com/app/*", "https://example.com/app/.%2e/admin", false},
      {"https://example.com/app/*", "https://example.com/app/./x", false},
      {"https://example.com/app/*", "https://example.com/app/..x", true},  // a name, not a segment ".."
      {"https://example.com/app/*", "https://example.com/app\\..\\admin", false},
      {"https://example.com/*", "https://example.com/a%20b", true},
      // Without a path: the root only.
      {"https://example.com", "https://example.com/", true},
      {"https://example.com", "https://example.com", true},
      {"https://example.com", "https://example.com/x", false},
      {"https://example.com", "https://example.com/?q", false},
      {"https://example.com/", "https://example.com?q", false},
      // Fragments are ignored.
      {"https://example.com/a", "https://example.com/a#top", true},
      {"https://example.com/a?x=1", "https://example.com/a?x=1#f", true},
      {"https://example.com/", "https://example.com#/a", true},
      {"https://example.com/a*", "https://example.com/b#/a", false},
      {"https://example.com/a*", "https://example.com/b?#/a", false},
      // IPv6 literals, compared as written.
      {"http://[::1]:8080/*", "http://[::1]:8080/x", true},
      {"http://[::1]:8080/*", "http://[::1]/x", false},
      {"http://[::1]:8080/*", "http://[::2]:8080/x", false},
      {"http://[::1]/", "http://[::1]/", true},
      {"http://[FE80::1]/", "http://[fe80::1]/", true},
      {"http://*/*", "http://[::1]:80/", true},
      {"http://*.1]/*", "http://[::1]/", false},
      // URLs not in the form a web view reports.
      {"https://*/*", "", false},
      {"https://*/*", "about:blank", false},
      {"https://*/*", "https:example.com/", false},
      {"https://*/*", "https:/example.com/", false},
      {"https://*/*", "https:///x", false},
      {"https://*/*", "https://exa mple.com/", false},
      {"https://*/*", "https://example.com/a b", false},
      {"https://*/*", "https://exam%70le.com/", false},
      {"https://*/*", "https://ex\xc3\xa4mple.com/", false},
      {"https://*/*", "https://a..b/", false},
      {"https://*/*", "https://[::1/", false},
      {"https://*/*", "https://[::1]x/", false},
      {"https://*/*", "https://example.com:8080:90/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::urlPatternMatch(c.pattern, c.url), c.matches) << "`" << c.pattern << "` against `" << c.url << "`";
}

TEST(UrlPatterns, SayWhyATextIsNoPattern) {
  const std::string badStar = "has a \"*\" in the host other than the whole host or a first label \"*.\"";
  const std::string badHost = "has a host that is neither a host name nor an IPv6 address in brackets";
  const std::string badPort = "has a port that is neither a number up to 65535 nor \"*\"";
  const std::string badScheme = "has a scheme other than a letter, then letters, digits, \"+\", \"-\" and \".\"";
  const std::string badCharacter =
      "has a character that is not printable ASCII (a space, a control character, or one to percent-encode)";
  const std::string badPath = "has a \"\\\" or a \".\" or \"..\" segment in its path, which no page's URL has";
  const std::pair<std::string, std::string> cases[] = {
      {"", "is empty"},
      {"https://example.com*", badStar},
      {"https://example.com*/", badStar},
      {"https://ex*ample.com/", badStar},
      {"https://*example.com/", badStar},
      {"https://app.*.example.com/", badStar},
      {"https://*.*.example.com/", badStar},
      {"https://**/", badStar},
      {"https://*./", "has a domain after \"*.\" that is not a host name"},
      {"https://*.[::1]/", "has a domain after \"*.\" that is not a host name"},
      {"https://user@example.com/", "has user info (\"@\")"},
      {"https://user:secret@example.com/", "has user info (\"@\")"},
      {"https://@example.com/", "has user info (\"@\")"},
      {"https://*@example.com/", "has user info (\"@\")"},
      {"https://example.com/#top", "has a fragment (\"#\")"},
      {"https://example.com#", "has a fragment (\"#\")"},
      {"example.com/*", "has no \"://\" after the scheme"},
      {"https:/example.com/", "has no \"://\" after the scheme"},
      {"://example.com/", "has an empty scheme"},
      {"*://example.com/", badScheme},
      {"1http://example.com/", badScheme},
      {"ht tp://example.com/", badCharacter},
      {"https:///path", "has an empty host"},
      {"https://", "has an empty host"},
      {"https://:443/", "has an empty host"},
      {"https://example.com:/", "has an empty port"},
      {"https://example.com:65536/", badPort},
      {"https://example.com:123456/", badPort},
      {"https://example.com:http/", badPort},
      {"https://example.com:-1/", badPort},
      {"https://example.com:8*/", badPort},
      {"https://example.com:8080:90/", badPort},
      {"https://example.com?x=1", "has a query without a path (the path starts with \"/\")"},
      {"https://exa mple.com/", badCharacter},
      {"https://example.com/a b", badCharacter},
      {"https://example.com/a\tb", badCharacter},
      {"https://ex\xc3\xa4mple.com/", badCharacter},
      {"https://example.com/app/../admin", badPath},
      {"https://example.com/./", badPath},
      {"https://example.com/%2e%2E/", badPath},
      {"https://example.com/a\\b", badPath},
      {"https://exa$mple.com/", badHost},
      {"https://example..com/", badHost},
      {"https://example.com./", badHost},
      {"https://.example.com/", badHost},
      {"https://[::1/", badHost},
      {"https://[::1]x/", badHost},
      {"https://[example]/", badHost},
      {"https://[]/", badHost},
  };
  for (const auto& [pattern, error] : cases) {
    EXPECT_EQ(shell::urlPatternError(pattern), error) << "`" << pattern << "`";
    EXPECT_FALSE(shell::urlPatternMatch(pattern, pattern)) << "`" << pattern << "`";
  }
  for (const char* pattern : {"https://example.com", "https://*.example.com/*", "https://*", "http://[::1]:8080/*",
                              "app+x.y-z://host_name-1/", "https://example.com:*/a?b=*", "wss://example.com:443/",
                              "https://example.com/app/..x/*?a=../b"})
    EXPECT_EQ(shell::urlPatternError(pattern), std::nullopt) << "`" << pattern << "`";
}

// Remote grants are matched on the page's URL, and the grants that
// admitted a request come back with the decision, pointing into the set.
TEST(AccessCheck, RemoteGrantsMatchThePageUrl) {
  static constexpr std::string_view kAny[] = {"*"};
  static constexpr shell::CommandGrant kGrants[] = {
      {std::nullopt, kMain, {}, std::nullopt},
      {"https://*.pellora.example/*", kMain, {}, std::nullopt},
      {"https://docs.pellora.example/*", kAny, {}, std::uint64_t{7}},
      {"https://pellora.example*", kAny, {}, std::nullopt},  // no pattern: grants nothing
  };
  static constexpr shell::CommandAccess kAllowed[] = {{"plugin:window|title", kGrants}};
  shell::AccessControlSet acl;
  acl.allowed = kAllowed;
  struct Case {
    shell::Origin origin;
    const char* window;
    std::vector<std::size_t> grants;  // indices into kGrants; none: refused
  };
  const Case cases[] = {
      {shell::Origin::localContent(), "main", {0}},
      {shell::Origin::localContent(), "other", {}},
      {shell::Origin::remote("https://app.pellora.example/status"), "main", {1}},
      {shell::Origin::remote("https://docs.pellora.example/guide?page=2#top"), "main", {1, 2}},
      {shell::Origin::remote("https://docs.pellora.example/guide"), "other", {2}},
      {shell::Origin::remote("https://app.pellora.example/status"), "other", {}},
      {shell::Origin::remote("https://pellora.example/"), "main", {}},
      {shell::Origin::remote("https://pellora.example.evil.net/"), "main", {}},
      {shell::Origin::remote("https://pellora.example@evil.net/"), "main", {}},
      {shell::Origin::remote("https://evil.net/?.pellora.example/"), "main", {}},
      {shell::Origin::remote("https://app.pellora.example@evil.net/"), "main", {}},
      {shell::Origin::remote("https://app.pellora.example:8443/"), "main", {}},
      {shell::Origin::remote("http://app.pellora.example/"), "main", {}},
      {shell::Origin::remote(""), "main", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.origin.local ? std::string("local") : c.origin.url) + " in " + c.window);
    const auto decision = shell::checkAccess(acl, "plugin:window|title", c.origin, c.window, "");
    EXPECT_EQ(decision.ok(), !c.grants.empty());
    if (!decision) continue;
    std::vector<const shell::CommandGrant*> expected;
    for (std::size_t i : c.grants) expected.push_back(&kGrants[i]);
    EXPECT_EQ(decision->grants, expected);
  }
}

TEST(GeneratedAccessControl, IsTheSetResolvedFromTheCapabilities) {
  const codegen::AccessControlData expected =
      codegen::resolveAccessControl(realCatalogue(), codegen::loadCapabilities(source_paths::kCapabilities));
  EXPECT_TRUE(pellora::buildApplicationContext().accessControl == codegen::AccessControlView(expected).set());
  EXPECT_EQ(codegen::loadContextInputs(source_paths::kAgentJson).accessControl, expected);
}

TEST(GeneratedAccessControl, WritesEachListOnce) {
  const auto source = codegen::accessControlSource(
      codegen::resolveAccessControl(realCatalogue(), codegen::loadCapabilities(source_paths::kCapabilities)));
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
  codegen::ContextInputs inputs = codegen::loadContextInputs(source_paths::kAgentJson);
  const std::string before = codegen::contextSource(inputs, "app::build", "context.hpp");
  inputs.accessControl.allowed[0].grants[0].windows = {"main", "settings"};
  EXPECT_NE(codegen::contextSource(inputs, "app::build", "context.hpp"), before);
}

}  // namespace
