// What a launch hands the running instance: the time in an X11 startup id.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "session/single_instance.hpp"

namespace {

TEST(StartupIdTime, IsTheNumberAfterTheLastTimeMark) {
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"launcher-1234-host-app_TIME5678", 5678},
      {"a_TIMEb_TIME42", 42},               // the last mark counts
      {"_TIME4294967295", 4294967295u},     // X11 times are 32 bits
      {"app_TIME4294967296", 0},            // beyond them: no time
      {"app_TIME", 0},                      // a mark without a number
      {"app_TIME12x", 0},                   // a number with more after it
      {"app_TIME-12", 0},
      {"app-without-time", 0},
      {"", 0},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(shell::session::startupIdTime(id), expected) << id;
}

}  // namespace
