#include "bridge/event_queue.hpp"

#include <string_view>

#include "core/callback_guard.hpp"
#include "core/idle.hpp"
#include "core/log.hpp"

namespace shell::bridge {
namespace {

// Runs in the page's own world with the message as its one argument; the
// plumbing's object is frozen and cannot be replaced by the page.
constexpr std::string_view kReceiveBody =
    "const bridge = window.__SHELL_BRIDGE__;\n"
    "if (bridge && typeof bridge.receive === \"function\") bridge.receive(message);";

void onDelivered(GObject* view, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error == nullptr) return;
  // A page that is loading or gone misses the event, as it would have
  // missed it a moment later.
  guarded("an event's delivery", OnThrow::Log,
          [&] { log::debug(std::string("an event was not delivered: ") + error->message); });
}

}  // namespace

void callReceive(WebKitWebView* view, const std::string& message) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(message.c_str()));
  webkit_web_view_call_async_javascript_function(view, kReceiveBody.data(), static_cast<gssize>(kReceiveBody.size()),
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                 onDelivered, nullptr);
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
