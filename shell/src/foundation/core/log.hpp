// The shell's log. Nothing reaches the terminal unless the user asks for it
// with GLib's standard G_MESSAGES_DEBUG (set to "all" or to a list naming
// "shell"); then every level is written to standard error.
#pragma once

#include <string_view>

namespace shell::log {

bool enabled();
void debug(std::string_view message);
void error(std::string_view message);

}  // namespace shell::log
