// The shell's own version, which the page can read (app shell_version)
// next to the application's.
#pragma once

#include <string_view>

#define SHELL_VERSION "0.1.0"

namespace shell {

inline constexpr std::string_view kShellVersion = SHELL_VERSION;

}  // namespace shell
