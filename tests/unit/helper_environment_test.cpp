// What WebKit's helper processes (the sandboxed web process among them) are
// given of the agent's environment.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>
#include <vector>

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

}  // namespace
