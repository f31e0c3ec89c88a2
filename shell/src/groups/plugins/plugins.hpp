// The shell's built-in operation groups, as the bridge reaches them.
//
// Each group lives in its own <group>_plugin.cpp as a table of commands
// (plugins/command_table.hpp), which one host dispatches from. A command
// answers through the request's responder: values as JSON (camelCase
// fields; sizes and positions in physical pixels), errors as plain strings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.hpp"
#include "plugins/resources.hpp"
#include "shell/context.hpp"
#include "shell/result.hpp"
#include "window/window.hpp"

namespace shell::events {
class Hub;
}

namespace shell::plugins {

// What the plugins may use of the running application.
struct PluginHost {
  const ApplicationContext* context = nullptr;
  // The window of a label, or null.
  std::function<window::Window*(std::string_view label)> findWindow;
  // Every window, in the order they were created.
  std::function<std::vector<window::Window*>()> allWindows;
  // Creates a window with its web view; the error message when it cannot.
  std::function<Result<void>(const WindowSettings& settings)> createWindow;
  // Calls `watcher` for every window created from now on, once it exists.
  std::function<void(std::function<void(window::Window&)> watcher)> watchNewWindows;
  // The native objects pages hold by id (owned by the application).
  ResourceTable* resources = nullptr;
  // Who listens to which event, and the way to the pages (owned by the application).
  events::Hub* events = nullptr;
};

// Every plugin the shell carries.
bridge::PluginTable builtinPlugins(const PluginHost& host);

}  // namespace shell::plugins
