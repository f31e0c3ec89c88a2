// The webview group on real GTK windows and WebKit web views (run in an X
// server of its own): every command, including those that the agent's own
// access-control set does not grant, routed through an access-control set
// that grants them all.
#include <gtest/gtest.h>

#include "catalogue_grants.hpp"
#include "answer.hpp"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "plugins/command_table.hpp"
#include "plugins/plugins.hpp"
#include "webview/webview.hpp"
#include "window/window.hpp"

namespace {

using shell::Json;

// Every command of the group, for the web views main and second.
const unit_test::CatalogueGrants kAcl({"webview"}, {"main", "second"});

using unit_test::Answer;
using Answers = std::vector<Answer>;

// Four bytes make the single pixel of a 1 x 1 icon. They have static storage, so they outlive
// every window that is given kIcon.
const std::uint8_t kPixel[4] = {0, 0, 0, 255};
const shell::Icon kIcon{kPixel, 1, 1};

// Runs the GTK main loop until `done` holds; a bounded number of
// iterations (each waits for the next event), so a fault fails the test.
template <typename Predicate>
bool iterateUntil(Predicate done, int iterations = 100000) {
  // The condition is tested before each iteration, so one that already holds runs none. It is
  // evaluated once more for the result, so it must be repeatable and without side effects.
  for (int i = 0; i < iterations && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
  return done();
}

// Each test starts with no windows and a fresh command table. The host's functions look into
// `windows` at the time of a call, so the table can be filled before a window exists and still
// sees later openings and closings.
class WebviewCommands : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }

  WebviewCommands() {
    shell::plugins::PluginHost host;
    // A null result is how a command learns that a label is unknown, which it answers with
    // "webview `...` not found". The pointer is borrowed; `windows` keeps the ownership.
    host.findWindow = [this](std::string_view label) -> shell::window::Window* {
      for (const auto& w : windows)
        if (w->label() == label) return w.get();
      return nullptr;
    };
    // open() appends and closing erases without reordering, so this is the order of creation.
    host.allWindows = [this] {
      std::vector<shell::window::Window*> all;
      for (const auto& w : windows) all.push_back(w.get());
      return all;
    };
    shell::plugins::addGroup(plugins, shell::plugins::webviewGroup(host), host);
  }

  // Destroying the GTK window leads to the callback given in open(), which takes the entry out of
  // `windows`; the loop ends only because of that. It has to happen in the destructor's body,
  // while the members the callback uses still exist.
  ~WebviewCommands() override {
    while (!windows.empty()) gtk_widget_destroy(GTK_WIDGET(windows.back()->gtkWindow()));
  }

  // Opens a window with its web view and returns once the view has been laid out, so that tests
  // can read real sizes. The reference is valid until the window closes.
  shell::window::Window& open(const std::string& label, std::optional<bool> devtools = std::nullopt, int width = 640,
                              int height = 480) {
    shell::WindowSettings settings;
    settings.label = label;
    settings.title = label;
    settings.width = width;
    settings.height = height;
    settings.devtools = devtools;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* view = shell::webview::createWebview(settings, webkit_web_context_get_default(), content, false);
    // The web view holds its own reference to the content manager, so the one from the constructor
    // is given up here.
    g_object_unref(content);
    // The label is captured by value because the callback runs long after open() has returned.
    windows.push_back(std::make_unique<shell::window::Window>(settings, kIcon, nullptr, view, [this, label] {
      std::erase_if(windows, [&](const auto& w) { return w->label() == label; });
    }));
    auto& window = *windows.back();
    webkit_web_view_load_html(window.webview(), "<p>page</p>", "about:blank");
    // A widget that GTK has not laid out yet reports a width of 1, so anything larger means the
    // allocation has happened.
    iterateUntil([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(window.webview())) > 1; });
    return window;
  }

  // Routes one request from the web view `caller` and keeps every answer,
  // including those that come later from the main loop.
  std::shared_ptr<Answers> send(const std::string& command, Json args = Json::object(),
                                const std::string& caller = "main") {
    // Shared with the responder, since an answer may arrive after this function has returned.
    auto answers = std::make_shared<Answers>();
    shell::Responder responder([answers](bool ok, const Json& value) { answers->push_back({ok, value}); },
                               "unanswered");
    // The caller serves as both web view and window label, as the two are the same here. The key
    // for `webview_size`, for example, is "plugin:webview|webview_size".
    shell::bridge::route(kAcl, plugins, handler, {{}, "plugin:webview|" + command, args.dump()},
                         {shell::Origin::localContent(), caller, caller}, std::move(responder));
    return answers;
  }

  // Waits for the first answer, then returns all that have come by then, so a second one would
  // make a comparison fail. If none comes, the list is empty and matches no expectation.
  Answers call(const std::string& command, Json args = Json::object(), const std::string& caller = "main") {
    auto answers = send(command, std::move(args), caller);
    iterateUntil([&] { return !answers->empty(); });
    return *answers;
  }

  // Declared first and so destroyed last, after the command table whose host functions refer to
  // it.
  std::vector<std::unique_ptr<shell::window::Window>> windows;
  shell::bridge::PluginTable plugins;
  shell::CommandHandler handler = [](shell::InvokeRequest) { return false; };
};

// Exactly one answer, a success with a null value: what a command without a result gives.
const Answers kDone{{true, nullptr}};

TEST_F(WebviewCommands, ListsEveryWebViewInCreationOrder) {
  // Listing needs no web view of the caller's own: with no window open the answer is an empty
  // array, not an error.
  EXPECT_EQ(call("get_all_webviews"), (Answers{{true, Json::array()}}));
  open("main");
  open("second");
  const Json both = Json::array({{{"label", "main"}, {"windowLabel", "main"}},
                                 {{"label", "second"}, {"windowLabel", "second"}}});
  EXPECT_EQ(call("get_all_webviews"), (Answers{{true, both}}));
  // The list does not depend on who asks.
  EXPECT_EQ(call("get_all_webviews", Json::object(), "second"), (Answers{{true, both}}));
}

TEST_F(WebviewCommands, ReportTheWebViewsAllocationInPhysicalPixels) {
  auto& main = open("main", std::nullopt, 640, 480);
  open("second", std::nullopt, 320, 200);
  // GTK measures in logical pixels while the commands answer in physical ones. At a scale of 2, a
  // 640 x 480 view is expected as 1280 x 960.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(main.webview()));
  struct Case {
    std::string command;
    Json args;
    Json value;
  };
  // Without a label the caller's own web view is meant, and a null label counts as none: both give
  // the size of main, not of second.
  const Case cases[] = {
      {"webview_size", Json::object(), {{"width", 640 * scale}, {"height", 480 * scale}}},
      {"webview_size", {{"label", "second"}}, {{"width", 320 * scale}, {"height", 200 * scale}}},
      {"webview_size", {{"label", nullptr}}, {{"width", 640 * scale}, {"height", 480 * scale}}},
      {"webview_position", Json::object(), {{"x", 0}, {"y", 0}}},
      {"webview_position", {{"label", "second"}}, {{"x", 0}, {"y", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(call(c.command, c.args), (Answers{{true, c.value}}));
  }
}

TEST_F(WebviewCommands, TogglesTheInspectorOnlyWhereDevtoolsAreEnabled) {
  auto& main = open("main", true);
  open("second", false);
  // The inspector object exists from the start, but has a web view of its own only while it is
  // open. That makes the null test a sign of open or closed.
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(main.webview());
  EXPECT_EQ(webkit_web_inspector_get_web_view(inspector), nullptr);

  EXPECT_EQ(call("internal_toggle_devtools"), kDone);
  // The inspector need not be there yet when the command has answered, so the main loop runs on
  // until it is.
  EXPECT_TRUE(iterateUntil([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
  EXPECT_EQ(call("internal_toggle_devtools"), kDone);
  EXPECT_TRUE(iterateUntil([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }));

  // The setting of the target decides, not that of the caller: second is refused for itself and
  // also when main, which has devtools, names it.
  const Answers disabled{{false, "devtools are disabled for this web view"}};
  EXPECT_EQ(call("internal_toggle_devtools", Json::object(), "second"), disabled);
  EXPECT_EQ(call("internal_toggle_devtools", {{"label", "second"}}), disabled);
  // Windows are kept in creation order, so index 1 is second. The refused toggles opened no
  // inspector there.
  EXPECT_EQ(webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(windows[1]->webview())), nullptr);
}

TEST_F(WebviewCommands, ChangeTheWebView) {
  auto& main = open("main");
  auto& second = open("second");
  GtkWidget* mainWidget = GTK_WIDGET(main.webview());
  GtkWidget* secondWidget = GTK_WIDGET(second.webview());
  GdkRGBA color;

  EXPECT_EQ(call("set_webview_zoom", {{"zoom", 2.5}}), kDone);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main.webview()), 2.5);
  // 0.1 is the lowest zoom accepted. Main must keep its 2.5, as the label sends the change to
  // second alone.
  EXPECT_EQ(call("set_webview_zoom", {{"zoom", 0.1}, {"label", "second"}}), kDone);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(second.webview()), 0.1);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(main.webview()), 2.5);

  EXPECT_EQ(call("set_webview_background_color", {{"color", "rgba(255,0,0,0.5)"}}), kDone);
  webkit_web_view_get_background_color(main.webview(), &color);
  EXPECT_DOUBLE_EQ(color.red, 1.0);
  EXPECT_DOUBLE_EQ(color.green, 0.0);
  // Half of 255 is 127.5, so the stored alpha is 127/255 or 128/255, about 0.498 or 0.502; both
  // lie within one step of 0.5.
  EXPECT_NEAR(color.alpha, 0.5, 1.0 / 255);  // kept as 8 bits
  EXPECT_EQ(call("set_webview_background_color", {{"color", "rgb(0,0,255)"}, {"label", "second"}}), kDone);
  webkit_web_view_get_background_color(second.webview(), &color);
  EXPECT_DOUBLE_EQ(color.blue, 1.0);
  // A colour given without alpha is opaque.
  EXPECT_DOUBLE_EQ(color.alpha, 1.0);

  EXPECT_EQ(call("webview_hide"), kDone);
  EXPECT_FALSE(gtk_widget_get_visible(mainWidget));
  EXPECT_TRUE(gtk_widget_get_visible(secondWidget));
  EXPECT_EQ(call("webview_show"), kDone);
  EXPECT_TRUE(gtk_widget_get_visible(mainWidget));

  // gtk_widget_is_focus asks for the focus widget within its own window, so the check does not
  // depend on the X server giving that window the keyboard.
  EXPECT_EQ(call("set_webview_focus", {{"label", "second"}}), kDone);
  EXPECT_TRUE(gtk_widget_is_focus(secondWidget));
  // With no label the command acts on its caller, and focusing a view that already has the focus
  // succeeds as well.
  EXPECT_EQ(call("set_webview_focus", Json::object(), "second"), kDone);
  EXPECT_TRUE(gtk_widget_is_focus(secondWidget));
}

TEST_F(WebviewCommands, ClearsTheBrowsingData) {
  open("main");
  // call() runs the main loop while it waits, so the answer may come once WebKit has finished its
  // work.
  EXPECT_EQ(call("clear_all_browsing_data"), kDone);
  EXPECT_EQ(call("clear_all_browsing_data", {{"label", "main"}}), kDone);
}

TEST_F(WebviewCommands, ClosingTheWebViewClosesItsWindowAfterAnswering) {
  open("main");
  open("second");
  // send() instead of call(), so that no main loop iteration runs before the two checks below.
  // They show the answer already given and the window still in place.
  auto answers = send("webview_close", {{"label", "second"}});
  EXPECT_EQ(*answers, kDone);  // answered at once, before the window goes
  EXPECT_EQ(windows.size(), 2u);
  // The closing itself happens in the main loop, where the window's callback removes it from
  // `windows`.
  EXPECT_TRUE(iterateUntil([&] { return windows.size() == 1; }));
  EXPECT_EQ(windows[0]->label(), "main");
  // A closed web view gives the same error as a label that never existed.
  EXPECT_EQ(call("webview_size", {{"label", "second"}}), (Answers{{false, "webview `second` not found"}}));
}

TEST_F(WebviewCommands, RefuseWhatTheShellCannotDoAndBadInput) {
  open("main");
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Shared by the cases that break a different part of the rule: a zero width, a missing height,
  // an array in place of an object, and a fraction.
  const std::string sizeError =
      "invalid argument `size`: expected an object with whole numbers `width` and `height` from 1 to 16777216";
  const std::string positionError =
      "invalid argument `position`: expected an object with whole numbers `x` and `y` from -16777216 to 16777216";
  // The first five requests are well formed but ask for what a window with one filling web view
  // cannot do. The others are malformed: arguments are checked first, so a size of 0 x 50 gets the
  // argument error and 100 x 50 the refusal. An empty label is looked up as it stands, unlike a
  // null one. A zoom of "2" fails on its type, 0 and 10.5 on the range.
  const Case cases[] = {
      {"create_webview", {{"label", "extra"}}, "more than one web view per window is not supported by this shell"},
      {"create_webview_window", {{"label", "extra"}},
       "create_webview_window is not supported by this shell: a window and its web view are created with "
       "plugin:window|create"},
      {"reparent", {{"window", "second"}}, "moving a web view to another window is not supported by this shell"},
      {"set_webview_size", {{"size", {{"width", 100}, {"height", 50}}}},
       "webview `main` fills its window: its size follows the window's"},
      {"set_webview_position", {{"position", {{"x", -5}, {"y", 7}}}},
       "webview `main` fills its window: its position follows the window's"},
      {"set_webview_size", Json::object(), "missing argument `size`"},
      {"set_webview_size", {{"size", {{"width", 0}, {"height", 50}}}}, sizeError},
      {"set_webview_size", {{"size", {{"width", 10}}}}, sizeError},
      {"set_webview_size", {{"size", {10, 20}}}, sizeError},
      {"set_webview_size", {{"size", {{"width", 1.5}, {"height", 2}}}}, sizeError},
      {"set_webview_position", {{"position", {{"x", "1"}, {"y", 2}}}}, positionError},
      {"webview_size", {{"label", "nope"}}, "webview `nope` not found"},
      {"webview_position", {{"label", ""}}, "webview `` not found"},
      {"webview_hide", {{"label", 5}}, "invalid argument `label`: expected a string"},
      {"webview_show", Json::array(), "invalid arguments: expected an object"},
      {"set_webview_zoom", Json::object(), "missing argument `zoom`"},
      {"set_webview_zoom", {{"zoom", 0}}, "invalid argument `zoom`: expected a number from 0.1 to 10"},
      {"set_webview_zoom", {{"zoom", 10.5}}, "invalid argument `zoom`: expected a number from 0.1 to 10"},
      {"set_webview_zoom", {{"zoom", "2"}}, "invalid argument `zoom`: expected a number"},
      {"set_webview_background_color", Json::object(), "missing argument `color`"},
      {"set_webview_background_color", {{"color", "not a colour"}},
       "invalid argument `color`: expected a CSS colour such as \"#1e1e2e\" or \"rgba(0,0,0,0.5)\""},
      {"set_webview_background_color", {{"color", 0xff0000}}, "invalid argument `color`: expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(call(c.command, c.args), (Answers{{false, c.error}}));
  }
  // Nothing above changed the web view.
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(windows[0]->webview()), 1.0);
  // The refused webview_hide did not take effect on the caller's view in place of the bad label.
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(windows[0]->webview())));
}

// The access-control set grants the group to both labels whether or not such web views exist, so
// these requests reach the commands and fail at the lookup of the caller, not for lack of
// permission.
TEST_F(WebviewCommands, ACallerWithoutAWebViewGetsAClearError) {
  EXPECT_EQ(call("webview_size"), (Answers{{false, "webview `main` not found"}}));
  EXPECT_EQ(call("set_webview_zoom", {{"zoom", 2}}, "second"), (Answers{{false, "webview `second` not found"}}));
}

}  // namespace
