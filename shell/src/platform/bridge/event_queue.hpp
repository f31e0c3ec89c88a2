// Events on their way to one web view's page. Each message to the page
// wakes the web process, which costs far more than an event: the
// events of one turn of the loop (a burst) go together, in order, in one
// call once the loop is idle. A batch is bounded, so that no one call makes
// the page work long; a larger message goes alone, in its turn.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell::bridge {

class EventQueue {
 public:
  // The most that goes to the page in one call.
  static constexpr std::size_t kBatchBytes = 1024 * 1024;
  static constexpr std::size_t kBatchCount = 4096;

  // `view` is the owner's weak pointer to its web view (null once it is gone).
  explicit EventQueue(WebKitWebView* const& view) : view_(view) {}
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  ~EventQueue();

  // Queues `message` (a JSON text) for the page's receive().
  void push(const std::string& message);
  // Hands what is queued to the page now: before an answer, so that the
  // page hears of the events emitted while its request ran first.
  void flush();
  // Forgets what is queued: its document is gone.
  void drop();

 private:
  WebKitWebView* const& view_;
  std::string queued_;  // the messages, joined by commas
  std::size_t count_ = 0;
  guint idleSource_ = 0;
};

// Sends `message` to the page, whose extension calls the plumbing's
// receive() with it as the one argument of a function call in the page's
// world, never as script text.
void callReceive(WebKitWebView* view, const std::string& message);

}  // namespace shell::bridge
