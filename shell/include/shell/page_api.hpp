// The shell's page-API bundle: the script that defines the global page API
// object (window.__SHELL__) in a page, compiled into the shell.
#pragma once

#include <string_view>

namespace shell {

std::string_view pageApiBundle();

}  // namespace shell
