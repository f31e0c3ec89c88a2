// The window group's commands, in tables the plugin puts together. Each
// command reads its arguments through `args` and answers exactly once.
#pragma once

#include <gtk/gtk.h>

#include <span>
#include <string_view>
#include <vector>

#include "plugins/command_table.hpp"
#include "plugins/window/values.hpp"

namespace shell::plugins::window_commands {

using plugins::Addresses;
using plugins::Call;
using plugins::Command;
using plugins::kNotSupported;
using plugins::OnWayland;

std::span<const Command> queryCommands();
std::span<const Command> monitorCommands();
std::span<const Command> stateCommands();
std::span<const Command> appearanceCommands();
std::span<const Command> lifecycleCommands();

// The scale factor of the display's windows (GDK on X11 has one).
int displayScale();
// Every monitor of the display, in GDK's order.
std::vector<window_values::Monitor> displayMonitors();

}  // namespace shell::plugins::window_commands

