// Where the shell's web process extension lives: beside the program in a
// build tree (web-extensions/ next to the executable), and under the
// program's own library folder once installed (the installed path relative
// to the executable's folder, fixed at build time).
#pragma once

#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell::bridge {

// The extension's file name.
inline constexpr const char* kExtensionFile = SHELL_WEB_EXTENSION_FILE;

// The folders to look in, first match wins, for a program in `programFolder`.
std::vector<std::string> extensionFolders(const std::string& programFolder);

// The path of `file` (a path relative to the folder) in the first of those
// that holds it, for the running program; the failure names `what` and
// where it was expected.
Result<std::string> findInExtensionFolder(const std::string& file, const std::string& what);

// The first of those that holds the extension, for the running program;
// the failure names where it was expected.
Result<std::string> findExtensionFolder();

}  // namespace shell::bridge
