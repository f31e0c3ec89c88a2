/*
 * Validates event names and keeps all listeners, native and page ones, in a single vector. New
 * entries are appended with growing ids and removal keeps the order, so matching yields listeners
 * in the order they were added.
 */
#include "events/registry.hpp"

#include <algorithm>

namespace shell {

std::optional<std::string> eventNameError(std::string_view name) {
  // Bytes of non-ASCII characters fall outside these ranges, and so does the "|" of app-level
  // keys, which keeps those out of reach of validated names.
  auto allowed = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  };
  if (!name.empty() && name.size() <= kMaxEventNameBytes && std::all_of(name.begin(), name.end(), allowed))
    return std::nullopt;
  // Quote enough of the name to recognise it, not a whole megabyte.
  constexpr std::size_t kQuoted = 64;
  std::string shown(name.substr(0, kQuoted));
  if (name.size() > kQuoted) shown += "\xe2\x80\xa6";
  return "invalid event name `" + shown + "`";
}

namespace events {

std::uint64_t Registry::add(Listener listener) {
  listener.id = nextId_++;
  listeners_.push_back(std::move(listener));
  return listeners_.back().id;
}

bool Registry::remove(std::string_view key, std::uint64_t id, std::string_view webview) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    // All three must agree, so knowing an id is not enough to remove another web view's listener.
    return l.id == id && l.key == key && l.webview == webview;
  });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

bool Registry::removeNative(std::uint64_t id) {
  // Ids are shared with page listeners, so a page's id given here must leave its listener in
  // place.
  return std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.native(); }) > 0;
}

std::size_t Registry::dropWebview(std::string_view webview) {
  // Every native listener has an empty label and would be erased by the comparison below.
  if (webview.empty()) return 0;
  return std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

std::size_t Registry::countFor(std::string_view webview) const {
  return static_cast<std::size_t>(
      std::count_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.webview == webview; }));
}

// Returns copies, so the caller can run callbacks that change the table while it walks the result.
std::vector<Listener> Registry::matching(std::string_view key, std::optional<std::string_view> target) const {
  std::vector<Listener> found;
  for (const auto& listener : listeners_)
    if (listener.key == key && (!target || listener.addressedBy(*target))) found.push_back(listener);
  return found;
}

}  // namespace events
}  // namespace shell
