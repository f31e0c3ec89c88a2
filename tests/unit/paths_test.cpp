// Where the web view keeps its data.
#include <gtest/gtest.h>

#include "paths/data_directory.hpp"

namespace {

// Checks how the web view's data and cache directories follow from an XDG base path, the home
// directory and an identifier, with a null pointer standing for an unset variable.
struct DataCase {
  const char* xdgDataHome;
  const char* home;
  std::optional<std::string> expected;
};

TEST(WebviewDataDirectory, FollowsTheXdgDataHomeRules) {
  // An absolute base wins even without a home directory; any other base is ignored in favour of
  // the home default, and "~" is not expanded. With neither usable there is no directory. A base
  // of "/" must not give a double slash.
  const DataCase cases[] = {
      {"/data", "/home/ann", "/data/com.pellora.bastor"},
      {"/data/", "/home/ann", "/data/com.pellora.bastor"},
      {"/", "/home/ann", "/com.pellora.bastor"},
      {"relative/data", "/home/ann", "/home/ann/.local/share/com.pellora.bastor"},
      {"~/data", "/home/ann", "/home/ann/.local/share/com.pellora.bastor"},
      {"", "/home/ann", "/home/ann/.local/share/com.pellora.bastor"},
      {nullptr, "/home/ann", "/home/ann/.local/share/com.pellora.bastor"},
      {nullptr, "/home/ann/", "/home/ann/.local/share/com.pellora.bastor"},
      {"/data", nullptr, "/data/com.pellora.bastor"},
      {nullptr, nullptr, std::nullopt},
      {"relative", "", std::nullopt},
      {nullptr, "relative-home", std::nullopt},
  };
  for (const auto& c : cases) {
    // A std::string must not be built from a null pointer, so unset values get a label.
    SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    EXPECT_EQ(shell::paths::webviewDataDirectory(c.xdgDataHome, c.home, "com.pellora.bastor"), c.expected);
  }
}

// The same rules as for data, with .cache as the default below home.
TEST(WebviewCacheDirectory, FollowsTheXdgCacheHomeRules) {
  EXPECT_EQ(shell::paths::webviewCacheDirectory("/cache", "/home/ann", "id"), "/cache/id");
  EXPECT_EQ(shell::paths::webviewCacheDirectory("cache", "/home/ann", "id"), "/home/ann/.cache/id");
  EXPECT_EQ(shell::paths::webviewCacheDirectory(nullptr, nullptr, "id"), std::nullopt);
}

}  // namespace
