// Path strings, taken apart and put together by POSIX rules, without
// touching the file system: what the page's `path` group answers.
//
// Paths are byte strings: "/" is the only separator, and no byte sequence
// (UTF-8 or not) is treated specially.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::paths {

// Collapses repeated "/", drops "." segments and a trailing "/", and lets
// ".." remove the segment before it. ".." above the root stays at the root;
// a relative path keeps the ".." it cannot remove. "" normalises to ".".
std::string normalize(std::string_view path);

// The parts one after the other, separated by "/"; a part that starts with
// "/" drops everything before it. Empty parts add nothing. The result is
// normalised; no parts give ".".
std::string join(std::span<const std::string> parts);

// join(parts) taken from `currentDirectory` (an absolute path): always an
// absolute, normalised path.
std::string resolve(std::string_view currentDirectory, std::span<const std::string> parts);

// Everything before the last segment, trailing "/" ignored: "a/b/" -> "a",
// "a" -> ".", "/a" -> "/", "/" -> "/", "" -> ".".
std::string dirname(std::string_view path);

// The last segment, trailing "/" ignored; without `extension` when the
// segment ends with it and is longer than it. "/" -> "", "" -> "".
std::string basename(std::string_view path, std::string_view extension = {});

// The last segment's extension: from its last "." on, unless every "." of
// the segment is a leading one. "a/b.js" -> ".js", "a." -> ".",
// ".bashrc" -> "", "a" -> "", ".." -> "".
std::string extname(std::string_view path);

bool isAbsolute(std::string_view path);

// What the named directories are made of, as the process sees them.
struct DirectoryEnvironment {
  std::optional<std::string> home;     // the home directory
  std::optional<std::string> temp;     // the temporary directory
  std::optional<std::string> runtime;  // $XDG_RUNTIME_DIR
  std::optional<std::string> xdgConfigHome, xdgDataHome, xdgCacheHome, xdgStateHome;
  // The text of a file, or nothing when it cannot be read: the user
  // directories come from user-dirs.dirs in the config directory, the one
  // `config` resolves to.
  std::function<std::optional<std::string>(const std::string& path)> readFile;
  std::string identifier;  // the application's identifier
};

// The user directory of `key` ("DOWNLOAD" for XDG_DOWNLOAD_DIR) that the
// text of a user-dirs.dirs file sets, or nothing. Its lines are
// `XDG_DOWNLOAD_DIR="$HOME/Downloads"`, blanks around them and around "="
// allowed; a backslash in the quotes takes the character after it as it is.
// A value is "$HOME", "$HOME/" followed by a path (taken from `home`, which
// must then be absolute), or an absolute path; any other value is ignored,
// as are lines that start with "#". The last line that sets the key wins.
std::optional<std::string> userDirectoryIn(std::string_view dirsFile, std::string_view key,
                                           const std::optional<std::string>& home);

// The directory of a name such as "home", "appConfig" or "download", or why
// it is not available.
Result<std::string> resolveDirectory(std::string_view name, const DirectoryEnvironment& environment);

}  // namespace shell::paths
