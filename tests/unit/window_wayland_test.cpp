// The window group on Wayland: real GTK windows on a headless sway that the
// test's runner started (WAYLAND_DISPLAY and SWAYSOCK name it), every window
// command granted, and each answer checked against the "On Wayland" column
// of the window group's page API document and against what the compositor
// reports of the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkwayland.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "window_host.hpp"
#include "source_paths.hpp"

namespace {

using shell::Json;

// Prepares the process once, before the first test. GoogleTest runs no tests after a fatal failure
// in a global SetUp, so a missing compositor shows up as one clear error instead of a failure in
// each test.
class Compositor : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(getenv("WAYLAND_DISPLAY"), nullptr) << "run under tests/e2e/under_compositor.py";
    ASSERT_NE(getenv("SWAYSOCK"), nullptr);
    // GDK reads both variables when it opens the display, so they must be set before
    // gtk_init_check. With the backend forced and DISPLAY gone, GTK cannot fall back to X11 and
    // test the wrong platform.
    setenv("GDK_BACKEND", "wayland", 1);
    unsetenv("DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()));
  }
};

// Registered from a static initializer, so that it is in place before main starts the tests.
// GoogleTest takes ownership of the object; do not delete it through this pointer.
const auto* const kCompositor = testing::AddGlobalTestEnvironment(new Compositor);


// What sway answers to `swaymsg <args>`, as JSON.
Json sway(const std::string& args) {
  std::string output;
  // The command goes through a shell, so callers must quote characters such as the `*` in an
  // output name. If popen fails, output stays empty and is parsed as such below.
  if (FILE* pipe = popen(("swaymsg --raw " + args).c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  // With exceptions off, empty or malformed output gives a discarded value rather than a throw. It
  // is not an object, so swayWindow skips it and reports no window.
  return Json::parse(output, nullptr, false);
}

// The compositor's node for the client window titled `title`, or null.
Json swayWindow(const std::string& title) {
  // Walks the tree depth first with an explicit stack, starting from the root node.
  std::vector<Json> stack{sway("-t get_tree")};
  while (!stack.empty()) {
    Json node = std::move(stack.back());
    stack.pop_back();
    if (!node.is_object()) continue;
    // Outputs and workspaces have names too, so a matching title alone is not enough; app_id must
    // also be present. Asking for the name with a null default covers nodes that lack one.
    if (node.value("name", Json()).is_string() && node["name"] == title && node.contains("app_id")) return node;
    // Sway lists floating windows apart from tiled ones, so both lists have to be searched.
    for (const char* children : {"nodes", "floating_nodes"})
      if (node.contains(children))
        for (auto& child : node[children]) stack.push_back(child);
  }
  return nullptr;
}

// How the document says a command behaves on Wayland.
enum class Documented { Works, NotSupported, TrueNotSupported, FalseNotSupported, OnlyNull };

// The last column of every command row of the window group's document, by
// command ("| `show`, `hide` | … | as on X11 |" gives show and hide).
std::map<std::string, Documented> documentedOnWayland() {
  // If the document cannot be opened the map stays empty, and the command test then stops at its
  // first lookup.
  std::ifstream file(source_paths::kWindowDoc);
  std::map<std::string, Documented> found;
  const std::regex name("`([a-z_]+)`");
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // Starts after the leading bar, then cuts at each " | ". In "| `show` | a | b | as on X11 |"
    // the first cell keeps its leading space, which the name search ignores.
    std::size_t start = 1;
    for (std::size_t bar; (bar = line.find(" | ", start)) != std::string::npos; start = bar + 3)
      cells.push_back(line.substr(start, bar - start));
    // The rest of the line still ends in " |"; taking two characters off turns "as on X11 |" into
    // "as on X11".
    cells.push_back(line.substr(start, line.size() - start - 2));
    if (cells.size() < 4) continue;
    const std::string& wayland = cells.back();
    // A cell with none of the prefixes below counts as working. The `null` exception is tested
    // first because its text also begins with "not supported" and would otherwise be taken for a
    // plain refusal.
    Documented kind = Documented::Works;
    if (wayland.rfind("not supported, except `null`", 0) == 0)
      kind = Documented::OnlyNull;
    else if (wayland.rfind("not supported", 0) == 0)
      kind = Documented::NotSupported;
    else if (wayland.rfind("`true`: not supported", 0) == 0)
      kind = Documented::TrueNotSupported;
    else if (wayland.rfind("`false`: not supported", 0) == 0)
      kind = Documented::FalseNotSupported;
    for (std::sregex_iterator it(cells[0].begin(), cells[0].end(), name), end; it != end; ++it)
      found[(*it)[1]] = kind;
  }
  return found;
}

using window_test::Answer;
using window_test::pump;
using window_test::value;
using window_test::windowSettings;

// Arguments each command accepts; destructive ones address windows of their own.
const std::map<std::string, Json>& validArguments() {
  // A command without an entry is called with an empty object, or with the value true if it works
  // on Wayland and its name starts with `set_`. The labels here must match the extra windows the
  // command test opens.
  static const std::map<std::string, Json> args = {
      {"monitor_from_point", {{"x", 5}, {"y", 5}}},
      {"set_title", value("Renamed")},
      {"set_size", value({{"width", 400}, {"height", 500}})},
      {"set_min_size", value(nullptr)},
      {"set_max_size", value(nullptr)},
      {"set_position", value({{"x", 10}, {"y", 10}})},
      {"hide", {{"label", "to-hide"}}},
      {"close", {{"label", "to-close"}}},
      {"destroy", {{"label", "to-destroy"}}},
      {"set_icon", value({{"width", 1}, {"height", 1}, {"rgba", {0, 128, 255, 255}}})},
      {"set_theme", value("dark")},
      {"set_background_color", value({{"red", 0}, {"green", 0}, {"blue", 0}})},
      {"set_cursor_icon", value("pointer")},
      {"set_cursor_position", value({{"x", 1}, {"y", 1}})},
      {"request_user_attention", value("critical")},
      {"start_resize_dragging", value("East")},
      {"create", {{"options", {{"label", "created"}}}}},
      {"set_title_bar_style", value("visible")},
      {"set_badge_count", value(3)},
      {"set_progress_bar", value({{"status", "normal"}, {"progress", 50}})},
      {"set_content_protected", value(false)},
  };
  return args;
}

class WaylandWindowCommands : public testing::Test, protected window_test::WindowHost {
 protected:
  void SetUp() override {
    open(windowSettings("main", "Pellora Bastor", 420, 600));
    // GTK may consider the window mapped before sway lists it, so both are awaited; the tests
    // query either side right away.
    ASSERT_TRUE(pump([&] { return isMapped(main()) && !swayWindow("Pellora Bastor").is_null(); }));
  }

  void TearDown() override {
    destroyWindows();
    pump([] { return !gtk_events_pending(); });
    // The scale belongs to the shared compositor and outlives the windows, so it is put back for
    // the next test.
    sway("output '*' scale 1");
  }

  // Accepts only the exact not-supported answer, so a command that fails for another reason, such
  // as a bad argument, does not pass as a documented refusal.
  static bool notSupported(const Answer& a) { return !a.ok && a.value == shell::plugins::kNotSupported; }
};

TEST_F(WaylandWindowCommands, EveryCommandDoesWhatItsWaylandColumnSays) {
  const auto documented = documentedOnWayland();
  // Gives hide, close and destroy a window each, so the main window stays available to the other
  // commands.
  for (const char* label : {"to-hide", "to-close", "to-destroy"}) open(windowSettings(label, label, 200, 100));
  ASSERT_TRUE(pump([&] { return std::all_of(windows.begin(), windows.end(), [](auto& w) { return isMapped(*w); }); }));

  std::vector<std::string> commands;
  for (const auto& command : shell::plugins::windowGroup(host).commands) commands.emplace_back(command.name);
  std::sort(commands.begin(), commands.end());
  // The window-ending commands go last: they change what the others see.
  std::stable_partition(commands.begin(), commands.end(), [](const std::string& c) { return c != "close" && c != "destroy"; });
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    auto row = documented.find(command);
    // The check runs from the registered commands to the document, so a new command fails here
    // until it has a row.
    ASSERT_NE(row, documented.end()) << "the document has no row for it";
    auto sample = validArguments().find(command);
    Json args = sample != validArguments().end() ? sample->second : Json::object();
    switch (row->second) {
      case Documented::Works: {
        if (!args.contains("value") && command.rfind("set_", 0) == 0) args = value(true);
        const Answer answer = call(command, args);
        EXPECT_TRUE(answer.ok) << answer.value;
        break;
      }
      case Documented::NotSupported:
        EXPECT_TRUE(notSupported(call(command, args)));
        break;
      case Documented::TrueNotSupported:
        EXPECT_TRUE(notSupported(call(command, value(true))));
        EXPECT_EQ(call(command, value(false)).ok, true);
        break;
      case Documented::FalseNotSupported:
        EXPECT_TRUE(notSupported(call(command, value(false))));
        EXPECT_EQ(call(command, value(true)).ok, true);
        break;
      case Documented::OnlyNull:
        // The sample must hold something other than null here, since null is expected to succeed
        // in the next call.
        EXPECT_TRUE(notSupported(call(command, args)));
        EXPECT_EQ(call(command, value(nullptr)).ok, true);
        break;
    }
  }
  // Arguments are still checked where a value is accepted.
  EXPECT_EQ(call("set_always_on_top", value("yes")).value, "invalid argument `value`: expected true or false");
}

TEST_F(WaylandWindowCommands, SizeIsWhatTheCompositorReportsAtEachScale) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    sway("output '*' scale " + std::to_string(scale));
    // The new scale reaches GTK as an event some time after swaymsg returns, so events are pumped
    // until the window reports it.
    ASSERT_TRUE(pump([&] { return call("scale_factor").value == scale; })) << call("scale_factor").value;
    const Json node = swayWindow("Pellora Bastor");
    ASSERT_TRUE(node.is_object());
    EXPECT_EQ(node["type"], "floating_con");
    // Sway reports logical units, which stay 420 by 600 at both scales, while inner_size answers
    // in physical pixels: 840 by 1200 at scale 2.
    EXPECT_EQ(node["window_rect"]["width"], 420);
    EXPECT_EQ(node["window_rect"]["height"], 600);
    EXPECT_EQ(call("inner_size").value, (Json{{"width", 420 * scale}, {"height", 600 * scale}}));
    const Json monitor = call("current_monitor").value;
    EXPECT_EQ(monitor["scaleFactor"], scale);
    // The monitor size is in physical pixels as well, so it does not change with the scale.
    EXPECT_EQ(monitor["size"], (Json{{"width", 1920}, {"height", 1440}}));
    // The compositor does not tell what its panels leave free.
    EXPECT_TRUE(monitor.contains("workArea"));
    EXPECT_TRUE(monitor["workArea"].is_null());
  }
}

// An option the compositor decides refuses `create`, and no window is made;
// the value that holds anyway makes the window.
TEST_F(WaylandWindowCommands, CreateRefusesWhatTheCompositorDecides) {
  for (const auto& option : shell::plugins::window_values::kCreateOptions) {
    const std::string name(option.name);
    SCOPED_TRACE(name);
    // The refused window gets a title so that the compositor can be searched for it at the end.
    // Accepted labels carry the option's name, as in "accepted-x", which keeps them distinct
    // between rounds.
    Json refused{{"label", "refused"}, {"title", "Refused"}}, accepted{{"label", "accepted-" + name}};
    switch (option.onWayland) {
      case shell::plugins::OnWayland::NotSupportedForTrue:
        refused[name] = true;
        accepted[name] = false;
        break;
      case shell::plugins::OnWayland::NotSupportedForFalse:
        refused[name] = false;
        accepted[name] = true;
        break;
      // Whichever of the two is being visited, both are set: a full position must be refused, and
      // a pair of nulls accepted.
      default:  // x and y, which go together
        refused["x"] = 10;
        refused["y"] = 10;
        accepted["x"] = nullptr;
        accepted["y"] = nullptr;
    }
    EXPECT_TRUE(notSupported(call("create", {{"options", refused}})));
    EXPECT_EQ(call("get_all_windows").value, Json::array({"main"}));
    EXPECT_EQ(call("create", {{"options", accepted}}).value, accepted["label"]);
    // The loop after this destroys all but the main window, because the next round again expects
    // "main" to be the only label.
    EXPECT_EQ(call("get_all_windows").value, Json::array({"main", accepted["label"]}));
    while (windows.size() > 1) gtk_widget_destroy(GTK_WIDGET(windows.back()->gtkWindow()));
  }
  // Lets GTK handle its pending events before sway is asked, so that a wrongly created window has
  // had a chance to appear.
  pump([] { return !gtk_events_pending(); });
  EXPECT_TRUE(swayWindow("Refused").is_null());
  // Arguments are still checked first.
  EXPECT_EQ(call("create", {{"options", {{"label", "x"}, {"center", "yes"}}}}).value,
            "invalid argument `options.center`: expected true or false");
}

}  // namespace
