// The window group: questions about a window and changes to it. A command
// is about the window named by the "label" argument, else the caller's own.
#include "plugins/command_table.hpp"
#include "plugins/window/commands.hpp"

namespace shell::plugins {

Group windowGroup(const PluginHost&) {
  Group group{"window", {}};
  for (auto part : {window_commands::queryCommands(), window_commands::monitorCommands(),
                    window_commands::stateCommands(), window_commands::appearanceCommands(),
                    window_commands::lifecycleCommands()})
    group.commands.insert(group.commands.end(), part.begin(), part.end());
  return group;
}

}  // namespace shell::plugins
