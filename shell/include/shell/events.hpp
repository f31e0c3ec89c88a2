// Events between the application's native code and its pages.
//
// An event has a name (letters, digits, "-", "/", ":" and "_"; at most
// kMaxEventNameBytes bytes) and a JSON payload. Pages listen through the
// event commands of the page API; native code listens here. An emitted
// event reaches every listener of its name, in the order the listeners were
// registered; an event emitted to a label reaches only the listeners of the
// window or web view of that label (and those that asked for that target).
//
//   shell::Builder builder;
//   builder.setup([](shell::Events& events) {
//     events.listen("scan-requested", [&events](const std::string&, const shell::Json& payload) {
//       events.emitTo("main", "scan-finished", payload);
//     });
//   });
//
// Only the thread of the event loop may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace shell {

inline constexpr std::size_t kMaxEventNameBytes = 256;

// Why `name` cannot name an event ("invalid event name `…`"), or nothing.
std::optional<std::string> eventNameError(std::string_view name);

using EventCallback = std::function<void(const std::string& event, const Json& payload)>;

class Events {
 public:
  virtual ~Events() = default;

  // Sends the event to every listener of its name. A failure's error is
  // the same sentence a page gets for the same mistake.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;
  // Sends the event only to the window or web view labelled `target`
  // ("window or webview `x` not found" when there is none).
  virtual Result<void> emitTo(std::string_view target, std::string_view event, const Json& payload) = 0;
  // Calls `callback` for each later event of that name emitted to everyone,
  // or to `target` when given; native code has no label of its own, so
  // without a target it hears no event emitted to a label. Callbacks run on
  // the event loop during the emit. Returns the listener's id (never 0), or
  // 0 when the name is not valid.
  virtual std::uint64_t listen(std::string_view event, EventCallback callback,
                               std::optional<std::string> target = std::nullopt) = 0;
  // Stops a native listener; an unknown id is ignored.
  virtual void unlisten(std::uint64_t id) = 0;
};

}  // namespace shell
