// Events and the app group without a display: the listener registry, the
// hub's routing, the event and app commands as the bridge routes them, and
// how the package kind is told.
#include <gtest/gtest.h>

#include "catalogue_grants.hpp"
#include "routed.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bridge/router.hpp"
#include "plugins/command_table.hpp"
#include "events/hub.hpp"
#include "events/registry.hpp"
#include "plugins/bundle_type.hpp"
#include "plugins/plugins.hpp"
#include "shell/version.hpp"

namespace {

using shell::Json;
using shell::events::Hub;
using shell::events::Listener;
using shell::events::Registry;

TEST(EventName, AcceptsOnlyTheAllowedCharactersAndLength) {
  const std::pair<std::string, bool> cases[] = {
      {"a", true},
      {"scan-finished", true},
      {"org/pellora:scan_done-2", true},
      {"ABCxyz0189", true},
      {std::string(shell::kMaxEventNameBytes, 'e'), true},
      {std::string(shell::kMaxEventNameBytes + 1, 'e'), false},
      {"", false},
      {"has space", false},
      {"dot.ted", false},
      {"pipe|d", false},
      {"star*", false},
      {"caf\xc3\xa9", false},
      {std::string("nul\0byte", 8), false},
      {"new\nline", false},
      {"`quote`", false},
  };
  for (const auto& [name, valid] : cases) {
    SCOPED_TRACE(name.substr(0, 40));
    auto error = shell::eventNameError(name);
    EXPECT_EQ(!error.has_value(), valid);
    if (error) {
      EXPECT_TRUE(error->starts_with("invalid event name `")) << *error;
    }
  }
  EXPECT_EQ(shell::eventNameError("a b"), "invalid event name `a b`");
  // A long name is quoted in part only.
  EXPECT_EQ(shell::eventNameError(std::string(1000, '!')), "invalid event name `" + std::string(64, '!') + "\xe2\x80\xa6`");
}

Listener page(std::string key, std::string webview, std::optional<std::string> target = std::nullopt) {
  Listener l;
  l.key = std::move(key);
  l.window = webview;
  l.webview = std::move(webview);
  l.target = std::move(target);
  return l;
}

std::vector<std::uint64_t> ids(const std::vector<Listener>& listeners) {
  std::vector<std::uint64_t> out;
  for (const auto& l : listeners) out.push_back(l.id);
  return out;
}

TEST(Registry, MatchesListenersInTheOrderTheyWereAdded) {
  Registry registry;
  const auto a = registry.add(page("e", "main"));
  const auto b = registry.add(page("other", "main"));
  const auto c = registry.add(page("e", "side"));
  const auto d = registry.add(page("e", "main", "side"));
  const auto e = registry.add(page("e", "main"));
  EXPECT_LT(a, b);
  EXPECT_LT(d, e);

  struct Case {
    std::string key;
    std::optional<std::string> target;
    std::vector<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"e", std::nullopt, {a, c, d, e}},
      {"other", std::nullopt, {b}},
      {"e", "main", {a, d, e}},  // d lives in main, and asked for side's events as well
      {"e", "side", {c, d}},
      {"e", "nope", {}},
      {"E", std::nullopt, {}},  // names are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " to " + c.target.value_or("everyone"));
    EXPECT_EQ(ids(registry.matching(c.key, c.target)), c.expected);
  }
}

TEST(Registry, RemovesOnlyTheOwnersListenerOfThatEvent) {
  Registry registry;
  const auto a = registry.add(page("e", "main"));
  const auto b = registry.add(page("e", "side"));
  struct Case {
    std::string key;
    std::uint64_t id;
    std::string webview;
    bool removed;
  };
  const Case cases[] = {
      {"e", b, "main", false},    // another view's listener
      {"other", a, "main", false},  // the id under another event
      {"e", a + 100, "main", false},
      {"e", a, "", false},         // not a native listener
      {"e", a, "main", true},
      {"e", a, "main", false},  // already gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.id) + " in " + c.webview);
    EXPECT_EQ(registry.remove(c.key, c.id, c.webview), c.removed);
  }
  EXPECT_EQ(ids(registry.matching("e", std::nullopt)), std::vector<std::uint64_t>{b});
}

TEST(Registry, DroppingAWebviewForgetsOnlyItsListeners) {
  Registry registry;
  registry.add(page("e", "main"));
  const auto side = registry.add(page("e", "side"));
  registry.add(page("f", "main"));
  Listener native;
  native.key = "e";
  native.callback = [](const std::string&, const Json&) {};
  const auto nativeId = registry.add(native);

  EXPECT_EQ(registry.dropWebview(""), 0u);  // native listeners belong to no view
  EXPECT_EQ(registry.countFor("main"), 2u);
  EXPECT_EQ(registry.dropWebview("main"), 2u);
  EXPECT_EQ(registry.countFor("main"), 0u);
  EXPECT_EQ(ids(registry.matching("e", std::nullopt)), (std::vector<std::uint64_t>{side, nativeId}));
  // Ids are never reused, so a stale id cannot remove a new listener.
  EXPECT_GT(registry.add(page("e", "main")), nativeId);
}

// A hub whose pages are recorded instead of reached.
struct Delivered {
  std::string webview;
  Json message;
  bool operator==(const Delivered&) const = default;
};

class HubTest : public testing::Test {
 protected:
  HubTest()
      : hub([this](const std::string& webview, const std::string& message) {
              delivered.push_back({webview, Json::parse(message)});
            },
            [](std::string_view label) { return label == "main" || label == "side"; }) {}

  std::uint64_t listen(std::string event, std::string webview, std::optional<std::string> target = std::nullopt) {
    auto id = hub.addPageListener({std::move(event), webview, webview, std::move(target)});
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }

  std::vector<Delivered> delivered;
  Hub hub;
};

Json message(std::string_view event, std::vector<std::uint64_t> ids, Json payload) {
  return Json{{"event", event}, {"ids", ids}, {"payload", std::move(payload)}};
}

TEST_F(HubTest, EmitSendsOneMessagePerViewWithItsListenersInOrder) {
  const auto m1 = listen("e", "main");
  const auto s1 = listen("e", "side");
  const auto m2 = listen("e", "main");
  listen("f", "main");
  EXPECT_TRUE(hub.emit("e", Json{{"n", 1}}));
  EXPECT_TRUE(hub.emit("e", "two"));
  EXPECT_EQ(delivered, (std::vector<Delivered>{{"main", message("e", {m1, m2}, Json{{"n", 1}})},
                                               {"side", message("e", {s1}, Json{{"n", 1}})},
                                               {"main", message("e", {m1, m2}, "two")},
                                               {"side", message("e", {s1}, "two")}}));
}

TEST_F(HubTest, EmitToReachesOnlyTheTargetAndRefusesUnknownLabels) {
  const auto m = listen("e", "main");
  const auto s = listen("e", "side");
  const auto wantsSide = listen("e", "main", "side");
  struct Case {
    std::string target;
    std::string event;
    std::optional<std::string> error;
    std::vector<Delivered> expected;
  };
  const Case cases[] = {
      {"main", "e", std::nullopt, {{"main", message("e", {m, wantsSide}, 7)}}},
      {"side", "e", std::nullopt, {{"side", message("e", {s}, 7)}, {"main", message("e", {wantsSide}, 7)}}},
      {"nope", "e", "window or webview `nope` not found", {}},
      {"main", "bad name", "invalid event name `bad name`", {}},
      {"main", "nobody-listens", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.event);
    delivered.clear();
    const auto sent = hub.emitTo(c.target, c.event, 7);
    EXPECT_EQ(sent ? std::nullopt : std::optional(sent.error()), c.error);
    EXPECT_EQ(delivered, c.expected);
  }
}

TEST_F(HubTest, NativeListenersHearEventsAfterThePagesAndMayEmitAgain) {
  std::vector<std::string> heard;
  const auto id = hub.listen("ping", [&](const std::string& event, const Json& payload) {
    heard.push_back(event + ":" + payload.dump());
    EXPECT_TRUE(hub.emit("pong", payload));
  });
  ASSERT_NE(id, 0u);
  const auto targeted = hub.listen("ping", [&](const std::string&, const Json&) { heard.push_back("side only"); },
                                   "side");
  ASSERT_NE(targeted, 0u);
  const auto pong = listen("pong", "main");
  const auto ping = listen("ping", "main");

  EXPECT_TRUE(hub.emit("ping", 1));
  EXPECT_EQ(heard, (std::vector<std::string>{"ping:1", "side only"}));
  EXPECT_EQ(delivered, (std::vector<Delivered>{{"main", message("ping", {ping}, 1)},
                                               {"main", message("pong", {pong}, 1)}}));

  heard.clear();
  EXPECT_TRUE(hub.emitTo("main", "ping", 2));  // native code has no label: only the one that asked for side...
  EXPECT_TRUE(hub.emitTo("side", "ping", 3));  // ...hears this
  EXPECT_EQ(heard, std::vector<std::string>{"side only"});

  heard.clear();
  hub.unlisten(id);
  hub.unlisten(id);  // twice is harmless
  EXPECT_TRUE(hub.emit("ping", 4));
  EXPECT_EQ(heard, std::vector<std::string>{"side only"});

  EXPECT_EQ(hub.listen("bad name", [](const std::string&, const Json&) {}), 0u);
  EXPECT_EQ(hub.listen("ok", nullptr), 0u);
}

TEST_F(HubTest, AppEventsAreKeptApartFromPageEvents) {
  const auto app = hub.addPageListener({std::string(Hub::kAppPrefix) + "theme-changed", "main", "main", {}}).value();
  const auto plain = listen("theme-changed", "main");
  hub.emitApp("theme-changed", "dark");
  EXPECT_TRUE(hub.emit("theme-changed", "forged"));
  EXPECT_EQ(delivered, (std::vector<Delivered>{{"main", message("theme-changed", {app}, "dark")},
                                               {"main", message("theme-changed", {plain}, "forged")}}));
}

TEST_F(HubTest, ADroppedViewGetsNothingMore) {
  listen("e", "main");
  const auto s = listen("e", "side");
  hub.dropWebview("main");
  EXPECT_TRUE(hub.emit("e", nullptr));
  EXPECT_EQ(delivered, (std::vector<Delivered>{{"side", message("e", {s}, nullptr)}}));
}

TEST_F(HubTest, AViewCannotHoldUnboundedListeners) {
  for (std::size_t i = 0; i < Registry::kMaxListenersPerWebview; ++i) listen("e", "main");
  const auto refused = hub.addPageListener({"e", "main", "main", {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many listeners in web view `main`");
  EXPECT_NE(listen("e", "side"), 0u);
}

// The event and app groups as the bridge routes them, with an access set
// that grants every command of both groups (the agent's own set leaves
// some of the app group out).
const unit_test::CatalogueGrants kAcl({"app", "event"}, {"main", "side"}, {"plugin:app|unknown_command"});

const std::uint8_t kIconPixels[] = {1, 2, 3, 4, 5, 6, 7, 8};

using unit_test::Answer;

class Commands : public HubTest {
 protected:
  Commands() {
    context.configuration.productName = "Pellora Bastor";
    context.configuration.version = "0.1.0";
    context.configuration.identifier = "com.pellora.bastor";
    context.packageDetails.packageName = "pellora-bastor";
    context.defaultWindowIcon = shell::Icon{kIconPixels, 2, 1};
    shell::plugins::PluginHost host = unit_test::windowlessHost();
    host.context = &context;
    host.events = &hub;
    plugins = shell::plugins::builtinPlugins(host);
  }

  Answer call(const std::string& name, Json args = Json::object(), const std::string& view = "main") {
    return unit_test::routedOnce(kAcl, plugins, name, std::move(args), view);
  }

  shell::ApplicationContext context;
  shell::bridge::PluginTable plugins;
};

TEST_F(Commands, EventCommandsListenEmitAndUnlisten) {
  const Answer first = call("plugin:event|listen", {{"event", "scan"}});
  const Answer second = call("plugin:event|listen", {{"event", "scan"}, {"target", "side"}});
  ASSERT_TRUE(first.ok && first.value.is_number_unsigned()) << first.value;
  ASSERT_TRUE(second.ok && second.value.is_number_unsigned()) << second.value;
  const auto a = first.value.get<std::uint64_t>();
  const auto b = second.value.get<std::uint64_t>();

  EXPECT_EQ(call("plugin:event|emit", {{"event", "scan"}, {"payload", {1, "x"}}}), (Answer{true, nullptr}));
  EXPECT_EQ(call("plugin:event|emit", {{"event", "scan"}}), (Answer{true, nullptr}));  // no payload: null
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "side"}, {"event", "scan"}, {"payload", true}}),
            (Answer{true, nullptr}));
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "scan"}, {"id", a}}), (Answer{true, nullptr}));
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "scan"}, {"id", a}}), (Answer{true, nullptr}));
  EXPECT_EQ(call("plugin:event|emit", {{"event", "scan"}, {"payload", 3}}), (Answer{true, nullptr}));
  EXPECT_EQ(delivered, (std::vector<Delivered>{{"main", message("scan", {a, b}, Json{1, "x"})},
                                               {"main", message("scan", {a, b}, nullptr)},
                                               {"main", message("scan", {b}, true)},
                                               {"main", message("scan", {b}, 3)}}));
  // The largest payload there may be.
  const std::string largest(1024 * 1024 - 2, 'y');
  EXPECT_EQ(call("plugin:event|emit", {{"event", "scan"}, {"payload", largest}}), (Answer{true, nullptr}));
  EXPECT_EQ(delivered.back(), (Delivered{"main", message("scan", {b}, largest)}));
}

TEST_F(Commands, ListenersOfAnotherViewCannotBeRemoved) {
  const auto id = call("plugin:event|listen", {{"event", "e"}}, "main").value;
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "e"}, {"id", id}}, "side"), (Answer{true, nullptr}));
  call("plugin:event|emit", {{"event", "e"}});
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(Commands, BadInputGetsOneClearError) {
  const std::string tooLong(300, 'x');
  const std::string payloadError = "invalid argument `payload`: expected at most 1048576 bytes of JSON";
  // Just over the limit as text: a string of 1 MiB with its quotes, many
  // small numbers, a deep object of long keys.
  const Json longText = std::string(1024 * 1024 - 1, 'x');
  const Json manyNumbers = Json(std::vector<int>(300000, 1234));
  Json longKeys = Json::object();
  for (int i = 0; i < 20; ++i) longKeys[std::string(60000, 'a' + i)] = {{"k", i}};
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  const Case table[] = {
      {"plugin:event|listen", Json::object(), "missing argument `event`"},
      {"plugin:event|listen", {{"event", 5}}, "invalid argument `event`: expected a string"},
      {"plugin:event|listen", {{"event", ""}}, "invalid event name ``"},
      {"plugin:event|listen", {{"event", "a.b"}}, "invalid event name `a.b`"},
      {"plugin:event|listen", {{"event", "e"}, {"target", 1}}, "invalid argument `target`: expected a string"},
      {"plugin:event|listen", {{"event", "e"}, {"target", tooLong}},
       "invalid argument `target`: expected a label of at most 256 bytes"},
      {"plugin:event|listen", Json::array({1}), "invalid arguments: expected an object"},
      {"plugin:event|unlisten", {{"event", "e"}}, "missing argument `id`"},
      {"plugin:event|unlisten", {{"event", "e"}, {"id", -1}},
       "invalid argument `id`: expected a whole number from 0 to 9007199254740991"},
      {"plugin:event|unlisten", {{"event", "e"}, {"id", "1"}},
       "invalid argument `id`: expected a whole number from 0 to 9007199254740991"},
      {"plugin:event|emit", {{"payload", 1}}, "missing argument `event`"},
      {"plugin:event|emit", {{"event", "a b"}}, "invalid event name `a b`"},
      {"plugin:event|emit_to", {{"event", "e"}}, "missing argument `target`"},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", "nope"}}, "window or webview `nope` not found"},
      {"plugin:event|emit_to", {{"event", "e!"}, {"target", "main"}}, "invalid event name `e!`"},
      {"plugin:event|emit", {{"event", "e"}, {"payload", longText}}, payloadError},
      {"plugin:event|emit", {{"event", "e"}, {"payload", manyNumbers}}, payloadError},
      {"plugin:event|emit", {{"event", "e"}, {"payload", longKeys}}, payloadError},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", "main"}, {"payload", longText}}, payloadError},
      {"plugin:app|register_listener", Json::object(), "missing argument `event`"},
      {"plugin:app|register_listener", {{"event", "window-closed"}}, "unknown app event `window-closed`"},
      {"plugin:app|register_listener", {{"event", "a b"}}, "invalid event name `a b`"},
      {"plugin:app|remove_listener", {{"event", "theme-changed"}}, "missing argument `id`"},
      {"plugin:app|set_app_theme", {{"theme", "blue"}}, "invalid argument `theme`: expected \"light\", \"dark\" or null"},
      {"plugin:app|set_app_theme", {{"theme", 1}}, "invalid argument `theme`: expected a string"},
      {"plugin:app|set_dock_visibility", Json::object(), "missing argument `visible`"},
      {"plugin:app|set_dock_visibility", {{"visible", "yes"}}, "invalid argument `visible`: expected true or false"},
      {"plugin:app|set_dock_visibility", {{"visible", true}}, "not supported on this platform"},
      {"plugin:app|name", "x", "invalid arguments: expected an object"},
      {"plugin:app|unknown_command", Json::object(), "Command plugin:app|unknown_command not found"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    EXPECT_EQ(call(c.name, c.args), (Answer{false, c.error}));
  }
  EXPECT_TRUE(delivered.empty());
}

TEST_F(Commands, AppCommandsAnswerFromTheContext) {
  const std::pair<std::string, Json> cases[] = {
      {"plugin:app|name", "Pellora Bastor"},
      {"plugin:app|version", "0.1.0"},
      {"plugin:app|identifier", "com.pellora.bastor"},
      {"plugin:app|shell_version", SHELL_VERSION},
      {"plugin:app|supports_multiple_windows", true},
      {"plugin:app|bundle_type", nullptr},  // this test runs from the build tree
      {"plugin:app|default_window_icon", Json{{"width", 2}, {"height", 1}, {"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}}},
      {"plugin:app|app_show", nullptr},
      {"plugin:app|app_hide", nullptr},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name), (Answer{true, value}));
  }
  // Without a configured name and version, the package's.
  context.configuration.productName.reset();
  context.configuration.version.reset();
  context.packageDetails.name = "Package Name";
  context.packageDetails.version = *shell::parseSemanticVersion("2.3.4-rc.1");
  EXPECT_EQ(call("plugin:app|name"), (Answer{true, "Package Name"}));
  EXPECT_EQ(call("plugin:app|version"), (Answer{true, "2.3.4-rc.1"}));
}

TEST_F(Commands, AppListenersGetAppEventsOnly) {
  const Answer registered = call("plugin:app|register_listener", {{"event", "theme-changed"}});
  ASSERT_TRUE(registered.ok) << registered.value;
  const auto id = registered.value.get<std::uint64_t>();
  call("plugin:event|emit", {{"event", "theme-changed"}, {"payload", "forged"}});
  hub.emitApp("theme-changed", "dark");
  hub.emitApp("exit-requested", nullptr);
  EXPECT_EQ(delivered, (std::vector<Delivered>{{"main", message("theme-changed", {id}, "dark")}}));
  EXPECT_EQ(call("plugin:app|remove_listener", {{"event", "theme-changed"}, {"id", id}}), (Answer{true, nullptr}));
  hub.emitApp("theme-changed", "light");
  EXPECT_EQ(delivered.size(), 1u);
}

// The package kind, from a made-up file system.
class BundleType : public testing::Test {
 protected:
  BundleType() : root(std::filesystem::path(testing::TempDir()) / ("bundle-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "dpkg");
  }
  ~BundleType() override { std::filesystem::remove_all(root); }

  void list(const std::string& file, const std::string& text) { std::ofstream(root / "dpkg" / file) << text; }

  shell::plugins::BundleProbe probe(std::string executable) {
    shell::plugins::BundleProbe p;
    p.executable = std::move(executable);
    p.packageName = "pellora-bastor";
    p.dpkgInfo = (root / "dpkg").string();
    p.rpmDatabases = {(root / "rpm").string()};
    return p;
  }

  std::filesystem::path root;
};

TEST_F(BundleType, TellsThePackageKindFromWhereTheProgramLies) {
  list("pellora-bastor.list", "/.\n/usr\n/usr/bin\n/usr/bin/pellora-bastor\n");
  list("other.list", "/usr/bin/other\n");
  list("multi:amd64.list", "/usr/bin/multi\n");
  struct Case {
    std::string executable;
    std::string packageName;
    std::optional<std::string> appImage;
    bool rpmDatabase;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/usr/bin/pellora-bastor", "pellora-bastor", std::nullopt, false, "deb"},
      {"/usr/bin/pellora-bastor", "pellora-bastor", std::nullopt, true, "deb"},
      {"/usr/bin/multi", "multi", std::nullopt, false, "deb"},
      {"/usr/bin/pellora-bastor-old", "pellora-bastor", std::nullopt, false, std::nullopt},  // lines, not prefixes
      {"/usr/bin/other", "pellora-bastor", std::nullopt, false, std::nullopt},  // another package's file
      {"/usr/bin/other", "pellora-bastor", std::nullopt, true, "rpm"},
      {"/home/dev/build/native/pellora_bastor", "pellora-bastor", std::nullopt, true, std::nullopt},
      {"/usrx/bin/pellora-bastor", "pellora-bastor", std::nullopt, true, std::nullopt},
      {"/tmp/.mount_x/usr/bin/pellora-bastor", "pellora-bastor", "/home/u/Pellora.AppImage", false, "appimage"},
      {"/tmp/.mount_x/usr/bin/pellora-bastor", "pellora-bastor", "", false, std::nullopt},
      {"/usr/bin/pellora-bastor", "", std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable + " of " + c.packageName);
    std::filesystem::remove_all(root / "rpm");
    if (c.rpmDatabase) std::filesystem::create_directories(root / "rpm");
    auto p = probe(c.executable);
    p.packageName = c.packageName;
    p.appImage = c.appImage;
    EXPECT_EQ(shell::plugins::bundleType(p), c.expected);
  }
}

TEST(ShellVersion, IsASemanticVersion) {
  EXPECT_TRUE(shell::parseSemanticVersion(shell::kShellVersion));
  EXPECT_EQ(shell::kShellVersion, SHELL_VERSION);
}

}  // namespace
