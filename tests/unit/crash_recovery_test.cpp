// When a crashed page is loaded again and when the window gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview/crash_recovery.hpp"

namespace {

using shell::webview::CrashHistory;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(CrashHistory, GivesUpOnTheThirdCrashWithinThirtySeconds) {
  struct Case {
    const char* what;
    std::vector<milliseconds> crashes;  // since the first
    std::vector<bool> tooMany;
  };
  const Case cases[] = {
      {"one crash", {milliseconds(0)}, {false}},
      {"three quick crashes", {milliseconds(0), milliseconds(500), milliseconds(1000)}, {false, false, true}},
      {"the third just inside", {seconds(0), seconds(10), milliseconds(29999)}, {false, false, true}},
      {"the first has aged out", {seconds(0), seconds(10), seconds(30)}, {false, false, false}},
      {"slow crashes never add up", {seconds(0), seconds(20), seconds(45), seconds(70), seconds(95)},
       {false, false, false, false, false}},
      {"a burst after a calm", {seconds(0), seconds(40), seconds(41), seconds(42)}, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CrashHistory history;
    const auto start = CrashHistory::Clock::time_point{} + seconds(1000);
    std::vector<bool> seen;
    for (auto at : c.crashes) seen.push_back(history.tooMany(start + at));
    EXPECT_EQ(seen, c.tooMany);
  }
}

TEST(CrashHistory, StartsAgainOnceForgotten) {
  CrashHistory history;
  const auto t = CrashHistory::Clock::time_point{} + seconds(5);
  history.tooMany(t);
  history.tooMany(t);
  history.forget();
  EXPECT_FALSE(history.tooMany(t));
  EXPECT_FALSE(history.tooMany(t));
  EXPECT_TRUE(history.tooMany(t));
}

TEST(CrashedPage, OffersOneWayBackToThePageAndNoScript) {
  const std::string html = shell::webview::crashedPageHtml("shell://localhost/a\"b<c>.html");
  EXPECT_NE(html.find("action=\"shell://localhost/a&quot;b&lt;c&gt;.html\""), std::string::npos);
  EXPECT_NE(html.find("<button id=\"try-again\" type=\"submit\">Try again</button>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos);  // nothing is fetched
}

}  // namespace
