// The window group as the bridge's router reaches it, over real GTK windows
// that the test opens, with an access-control set that grants every window
// command (the agent's own grants only the queries). Shared by the window
// group's tests on X11 and on Wayland; each runs GTK's loop its own way.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.hpp"
#include "catalogue_grants.hpp"
#include "routed.hpp"
#include "plugins/plugins.hpp"
#include "plugins/window/commands.hpp"

namespace window_test {

using shell::Json;

inline const std::uint8_t kPixels[4] = {0, 128, 255, 255};
inline const shell::Icon kIcon{kPixels, 1, 1};

using unit_test::Answer;

inline Json value(Json v) { return Json{{"value", std::move(v)}}; }

// Runs GTK's loop until `done` holds, for at most ten seconds.
inline bool pump(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (done()) break;
    g_usleep(5000);
  }
  return true;
}

inline shell::WindowSettings windowSettings(const std::string& label, const std::string& title, int width,
                                            int height) {
  shell::WindowSettings settings;
  settings.label = label;
  settings.title = title;
  settings.width = width;
  settings.height = height;
  return settings;
}

// The plugin host of the test's windows, the built-in plugins on it, and a
// call through the router as the page of "main" makes it.
class WindowHost {
 protected:
  WindowHost() {
    host.findWindow = [this](std::string_view label) -> shell::window::Window* {
      for (auto& w : windows)
        if (w->label() == label) return w.get();
      return nullptr;
    };
    host.allWindows = [this] {
      std::vector<shell::window::Window*> all;
      for (auto& w : windows) all.push_back(w.get());
      return all;
    };
    host.createWindow = [this](const shell::WindowSettings& s) -> shell::Result<void> {
      open(s);
      return {};
    };
    plugins = shell::plugins::builtinPlugins(host);
  }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // A window with a web view of its own; it leaves `windows` when GTK destroys it.
  void open(const shell::WindowSettings& settings) {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    std::string label = settings.label;
    windows.push_back(std::make_unique<shell::window::Window>(settings, kIcon, nullptr, view, [this, label] {
      std::erase_if(windows, [&](const auto& w) { return w->label() == label; });
    }));
  }

  // Destroys every window, the last first.
  void destroyWindows() {
    while (!windows.empty()) gtk_widget_destroy(GTK_WIDGET(windows.back()->gtkWindow()));
  }

  shell::window::Window& main() { return *windows.front(); }
  static bool isMapped(shell::window::Window& w) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.gtkWindow()));
    return native != nullptr && gdk_window_is_viewable(native);
  }

  // Routes "plugin:window|<command>" with `args` under `acl` (every command
  // granted when null); the one answer it gets.
  Answer call(const std::string& command, Json args = Json::object(), const shell::AccessControlSet* acl = nullptr) {
    return unit_test::routedOnce(acl != nullptr ? *acl : grants.acl(), plugins, "plugin:window|" + command,
                                 std::move(args));
  }

  // Every window command granted to local content in the window "main".
  const unit_test::CatalogueGrants grants{{"window"}};
  shell::plugins::PluginHost host;
  shell::bridge::PluginTable plugins;
  std::vector<std::unique_ptr<shell::window::Window>> windows;
};

}  // namespace window_test
