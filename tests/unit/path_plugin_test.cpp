// The path group as the bridge routes it: arguments, answers and errors.
#include <gtest/gtest.h>

#include "catalogue_grants.hpp"
#include "routed.hpp"
#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "plugins/command_table.hpp"
#include "plugins/plugins.hpp"

namespace {

using shell::Json;

// Sends the path group's commands through the bridge's routing and compares what comes back: a
// success flag with either a JSON value or an error text. The PathCommands fixture registers the
// group in a plugin table of its own, and call() adds the group's prefix to a command name and
// routes it under kAcl. The tests cover plain results, answers that depend on the process's
// directory and environment, refused arguments, and a command the group does not have.
const std::string_view kMain[] = {"main"};
// Used by the last test, which builds its own access set; the other tests go through kAcl.
const shell::CommandGrant kLocalMain[] = {{std::nullopt, kMain, {}, std::nullopt}};
const unit_test::CatalogueGrants kAcl({"path"});

using unit_test::Answer;

class PathCommands : public testing::Test {
 protected:
  // The host is a local that ends with this constructor, but the context it points to is a member
  // and stays valid while the tests call the commands.
  PathCommands() {
    context.configuration.identifier = "com.example.agent";
    shell::plugins::PluginHost host = unit_test::windowlessHost();
    host.context = &context;
    shell::plugins::addGroup(plugins, shell::plugins::pathGroup(host), host);
  }

  // Hands back every answer in a list. Comparing it with a list of one also catches a command that
  // answers twice or not at all.
  std::vector<Answer> call(const std::string& command, Json args) {
    return unit_test::routed(kAcl, plugins, "plugin:path|" + command, std::move(args));
  }

  // Declared before the plugin table so that it is destroyed after it; the group was built with a
  // pointer to this context.
  shell::ApplicationContext context;
  shell::bridge::PluginTable plugins;
};

TEST_F(PathCommands, AnswerWithThePathOperations) {
  struct Case {
    std::string command;
    Json args;
    Answer answer;
  };
  // In the first row "/b" restarts the path, and "/b/c/.." leaves "/b". A null `ext` counts as not
  // given. The cache directory is asked from GLib, so the expected text fits the machine the test
  // runs on.
  const Case cases[] = {
      {"join", {{"paths", {"a", "/b", "c/", ".."}}}, {true, "/b"}},
      {"join", {{"paths", Json::array()}}, {true, "."}},
      {"normalize", {{"path", "//a/./b/../c/"}}, {true, "/a/c"}},
      {"normalize", {{"path", ""}}, {true, "."}},
      {"dirname", {{"path", "/a/b/"}}, {true, "/a"}},
      {"basename", {{"path", "/a/b.js"}}, {true, "b.js"}},
      {"basename", {{"path", "/a/b.js"}, {"ext", ".js"}}, {true, "b"}},
      {"basename", {{"path", "/a/b.js"}, {"ext", nullptr}}, {true, "b.js"}},
      {"extname", {{"path", "a/b.tar.gz"}}, {true, ".gz"}},
      {"extname", {{"path", ".bashrc"}}, {true, ""}},
      {"is_absolute", {{"path", "/x"}}, {true, true}},
      {"is_absolute", {{"path", "x"}}, {true, false}},
      {"resolve", {{"paths", {"/etc", "x/.."}}}, {true, "/etc"}},
      {"resolve_directory", {{"directory", "appCache"}},
       {true, std::string(g_get_user_cache_dir()) + "/com.example.agent"}},
      {"resolve_directory", {{"directory", "Documents"}}, {false, "unknown directory `Documents`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(call(c.command, c.args), std::vector<Answer>{c.answer});
  }
}

TEST_F(PathCommands, ResolveStartsFromTheCurrentDirectory) {
  char* cwd = g_get_current_dir();
  // Copies the text because g_get_current_dir returns memory the caller has to free, which the
  // next line does.
  const std::string here = cwd;
  g_free(cwd);
  EXPECT_EQ(call("resolve", {{"paths", Json::array()}}), (std::vector<Answer>{{true, here}}));
  // At the root the directory already is the slash, so it is replaced by nothing; otherwise the
  // expected text would be "//a/b".
  EXPECT_EQ(call("resolve", {{"paths", {"a", "b"}}}), (std::vector<Answer>{{true, (here == "/" ? "" : here) + "/a/b"}}));
}

// The fixture exists before the variable is changed, and two calls through the same table give
// different answers. So the variable has to be read when the command runs, not when the group is
// set up.
TEST_F(PathCommands, RuntimeDirectoryFollowsTheEnvironment) {
  const char* saved = g_getenv("XDG_RUNTIME_DIR");
  // Keeps a copy, since the pointer from g_getenv may no longer be valid once the variable is
  // changed. Later `saved` is only compared with null.
  const std::string before = saved != nullptr ? saved : "";
  g_setenv("XDG_RUNTIME_DIR", "/run/user/4242/", TRUE);
  EXPECT_EQ(call("resolve_directory", {{"directory", "runtime"}}), (std::vector<Answer>{{true, "/run/user/4242"}}));
  g_unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(call("resolve_directory", {{"directory", "runtime"}}),
            (std::vector<Answer>{{false, "directory `runtime` is not available: XDG_RUNTIME_DIR is not set"}}));
  // Puts the old value back for later tests in this process. If there was none, the g_unsetenv
  // above has already restored that state. The checks before it are EXPECT, not ASSERT, so a
  // failure still gets here.
  if (saved != nullptr) g_setenv("XDG_RUNTIME_DIR", before.c_str(), TRUE);
}

TEST_F(PathCommands, RefuseBadArgumentsWithOneClearMessage) {
  // 65537 bytes, one more than an argument may have.
  const std::string tooLong(64 * 1024 + 1, 'a');
  const std::string partsError =
      "invalid argument `paths`: expected an array of at most 1024 strings of at most 65536 bytes in all";
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // The byte limit holds for all parts together: 32768 and 32769 bytes are each allowed, but their
  // sum of 65537 is not. The row with 1025 strings of one byte breaks the limit on the count
  // alone.
  const Case table[] = {
      {"join", Json::object(), "missing argument `paths`"},
      {"join", {{"paths", "a/b"}}, partsError},
      {"join", {{"paths", {"a", 1}}}, partsError},
      {"join", {{"paths", {"a", nullptr}}}, partsError},
      {"join", {{"paths", {tooLong}}}, partsError},
      {"join", {{"paths", {std::string(32 * 1024, 'a'), std::string(32 * 1024 + 1, 'b')}}}, partsError},
      {"join", {{"paths", Json::array({Json::array()})}}, partsError},
      {"join", {{"paths", std::vector<std::string>(1025, "a")}}, partsError},
      {"resolve", {{"paths", {{"a", 1}}}}, partsError},
      {"resolve", Json::array(), "invalid arguments: expected an object"},
      {"normalize", Json::object(), "missing argument `path`"},
      {"normalize", {{"path", 5}}, "invalid argument `path`: expected a string"},
      {"normalize", {{"path", tooLong}}, "invalid argument `path`: expected a string of at most 65536 bytes"},
      {"dirname", {{"path", false}}, "invalid argument `path`: expected a string"},
      {"basename", {{"path", "a"}, {"ext", 1}}, "invalid argument `ext`: expected a string"},
      {"extname", "a.js", "invalid arguments: expected an object"},
      {"is_absolute", {{"paths", {"/"}}}, "missing argument `path`"},
      {"resolve_directory", Json::object(), "missing argument `directory`"},
      {"resolve_directory", {{"directory", {"home"}}}, "invalid argument `directory`: expected a string"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 60));
    EXPECT_EQ(call(c.command, c.args), (std::vector<Answer>{{false, c.error}}));
  }
}

// The command is granted here first, so the refusal has to come from looking it up in the plugin
// table and not from the access check.
TEST_F(PathCommands, UnknownCommandsAreNotThePathGroups) {
  const shell::CommandAccess allowed[] = {{"plugin:path|split", kLocalMain}};
  const shell::AccessControlSet acl{{}, allowed, {}, {}, {}, false};
  EXPECT_EQ(unit_test::routed(acl, plugins, "plugin:path|split", Json::object()),
            (std::vector<Answer>{{false, "Command plugin:path|split not found"}}));
}

}  // namespace
