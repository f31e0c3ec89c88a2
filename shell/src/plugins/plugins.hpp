// The shell's built-in operation groups, as the bridge reaches them.
#pragma once

#include <functional>
#include <string_view>

#include "bridge/router.hpp"
#include "window/window.hpp"

namespace shell::plugins {

// How plugins find the application's windows by label.
using WindowLookup = std::function<window::Window*(std::string_view label)>;

// Every plugin the shell carries.
bridge::PluginTable builtinPlugins(WindowLookup windows);

}  // namespace shell::plugins
