/*
 * Routes each emitted event to its listeners. The emit methods settle the registry key and the
 * optional target, and dispatch looks up the matches, sends the pages their messages and then
 * calls the native callbacks. Plain events use their name as the key; app-level ones are looked up
 * under a prefixed key but delivered under the bare name. Page and native listeners share one
 * registry and one sequence of ids.
 */
#include "events/hub.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace shell::events {

Hub::Hub(Deliver deliver, LabelExists labelExists)
    : deliver_(std::move(deliver)), labelExists_(std::move(labelExists)) {}

Result<void> Hub::emit(std::string_view event, const Json& payload) {
  if (auto error = eventNameError(event)) return failure(std::move(*error));
  dispatch(event, event, payload, std::nullopt);
  return {};
}

Result<void> Hub::emitTo(std::string_view target, std::string_view event, const Json& payload) {
  if (auto error = eventNameError(event)) return failure(std::move(*error));
  // Checked here because dispatch would take an unknown label for an event that simply has no
  // listeners, and the caller would see success.
  if (!labelExists_(target)) return failure("window or webview `" + std::string(target) + "` not found");
  dispatch(event, event, payload, target);
  return {};
}

void Hub::emitApp(std::string_view event, const Json& payload) {
  // An event "theme-changed" is looked up as "app|theme-changed" while its listeners are told
  // "theme-changed". The joined string lives until dispatch returns, so the view of it stays
  // valid.
  dispatch(std::string(kAppPrefix) + std::string(event), event, payload, std::nullopt);
}

void Hub::emitAppTo(std::string_view target, std::string_view event, const Json& payload) {
  dispatch(std::string(kAppPrefix) + std::string(event), event, payload, target);
}

std::uint64_t Hub::listen(std::string_view event, EventCallback callback, std::optional<std::string> target) {
  // The registry's ids start at 1, so 0 can mean refusal, and passing it on to unlisten removes
  // nothing.
  if (eventNameError(event) || !callback) return 0;
  Listener listener;
  listener.key = std::string(event);
  listener.target = std::move(target);
  listener.callback = std::move(callback);
  return registry_.add(std::move(listener));
}

void Hub::unlisten(std::uint64_t id) { registry_.removeNative(id); }

Result<std::uint64_t> Hub::addPageListener(PageListener page) {
  // The count is taken before adding: with 9999 listeners one more is accepted, with 10000 it is
  // refused.
  if (registry_.countFor(page.webview) >= Registry::kMaxListenersPerWebview)
    return failure("too many listeners in web view `" + page.webview + "`");
  Listener listener;
  listener.key = std::move(page.key);
  listener.window = std::move(page.window);
  listener.webview = std::move(page.webview);
  listener.target = std::move(page.target);
  return registry_.add(std::move(listener));
}

bool Hub::removePageListener(std::string_view key, std::uint64_t id, std::string_view webview) {
  // An empty label marks native listeners in the registry, so without this check a page request
  // lacking a label could remove one of them.
  return !webview.empty() && registry_.remove(key, id, webview);
}

void Hub::dropWebview(std::string_view webview) { registry_.dropWebview(webview); }

void Hub::dispatch(std::string_view key, std::string_view event, const Json& payload,
                   std::optional<std::string_view> target) {
  // Taken before anything runs: a native callback may listen, unlisten or
  // emit again, and what it changes applies from the next event on.
  const std::vector<Listener> listeners = registry_.matching(key, target);

  // One message per web view, with its listeners' ids in order; the web
  // views in the order of their first listener.
  std::vector<std::pair<std::string, Json>> pages;
  // Listeners 3 and 8 in web view "a" and 5 in "b" give two messages: "a" with ids [3, 8], then
  // "b" with [5].
  for (const auto& listener : listeners) {
    if (listener.native()) continue;
    auto it = std::find_if(pages.begin(), pages.end(), [&](const auto& p) { return p.first == listener.webview; });
    if (it == pages.end()) {
      pages.emplace_back(listener.webview, Json::array());
      it = std::prev(pages.end());
    }
    it->second.push_back(listener.id);
  }
  for (auto& [webview, ids] : pages) {
    Json message{{"event", event}, {"ids", std::move(ids)}, {"payload", payload}};
    // Invalid UTF-8 is replaced because dump would otherwise throw, and the remaining web views
    // and the native callbacks would miss the event.
    deliver_(webview, message.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  const std::string name(event);
  for (const auto& listener : listeners)
    if (listener.native()) listener.callback(name, payload);
}

}  // namespace shell::events
