// The window group's commands, in tables the plugin dispatches from. Each
// command reads its arguments through `args` and answers exactly once.
#pragma once

#include <gtk/gtk.h>

#include <span>
#include <string_view>
#include <vector>

#include "plugins/arguments.hpp"
#include "plugins/plugins.hpp"
#include "plugins/window/values.hpp"

namespace shell::plugins::window_commands {

struct Call {
  InvokeRequest& request;
  const PluginHost& host;
  Arguments& args;
  window::Window* target;  // null for commands that address no window

  GtkWindow* gtk() const { return target->gtkWindow(); }
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(target->gtkWindow())); }
  // Answers `value`, or the first problem with the arguments.
  void answer(const Json& value) const {
    if (!args.ok()) return request.responder.reject(args.error());
    request.responder.resolve(value);
  }
  // Rejects with the first problem with the arguments; true when there was one.
  bool refused() const {
    if (args.ok()) return false;
    request.responder.reject(args.error());
    return true;
  }
};

using Handler = void (*)(Call&);

using window_values::OnWayland;

struct Command {
  std::string_view name;
  Handler handler;
  bool addressesWindow = true;
  OnWayland onWayland = OnWayland::Works;
};

inline constexpr const char* kNotSupported = "not supported on this platform";

std::span<const Command> queryCommands();
std::span<const Command> monitorCommands();
std::span<const Command> stateCommands();
std::span<const Command> appearanceCommands();
std::span<const Command> lifecycleCommands();

// Whether the display GTK opened is a Wayland compositor's.
bool onWayland(GdkDisplay* display);

// The scale factor of the display's windows (GDK on X11 has one).
int displayScale();
// Every monitor of the display, in GDK's order.
std::vector<window_values::Monitor> displayMonitors();

}  // namespace shell::plugins::window_commands

namespace shell::plugins {
// Every command of the window group, by name.
std::vector<std::string_view> windowCommandNames();
}  // namespace shell::plugins
