// Where the web view keeps its persistent data and its cache.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::paths {

// An XDG base directory: `variable` when it holds an absolute path (the XDG
// rule: relative values are ignored), else `home` followed by
// `defaultBelowHome`. Empty when neither can be determined.
std::optional<std::string> xdgBaseDirectory(const char* variable, const char* home,
                                            std::string_view defaultBelowHome);

// The web view's data folder: the application's identifier inside the XDG
// data home ($XDG_DATA_HOME, else ~/.local/share).
std::optional<std::string> webviewDataDirectory(const char* xdgDataHome, const char* home,
                                                std::string_view identifier);

// The web view's cache folder: the identifier inside the XDG cache home
// ($XDG_CACHE_HOME, else ~/.cache).
std::optional<std::string> webviewCacheDirectory(const char* xdgCacheHome, const char* home,
                                                 std::string_view identifier);

}  // namespace shell::paths
