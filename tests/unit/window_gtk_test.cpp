// The window group against real GTK windows: a private Xvfb with openbox,
// the plugin reached through the bridge's router with an access-control set
// that grants every window command (the agent's own grants only the
// queries), and the answers checked against what GTK and GDK then report.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window_host.hpp"

namespace {

using shell::Json;

// Xvfb on a display it picks itself (-displayfd), and openbox on it.
class XServer : public testing::Environment {
 public:
  // Runs once, before the first test. The order matters: the display number comes from Xvfb,
  // DISPLAY must be set before GTK connects, and openbox is forked after that so that it inherits
  // the same DISPLAY.
  void SetUp() override {
    int fds[2];
    // The write end goes to Xvfb by number on its command line. Descriptors from pipe() stay open
    // across exec, so the child can write to it.
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                  fds[1]);
    // With the parent's copy of the write end closed, Xvfb holds the last one. If it dies before
    // writing, the read below sees end of file instead of blocking forever.
    close(fds[1]);
    // Xvfb writes the number as digits and a newline, and does so when it is ready for clients, so
    // this read also waits for the server to start. End of file before any digit leaves the string
    // empty.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    // A number of 99 gives ":99".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // The helpers below use GDK's X11 calls on the window, so GTK must not choose a Wayland
    // session found in the environment.
    setenv("GDK_BACKEND", "x11", 1);
    // A scale inherited from the environment would multiply the physical pixels the tests compare;
    // the monitor test expects a factor of 1.
    unsetenv("GDK_SCALE");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    openbox_ = spawn({"openbox", "--sm-disable"}, -1);
    // openbox announces itself on the root window once it manages it.
    GdkScreen* screen = gdk_screen_get_default();
    // Maximizing, stacking and minimizing are requests that a window manager carries out. Waiting
    // for the hint keeps the first test from opening its window before one is there to answer.
    window_test::pump([&] { return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")); });
  }

  // openbox is ended first, while the display it is connected to still exists. The ids start at
  // -1, and kill(-1) would signal every process the user may signal, so a process that was not
  // started is skipped.
  void TearDown() override {
    for (pid_t pid : {openbox_, xvfb_})
      if (pid > 0) {
        kill(pid, SIGTERM);
        // Reaps the child, and makes sure openbox is gone before Xvfb is told to end.
        waitpid(pid, nullptr, 0);
      }
  }


 private:
  // Starts a program found through PATH and returns its process id at once, without waiting for it
  // to be ready; SetUp does that waiting for both. A failed fork gives -1, which TearDown skips.
  static pid_t spawn(std::vector<std::string> argv, int keepFd) {
    pid_t pid = fork();
    if (pid == 0) {
      // execvp wants mutable pointers with a null at the end. They point into argv's own strings,
      // which live until exec replaces the process.
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      // Keeps the messages of both servers out of the test report.
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      (void)keepFd;
      // Returns only if the program could not be run.
      execvp(args[0], args.data());
      // _exit skips the exit handlers and buffered output copied from the test process. For Xvfb
      // it also closes the last write end of the pipe, so SetUp reads end of file and reports that
      // it did not start.
      _exit(127);
    }
    return pid;
  }
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
};

// Registered while globals are initialized, so before main runs the tests. The variable exists to
// give the call a place to run; GoogleTest owns and deletes the environment.
const auto* const kDisplay = testing::AddGlobalTestEnvironment(new XServer);

// An atom-list property of the window, as the window manager keeps it.
std::vector<std::string> atomsOf(GtkWindow* window, const char* property) {
  // There is no native window before GTK realizes the widget. The list is then empty, so a caller
  // that polls simply tries again.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  std::vector<std::string> names;
  if (native == nullptr) return names;
  ::Display* x = GDK_WINDOW_XDISPLAY(native);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Offset 0 and length 1024 count 32-bit units, and any property type is taken. A property that
  // is not set still returns Success, but with format 0, and so ends as an empty list.
  if (XGetWindowProperty(x, GDK_WINDOW_XID(native), XInternAtom(x, property, False), 0, 1024, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success && data != nullptr) {
    // Xlib hands over format 32 items as C longs, eight bytes each on 64-bit systems, hence the
    // casts to Atom and unsigned long. A single cardinal becomes decimal text after being cut to
    // 32 bits: 0xFFFFFFFF, the desktop number for "all desktops", reads "4294967295".
    if (format == 32 && type == XA_ATOM)
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(x, reinterpret_cast<Atom*>(data)[i]);
        names.emplace_back(name);
        // The name was allocated by Xlib and has been copied into the list by now.
        XFree(name);
      }
    else if (format == 32 && type == XA_CARDINAL && count == 1)
      names.push_back(std::to_string(static_cast<std::uint32_t>(reinterpret_cast<unsigned long*>(data)[0])));
    // The data is freed whatever its type was, also when nothing was taken from it.
    XFree(data);
  }
  return names;
}

// Also false while the window is not realized or the property is not set, since atomsOf gives an
// empty list for both.
bool hasAtom(GtkWindow* window, const char* property, const char* atom) {
  const auto names = atomsOf(window, property);
  return std::find(names.begin(), names.end(), atom) != names.end();
}

using window_test::Answer;
using window_test::pump;
using window_test::value;

// GoogleTest builds a new fixture for each test, so each starts with a fresh plugin host and one
// window, "main", opened at 420 by 600. Flags and limits set by one test do not reach the next.
class WindowCommands : public testing::Test, protected window_test::WindowHost {
 protected:
  void SetUp() override {
    open(window_test::windowSettings("main", "Pellora Bastor", 420, 600));
    // Mapped, and managed by the window manager.
    ASSERT_TRUE(pump([&] {
      // Being viewable shows that the X server mapped the window; the allowed-actions property is
      // written by the window manager once it manages it. State requests need both, so the test
      // body starts after them.
      return isMapped(main()) && !atomsOf(main().gtkWindow(), "_NET_WM_ALLOWED_ACTIONS").empty();
    }));
  }

  void TearDown() override {
    // Ends because destroying a GTK window runs the callback given in open(), which removes the
    // entry from `windows`.
    destroyWindows();
    // Handles what the destruction left in the queue, so that the next test's loop does not start
    // with events of dead windows.
    pump([] { return !gtk_events_pending(); });
  }

  // GDK's record of the state, which changes when events from the window manager are handled. It
  // stays as it was until the loop runs, so read it after a pump.
  GdkWindowState state() { return gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(main().gtkWindow()))); }

  // For commands that must succeed. A refusal is recorded as a failure but does not stop the test;
  // the error text is returned as the value, so a comparison after it fails and shows that text.
  Json query(const std::string& command, Json args = Json::object()) {
    Answer a = call(command, std::move(args));
    EXPECT_TRUE(a.ok) << command << ": " << a.value;
    return a.value;
  }
  // Waits for a query to give `expected`; the last answer, for the report.
  Json settlesTo(const std::string& name, const Json& expected, Json args = Json::object()) {
    Json last;
    // The query is repeated because the window manager answers later. `last` is kept outside the
    // lambda so that after ten seconds without a match the caller's comparison prints what the
    // window really reported.
    pump([&] { return (last = query(name, args)) == expected; });
    return last;
  }

};

// A setter and the query that must then report the new value.
TEST_F(WindowCommands, SettersAreReportedByTheirQueries) {
  struct Case {
    const char* setter;
    Json args;
    const char* query;
    Json expected;
  };
  // The rows share one window and run in order, so each starts from the state the rows before it
  // left. The window is still not maximizable when `maximize` and `toggle_maximize` run, and both
  // must work all the same: that flag binds the title bar's toggle, tested further down.
  const Case cases[] = {
      {"set_title", value("Renamed ✓"), "title", "Renamed ✓"},
      {"set_resizable", value(false), "is_resizable", false},
      {"set_resizable", value(true), "is_resizable", true},
      {"set_maximizable", value(false), "is_maximizable", false},
      {"set_minimizable", value(false), "is_minimizable", false},
      {"set_closable", value(false), "is_closable", false},
      {"set_decorations", value(false), "is_decorated", false},
      {"set_decorations", value(true), "is_decorated", true},
      {"set_always_on_top", value(true), "is_always_on_top", true},
      {"set_enabled", value(false), "is_enabled", false},
      {"set_enabled", value(true), "is_enabled", true},
      {"set_theme", value("dark"), "theme", "dark"},
      {"set_theme", value(nullptr), "theme", "light"},
      {"hide", {}, "is_visible", false},
      {"show", {}, "is_visible", true},
      {"maximize", {}, "is_maximized", true},
      {"unmaximize", {}, "is_maximized", false},
      {"toggle_maximize", {}, "is_maximized", true},
      {"toggle_maximize", {}, "is_maximized", false},
      {"set_fullscreen", value(true), "is_fullscreen", true},
      {"set_fullscreen", value(false), "is_fullscreen", false},
      {"minimize", {}, "is_minimized", true},
      {"unminimize", {}, "is_minimized", false},
      {"set_size", value({{"width", 640}, {"height", 480}}), "inner_size", Json{{"width", 640}, {"height", 480}}},
      {"set_position", value({{"x", 100}, {"y", 50}}), "outer_position", Json{{"x", 100}, {"y", 50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    // Rows written with {} hold a null Json, while the router's commands expect an object, so null
    // is replaced by an empty one.
    Answer set = call(c.setter, c.args.is_null() ? Json::object() : c.args);
    EXPECT_TRUE(set.ok) << set.value;
    EXPECT_TRUE(set.value.is_null());
    // A good answer means that the request was accepted; the effect may come later, so the query
    // is polled.
    EXPECT_EQ(settlesTo(c.query, c.expected), c.expected) << c.query;
  }
}

// Setters whose effect GTK reports without a query of the group.
TEST_F(WindowCommands, SettersReachTheNativeWindow) {
  // `applied` looks at the window itself and is polled after the setter, so it must be free of
  // side effects.
  struct Case {
    const char* setter;
    Json args;
    std::function<bool(shell::window::Window&)> applied;
  };
  // Order matters for the size limits: the maximum is set while the minimum exists and must leave
  // it alone, then clearing the minimum must leave the maximum. The urgency hint is likewise set
  // and then cleared.
  const Case cases[] = {
      {"set_skip_taskbar", value(true), [](auto& w) { return gtk_window_get_skip_taskbar_hint(w.gtkWindow()); }},
      {"set_focusable", value(false), [](auto& w) { return !gtk_window_get_accept_focus(w.gtkWindow()); }},
      {"request_user_attention", value("critical"), [](auto& w) { return gtk_window_get_urgency_hint(w.gtkWindow()); }},
      {"request_user_attention", value(nullptr), [](auto& w) { return !gtk_window_get_urgency_hint(w.gtkWindow()); }},
      {"set_icon", value({{"width", 2}, {"height", 1}, {"rgba", {255, 0, 0, 255, 0, 0, 255, 128}}}),
       [](auto& w) {
         // The icon is two pixels in one row: opaque red, then blue with alpha 128. Byte 0 is the
         // red of the first pixel and byte 7 the alpha of the second, so both ends of the data are
         // checked. GTK keeps ownership of the pixbuf.
         GdkPixbuf* icon = gtk_window_get_icon(w.gtkWindow());
         return icon != nullptr && gdk_pixbuf_get_width(icon) == 2 && gdk_pixbuf_get_pixels(icon)[0] == 255 &&
                gdk_pixbuf_get_pixels(icon)[7] == 128;
       }},
      {"set_background_color", value({{"red", 0}, {"green", 51}, {"blue", 255}}),
       [](auto& w) {
         // 51 of 255 is 0.2, compared with a tolerance because it went through floating point. No
         // alpha was given, and the colour must come out opaque.
         GdkRGBA rgba{};
         webkit_web_view_get_background_color(w.webview(), &rgba);
         return rgba.red == 0 && std::abs(rgba.green - 0.2) < 0.01 && rgba.blue == 1 && rgba.alpha == 1;
       }},
      {"set_min_size", value({{"width", 500}, {"height", 400}}),
       [](auto& w) { return w.minSize() == shell::window::Window::Extent{500, 400}; }},
      {"set_max_size", value({{"width", 900}, {"height", 700}}),
       [](auto& w) { return w.maxSize() == shell::window::Window::Extent{900, 700} && w.minSize().has_value(); }},
      {"set_min_size", value(nullptr), [](auto& w) { return !w.minSize() && w.maxSize().has_value(); }},
      {"set_visible_on_all_workspaces", value(true),
       [](auto& w) { return atomsOf(w.gtkWindow(), "_NET_WM_DESKTOP") == std::vector<std::string>{"4294967295"}; }},
      {"set_always_on_bottom", value(true),
       [](auto& w) { return hasAtom(w.gtkWindow(), "_NET_WM_STATE", "_NET_WM_STATE_BELOW"); }},
      {"set_cursor_icon", value("pointer"),
       [](auto& w) {
         // Checks that a cursor was set on the web view's own native window, not which one it is.
         GdkCursor* cursor = gdk_window_get_cursor(gtk_widget_get_window(GTK_WIDGET(w.webview())));
         return cursor != nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    Answer set = call(c.setter, c.args);
    EXPECT_TRUE(set.ok) << set.value;
    EXPECT_TRUE(pump([&] { return c.applied(main()); }));
  }
}

// The minimum of 500 by 650 is above the opening size, and a request for 100 by 100 must end at
// that minimum. With a maximum of 520 by 660, a request for 1000 by 1000 must end there.
TEST_F(WindowCommands, SizeLimitsHoldAgainstLaterResizes) {
  ASSERT_TRUE(call("set_min_size", value({{"width", 500}, {"height", 650}})).ok);
  // A size outside the limits is accepted, not refused; the limit shows in the size the window
  // gets.
  ASSERT_TRUE(call("set_size", value({{"width", 100}, {"height", 100}})).ok);
  const Json limited = Json{{"width", 500}, {"height", 650}};
  EXPECT_EQ(settlesTo("inner_size", limited), limited);
  ASSERT_TRUE(call("set_max_size", value({{"width", 520}, {"height", 660}})).ok);
  ASSERT_TRUE(call("set_size", value({{"width", 1000}, {"height", 1000}})).ok);
  const Json capped = Json{{"width", 520}, {"height", 660}};
  EXPECT_EQ(settlesTo("inner_size", capped), capped);
}

TEST_F(WindowCommands, TheToggleForTitleBarsRespectsTheFlags) {
  struct Case {
    bool resizable, maximizable, toggles;
  };
  // Both flags must be set for the toggle to act; the other two rows clear one flag each.
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resizable << c.maximizable);
    ASSERT_TRUE(call("set_resizable", value(c.resizable)).ok);
    ASSERT_TRUE(call("set_maximizable", value(c.maximizable)).ok);
    // The command succeeds in all three rows, also where it must leave the window alone, so the
    // state has to be looked at.
    ASSERT_TRUE(call("internal_toggle_maximize").ok);
    // The toggle goes to the window manager; only its answer tells.
    pump([&] { return (state() & GDK_WINDOW_STATE_MAXIMIZED) != 0 || !c.toggles; });
    // The pump above returns at once for these rows, as there is no change to wait for. Draining
    // the queue lets any state event that did arrive be counted before the check.
    if (!c.toggles) pump([] { return !gtk_events_pending(); });
    EXPECT_EQ((state() & GDK_WINDOW_STATE_MAXIMIZED) != 0, c.toggles);
    if (c.toggles) {
      // Without this the next row would start maximized and fail although its toggle did nothing.
      ASSERT_TRUE(call("unmaximize").ok);
      EXPECT_EQ(settlesTo("is_maximized", false), false);
    }
  }
}

TEST_F(WindowCommands, CursorMovesWhereTheWindowSaysAndIsReadBack) {
  const Json inner = query("inner_position");
  ASSERT_TRUE(call("set_cursor_position", value({{"x", 10}, {"y", 20}})).ok);
  // The position is set relative to the window's content but read back relative to the screen.
  // With the content at 100, 50 the cursor is expected at 110, 70.
  const Json expected = {{"x", inner["x"].get<int>() + 10}, {"y", inner["y"].get<int>() + 20}};
  EXPECT_EQ(settlesTo("cursor_position", expected), expected);
}

TEST_F(WindowCommands, CreatingClosingAndDestroyingWindows) {
  EXPECT_EQ(query("get_all_windows"), Json::array({"main"}));
  EXPECT_EQ(query("create", {{"options", {{"label", "second"}, {"title", "Second"}}}}), "second");
  EXPECT_EQ(query("create", {{"options", {{"label", "third"}}}}), "third");
  // The labels come in the order the windows were opened, since open() appends to the list.
  EXPECT_EQ(query("get_all_windows"), Json::array({"main", "second", "third"}));
  EXPECT_EQ(query("title", {{"label", "second"}}), "Second");
  // Commands find their window by label, so a second window with the same one could not be
  // addressed.
  Answer again = call("create", {{"options", {{"label", "second"}}}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "a window labelled `second` already exists");

  EXPECT_TRUE(query("close", {{"label", "second"}}).is_null());
  EXPECT_TRUE(query("destroy", {{"label", "third"}}).is_null());
  // The two windows may leave the list some turns of the loop after the commands have answered, so
  // the list is polled.
  EXPECT_EQ(settlesTo("get_all_windows", Json::array({"main"})), Json::array({"main"}));
  Answer gone = call("title", {{"label", "second"}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.value, "window `second` not found");
}

TEST_F(WindowCommands, BadInputIsRefusedWithOneSentence) {
  // The errors are compared word for word, so a change of wording in the plugin must be made here
  // too. A nested field is named by its path, as in `value.width`, and the icon row counts 2 × 2 ×
  // 4 = 16 bytes against the 4 given.
  const std::tuple<const char*, Json, const char*> cases[] = {
      {"set_title", Json::object(), "missing argument `value`"},
      {"set_title", value(5), "invalid argument `value`: expected a string"},
      {"set_title", {{"value", "x"}, {"label", "nope"}}, "window `nope` not found"},
      {"set_title", {{"value", "x"}, {"label", 7}}, "invalid argument `label`: expected a string"},
      {"set_resizable", value("yes"), "invalid argument `value`: expected true or false"},
      {"set_size", Json::object(), "missing argument `value`"},
      {"set_size", value({{"width", -1}, {"height", 5}}),
       "invalid argument `value.width`: expected a whole number from 1 to 32767"},
      {"set_position", value({{"x", 1e9}, {"y", 0}}),
       "invalid argument `value.x`: expected a whole number from -32768 to 32767"},
      {"set_icon", value({{"width", 2}, {"height", 2}, {"rgba", {1, 2, 3, 4}}}),
       "invalid argument `value.rgba`: expected 16 bytes (width × height × 4), got 4"},
      {"set_cursor_icon", value("hand"),
       "invalid argument `value`: expected a CSS cursor name such as \"default\" or \"pointer\""},
      {"start_resize_dragging", value("Diagonal"),
       "invalid argument `value`: expected a direction such as \"East\", \"North\" or \"SouthWest\""},
      {"request_user_attention", value("loud"),
       "invalid argument `value`: expected \"critical\", \"informational\" or null"},
      {"set_badge_count", value(-1), "invalid argument `value`: expected a whole number from 0 to 2147483647"},
      {"set_title_bar_style", value("hidden"),
       "invalid argument `value`: expected \"visible\", \"transparent\" or \"overlay\""},
      {"set_content_protected", value(true), "not supported on this platform"},
      {"activity_name", Json::object(), "not supported on this platform"},
      {"scene_identifier", Json::object(), "not supported on this platform"},
      {"monitor_from_point", {{"x", 0}}, "missing argument `y`"},
      {"create", {{"options", {{"label", "main"}}}}, "a window labelled `main` already exists"},
      {"is_visible", Json::array({1}), "invalid arguments: expected an object"},
  };
  for (const auto& [command, args, error] : cases) {
    SCOPED_TRACE(command);
    Answer a = call(command, args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, error);
  }
  EXPECT_EQ(query("title"), "Pellora Bastor");  // nothing was changed on the way
}

// Effects this platform has no way to give are accepted and have none.
TEST_F(WindowCommands, OtherSystemsEffectsAreAcceptedWithoutEffect) {
  // Turning content protection off is accepted because it asks for nothing; the test above has it
  // refused when turned on.
  const std::pair<const char*, Json> cases[] = {
      {"set_shadow", value(false)},
      {"set_badge_count", value(3)},
      {"set_badge_count", value(nullptr)},
      {"set_progress_bar", value({{"status", "normal"}, {"progress", 40}})},
      {"set_title_bar_style", value("overlay")},
      {"set_content_protected", value(false)},
      {"set_ignore_cursor_events", value(true)},
      {"set_ignore_cursor_events", value(false)},
      {"set_cursor_visible", value(false)},
      {"start_dragging", Json::object()},
  };
  for (const auto& [command, args] : cases) {
    Answer a = call(command, args);
    EXPECT_TRUE(a.ok) << command << ": " << a.value;
    EXPECT_TRUE(a.value.is_null()) << command;
  }
  EXPECT_EQ(query("title"), "Pellora Bastor");
}

// The agent's own grants: queries pass, changes are refused before the plugin.
TEST_F(WindowCommands, WithoutAGrantTheRouterRefusesBeforeThePlugin) {
  const std::string_view mainWindow[] = {"main"};
  // The grant is for the window "main" and is tied to `title` alone, so `set_title` has no entry
  // in this set.
  const shell::CommandGrant grant[] = {{std::nullopt, mainWindow, {}, std::nullopt}};
  const shell::CommandAccess allowed[] = {{"plugin:window|title", grant}};
  const shell::AccessControlSet onlyTitle{{}, allowed, {}, {}, {}, false};
  // The argument is valid and the host's own grants would let it through, so the refusal can come
  // from this set alone.
  Answer refused = call("set_title", value("x"), &onlyTitle);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Command plugin:window|set_title not allowed by ACL");
  Answer title = call("title", Json::object(), &onlyTitle);
  EXPECT_TRUE(title.ok);
  EXPECT_EQ(title.value, "Pellora Bastor");
}

TEST_F(WindowCommands, MonitorsAreThoseOfTheDisplay) {
  const Json monitors = query("available_monitors");
  // An assertion, because the lines below read the first element. Xvfb was started with one screen
  // of 1600 by 1200.
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0]["size"], Json({{"width", 1600}, {"height", 1200}}));
  EXPECT_EQ(monitors[0]["scaleFactor"], 1.0);
  EXPECT_EQ(query("primary_monitor"), monitors[0]);
  EXPECT_EQ(query("current_monitor"), monitors[0]);
  // The right edge does not belong to the monitor: 1599 is its last column, and 1600 finds no
  // monitor and answers null.
  EXPECT_EQ(query("monitor_from_point", {{"x", 1599}, {"y", 0}}), monitors[0]);
  EXPECT_TRUE(query("monitor_from_point", {{"x", 1600}, {"y", 0}}).is_null());
  EXPECT_EQ(query("scale_factor"), 1.0);
}

TEST_F(WindowCommands, CenteringUsesTheWorkArea) {
  ASSERT_TRUE(call("center").ok);
  // Declared outside the lambda so that the last measurement is still there for the checks and
  // their messages.
  Json outer;
  pump([&] {
    const Json size = query("outer_size"), position = query("outer_position");
    // The difference between the right and left margins. A window 420 wide at x = 590 gives 1600 -
    // 1180 - 420 = 0. An odd remainder cannot be split evenly, so a difference of one pixel
    // passes.
    outer = {{"dx", 1600 - 2 * position["x"].get<int>() - size["width"].get<int>()},
             {"dy", 1200 - 2 * position["y"].get<int>() - size["height"].get<int>()}};
    return std::abs(outer["dx"].get<int>()) <= 1 && std::abs(outer["dy"].get<int>()) <= 1;
  });
  EXPECT_LE(std::abs(outer["dx"].get<int>()), 1) << outer;
  EXPECT_LE(std::abs(outer["dy"].get<int>()), 1) << outer;
}

}  // namespace
