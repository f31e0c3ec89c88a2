// What WebKit's helper processes (the sandboxed web process among them) are
// given of the agent's environment.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>
#include <vector>

#include "session/session_bus.hpp"
#include "webview/accessibility_bus.hpp"
#include "webview/bus_lookups.hpp"
#include "webview/helper_environment.hpp"

namespace {

using shell::webview::helperEnvironment;
using shell::webview::helperProcessGets;

TEST(HelperEnvironment, GivesTheDisplayLocaleFoldersBusesAndToolkitSettingsOnly) {
  struct Case {
    const char* name;
    bool given;
  };
  const Case cases[] = {
      {"DISPLAY", true},          {"WAYLAND_DISPLAY", true},   {"XAUTHORITY", true},
      {"LANG", true},             {"LC_ALL", true},            {"LC_TIME", true},
      {"HOME", true},             {"PATH", true},              {"XDG_RUNTIME_DIR", true},
      {"XDG_CACHE_HOME", true},   {"DBUS_SESSION_BUS_ADDRESS", true},
      {"GTK_THEME", true},        {"GDK_SCALE", true},         {"G_MESSAGES_DEBUG", true},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", true},                {"https_proxy", true},
      {"GST_REGISTRY_1_0", true}, {"LIBGL_ALWAYS_SOFTWARE", true}, {"MESA_SHADER_CACHE_DISABLE", true},
      // What the agent was started with for itself.
      {"ORGANIZATION_ID", false}, {"ENROLLMENT_TOKEN", false}, {"AWS_SECRET_ACCESS_KEY", false},
      {"SSH_AUTH_SOCK", false},   {"LD_PRELOAD", false},       {"ASAN_OPTIONS", false},
      // A family's prefix alone, or a name that only starts like one.
      {"LC_", false},             {"XDG_", false},             {"G_", false},
      {"GITHUB_TOKEN", false},    {"DISPLAYX", false},         {"HOMEDIR", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(helperProcessGets(c.name), c.given);
  }
}

TEST(HelperEnvironment, KeepsWhatIsGivenInOrderAndReplacesWhatIsAdded) {
  const std::vector<std::string> agent = {
      "HOME=/home/u",        "ENROLLMENT_TOKEN=s3cret", "DISPLAY=:0", "GSETTINGS_BACKEND=keyfile",
      "ORGANIZATION_ID=acme", "LANG=C.UTF-8",           "no-equals-sign", "=nameless",
      "LC_ALL=",  // an empty value is still a value
  };
  EXPECT_EQ(helperEnvironment(agent, {}),
            (std::vector<std::string>{"HOME=/home/u", "DISPLAY=:0", "GSETTINGS_BACKEND=keyfile", "LANG=C.UTF-8",
                                      "LC_ALL="}));
  const std::vector<std::string> added = {"GSETTINGS_BACKEND=memory"};
  EXPECT_EQ(helperEnvironment(agent, added),
            (std::vector<std::string>{"HOME=/home/u", "DISPLAY=:0", "LANG=C.UTF-8", "LC_ALL=",
                                      "GSETTINGS_BACKEND=memory"}));
}

// The hook on every GSubprocessLauncher: a launcher made after it holds the
// reduced environment, whatever the process's own holds.
TEST(HelperEnvironment, EveryLauncherMadeAfterwardsStartsItsChildWithTheReducedEnvironment) {
  g_setenv("PELLORA_TEST_SECRET", "s3cret", TRUE);
  g_setenv("LANG", "C.UTF-8", TRUE);
  shell::webview::confineHelperEnvironment();
  shell::webview::confineHelperEnvironment();  // a second call changes nothing
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) child = g_subprocess_launcher_spawn(launcher, &error, "/usr/bin/env", nullptr);
  ASSERT_NE(child, nullptr) << error->message;
  gchar* out = nullptr;
  ASSERT_TRUE(g_subprocess_communicate_utf8(child, nullptr, nullptr, &out, nullptr, &error));
  g_autofree gchar* printed = out;
  const std::string seen = printed;
  EXPECT_EQ(seen.find("PELLORA_TEST_SECRET"), std::string::npos) << seen;
  EXPECT_NE(seen.find("LANG=C.UTF-8"), std::string::npos) << seen;
  EXPECT_STREQ(g_getenv("PELLORA_TEST_SECRET"), "s3cret") << "the agent keeps its own values";
  g_unsetenv("PELLORA_TEST_SECRET");
}

// What a child of a launcher made now sees of the environment.
std::string childEnvironment() {
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) child = g_subprocess_launcher_spawn(launcher, &error, "/usr/bin/env", nullptr);
  if (child == nullptr) return std::string("spawn failed: ") + error->message;
  gchar* out = nullptr;
  if (!g_subprocess_communicate_utf8(child, nullptr, nullptr, &out, nullptr, &error)) return "no output";
  g_autofree gchar* printed = out;
  return printed;
}

// What the shell gives its helpers in place of its own value is theirs
// alone, and once withdrawn they get the agent's value again.
TEST(HelperEnvironment, WhatHelpersAreGivenReplacesTheAgentsValueForThemOnly) {
  g_setenv("DISPLAY", ":5", TRUE);
  shell::webview::confineHelperEnvironment();
  shell::webview::giveHelpers("DISPLAY=:7");
  shell::webview::giveHelpers("DBUS_SESSION_BUS_ADDRESS=disabled:");
  std::string seen = childEnvironment();
  EXPECT_NE(seen.find("\nDISPLAY=:7\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("DISPLAY=:5"), std::string::npos) << seen;
  EXPECT_NE(seen.find("DBUS_SESSION_BUS_ADDRESS=disabled:"), std::string::npos) << seen;
  EXPECT_STREQ(g_getenv("DISPLAY"), ":5");
  EXPECT_EQ(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);

  shell::webview::withdrawFromHelpers("DISPLAY");
  seen = childEnvironment();
  EXPECT_NE(seen.find("DISPLAY=:5"), std::string::npos) << seen;
  EXPECT_NE(seen.find("DBUS_SESSION_BUS_ADDRESS=disabled:"), std::string::npos) << seen;
  g_unsetenv("DISPLAY");
}

// The web process's sandbox is given the socket of a display on this
// machine; one reached over the network has none.
TEST(BusLookups, ALocalDisplaysSocketIsFoundFromItsName) {
  struct Case {
    const char* display;
    const char* socket;  // or none
  };
  const Case cases[] = {
      {":0", "/tmp/.X11-unix/X0"},       {":12", "/tmp/.X11-unix/X12"},
      {":1.0", "/tmp/.X11-unix/X1"},     {"unix:3", "/tmp/.X11-unix/X3"},
      {"localhost:10.0", nullptr},       {"host.example:0", nullptr},
      {":", nullptr},                    {":x", nullptr},
      {":1/../../etc", nullptr},         {"", nullptr},
      {":1234567890", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const auto socket = shell::webview::localDisplaySocket(c.display);
    if (c.socket == nullptr)
      EXPECT_FALSE(socket.has_value()) << *socket;
    else
      EXPECT_EQ(socket.value_or("none"), c.socket);
  }
}

// Without a bus to reach, the web processes are told of none; with one, or
// with an address the user chose, WebKit's own choice stands.
TEST(AccessibilityBus, TheWebProcessesAreToldOfNoneOnlyWhereNoneCanBeReached) {
  struct Case {
    const char* what;
    const char* sessionBus;     // DBUS_SESSION_BUS_ADDRESS, or unset
    const char* atSpiBus;       // AT_SPI_BUS_ADDRESS, or unset
    const char* userChoice;     // WEBKIT_A11Y_BUS_ADDRESS as started, or unset
    const char* webProcessesGet;  // WEBKIT_A11Y_BUS_ADDRESS afterwards, or unset
  };
  const Case cases[] = {
      {"a session bus", "unix:path=/run/user/1000/bus", nullptr, nullptr, nullptr},
      {"an accessibility bus named", nullptr, "unix:path=/run/user/1000/at-spi/bus_0", nullptr, nullptr},
      {"the user's own choice", nullptr, nullptr, "unix:path=/tmp/a11y", "unix:path=/tmp/a11y"},
      {"no bus at all", nullptr, nullptr, nullptr, ""},
      {"an empty accessibility bus address", nullptr, "", nullptr, ""},
  };
  const char* names[] = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WEBKIT_A11Y_BUS_ADDRESS"};
  auto setOrUnset = [](const char* name, const char* value) {
    if (value != nullptr)
      g_setenv(name, value, TRUE);
    else
      g_unsetenv(name);
  };
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (shell::session::sessionBusReachable()) GTEST_SKIP() << "this user's runtime folder has a session bus socket";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setOrUnset(names[0], c.sessionBus);
    setOrUnset(names[1], c.atSpiBus);
    setOrUnset(names[2], c.userChoice);
    shell::webview::tellWebProcessesOfAccessibilityBus(nullptr);
    const char* told = g_getenv(names[2]);
    if (c.webProcessesGet == nullptr)
      EXPECT_EQ(told, nullptr);
    else
      EXPECT_STREQ(told, c.webProcessesGet);
  }
  // A program launched for the user gets the user's environment: no address.
  EXPECT_EQ(shell::webview::userValue(names[2]), nullptr);
  for (const char* name : names) g_unsetenv(name);
}

}  // namespace
