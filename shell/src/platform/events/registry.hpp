// Who listens to which event: a plain table, with no GUI, that the event
// hub consults to route each emitted event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/events.hpp"

namespace shell::events {

struct Listener {
  std::uint64_t id = 0;
  std::string key;      // what it listens to: an event name or an app-level key
  std::string window;   // the window and web view of a page listener; empty for native code
  std::string webview;
  std::optional<std::string> target;  // also hears events emitted to this label
  EventCallback callback;             // native listeners only

  bool native() const { return webview.empty(); }
  // Whether an event emitted to `label` reaches it.
  bool addressedBy(std::string_view label) const {
    return (target && *target == label) || (!native() && (window == label || webview == label));
  }
};

class Registry {
 public:
  // A web view cannot grow the table without bound.
  static constexpr std::size_t kMaxListenersPerWebview = 10000;

  // Adds a listener and returns its id; ids grow and are never reused.
  std::uint64_t add(Listener listener);
  // Removes listener `id` of `key` owned by `webview` (empty: native code).
  // Returns whether there was one.
  bool remove(std::string_view key, std::uint64_t id, std::string_view webview);
  // Removes a native listener by id alone.
  bool removeNative(std::uint64_t id);
  // Forgets every listener of a web view (its page is gone).
  std::size_t dropWebview(std::string_view webview);

  std::size_t countFor(std::string_view webview) const;
  // The listeners an event of `key` reaches, in the order they were added:
  // all of them without a target, else those `target` addresses.
  std::vector<Listener> matching(std::string_view key, std::optional<std::string_view> target) const;

 private:
  std::vector<Listener> listeners_;  // in id order
  std::uint64_t nextId_ = 1;
};

}  // namespace shell::events
