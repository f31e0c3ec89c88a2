#include "bridge/event_queue.hpp"

#include <string_view>

#include "channel/codec.hpp"
#include "core/callback_guard.hpp"
#include "core/idle.hpp"
#include "core/log.hpp"

namespace shell::bridge {
void callReceive(WebKitWebView* view, const std::string& message) {
  if (!g_utf8_validate_len(message.data(), message.size(), nullptr)) {
    log::debug("an event that is not UTF-8 was not delivered");
    return;
  }
  // A page that is loading or gone misses the event, as it would have
  // missed it a moment later.
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(channel::kEvents, channel::encodeEvents(message)), nullptr,
      nullptr, nullptr);
}

EventQueue::~EventQueue() {
  if (idleSource_ != 0) g_source_remove(idleSource_);
}

void EventQueue::push(const std::string& message) {
  if (queued_.size() + message.size() + 2 > kBatchBytes || count_ == kBatchCount) flush();
  if (message.size() + 2 > kBatchBytes) {
    if (view_ != nullptr) callReceive(view_, message);
    return;
  }
  if (count_ > 0) queued_ += ',';
  queued_ += message;
  ++count_;
  if (idleSource_ == 0)
    idleSource_ = runWhenIdle(G_PRIORITY_DEFAULT, "the bridge's event delivery", OnThrow::Log, [this] {
      idleSource_ = 0;
      flush();
    });
}

// One message as it is; several as a JSON array of them.
void EventQueue::flush() {
  if (count_ == 0) return;
  const std::string text = count_ == 1 ? std::move(queued_) : "[" + queued_ + "]";
  drop();
  if (view_ != nullptr) callReceive(view_, text);
}

void EventQueue::drop() {
  queued_.clear();
  count_ = 0;
}

}  // namespace shell::bridge
