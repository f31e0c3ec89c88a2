// What a window does when the web process of its page crashes: it loads its
// own page again, but not for ever.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace shell::webview {

// Remembers recent crashes of one web view's page. A page that crashes
// again and again (its own script exhausting memory, a driver fault) would
// otherwise reload in a loop.
class CrashHistory {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxCrashes = 3;
  static constexpr std::chrono::seconds kWithin{30};

  // Records a crash at `now`; true when it is the kMaxCrashes-th within
  // kWithin, when the page should not be loaded again by itself.
  bool tooMany(Clock::time_point now);
  void forget() { crashes_.clear(); }

 private:
  std::deque<Clock::time_point> crashes_;
};

// The shell's own page shown in place of a page that keeps crashing: served
// from memory, no script, one button that loads `pageAddress` again.
std::string crashedPageHtml(const std::string& pageAddress);

// From now on, a crash of `view`'s web process loads `pageAddress` again
// (not whatever address was current), and after too many crashes shows the
// crashed page instead.
void recoverFromCrashes(WebKitWebView* view, const std::string& pageAddress);

}  // namespace shell::webview
