// The desktop's colour-scheme preference, as the portal reports it.
#include <gtest/gtest.h>

#include "theme/colour_scheme.hpp"

namespace {

using shell::theme::ColourPreference;

TEST(ColourPreference, MapsThePortalValues) {
  // Only 1 and 2 state a preference. 0 means none, and values outside the known ones, up to the
  // largest 32-bit number, fall back to Default too.
  const std::pair<std::uint32_t, ColourPreference> cases[] = {
      {0, ColourPreference::Default}, {1, ColourPreference::Dark}, {2, ColourPreference::Light},
      {3, ColourPreference::Default}, {0xffffffff, ColourPreference::Default},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(shell::theme::colourPreferenceFromPortal(value), expected) << value;
}

}  // namespace
