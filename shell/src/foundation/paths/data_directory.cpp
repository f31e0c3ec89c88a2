/*
 * Works out per-user base directories and the web view's folders in them from values the caller
 * passes in; it neither reads the environment nor creates anything. Both web view functions share
 * one lookup and differ only in the variable and the fallback.
 */
#include "paths/data_directory.hpp"

namespace shell::paths {
namespace {

std::string joined(std::string base, std::string_view name) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The root keeps its slash in the loop above, so adding another would give "//name".
  if (base != "/") base += '/';
  base += name;
  return base;
}

}  // namespace

std::optional<std::string> xdgBaseDirectory(const char* variable, const char* home,
                                            std::string_view defaultBelowHome) {
  // An empty variable fails this test too, and so counts as unset.
  if (variable != nullptr && variable[0] == '/') return std::string(variable);
  if (home != nullptr && home[0] == '/') return joined(home, defaultBelowHome);
  return std::nullopt;
}

std::optional<std::string> webviewDataDirectory(const char* xdgDataHome, const char* home,
                                                std::string_view identifier) {
  auto base = xdgBaseDirectory(xdgDataHome, home, ".local/share");
  if (!base) return std::nullopt;
  return joined(*base, identifier);
}

std::optional<std::string> webviewCacheDirectory(const char* xdgCacheHome, const char* home,
                                                 std::string_view identifier) {
  auto base = xdgBaseDirectory(xdgCacheHome, home, ".cache");
  if (!base) return std::nullopt;
  return joined(*base, identifier);
}

}  // namespace shell::paths
