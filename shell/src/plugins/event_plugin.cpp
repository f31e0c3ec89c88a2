// The event group: pages listen to, and emit, events by name (see
// shell/events.hpp for the names and the delivery order).
#include <vector>

#include "events/hub.hpp"
#include "plugins/arguments.hpp"
#include "plugins/plugins.hpp"

namespace shell::plugins {
namespace {

// A page's event goes, as one JSON text, to every web view with a listener:
// a larger payload is refused before any work is done for it.
constexpr std::size_t kMaxPayloadBytes = 1024 * 1024;

// The length of a value's own text: a string's with its quotes (without
// escapes), a number's at most, the brackets of an array or object.
std::size_t scalarLength(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().size() + 2;
  if (value.is_structured()) return 2;
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>()).size();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>()).size();
  if (value.is_number_float()) return 24;  // the longest a double is written
  return 5;                                // true, false, null
}

// Whether `value` as JSON text would be longer than `limit` bytes, found
// without writing it and without looking further than the limit (strings
// are counted without their escapes).
bool longerThan(const Json& value, std::size_t limit) {
  std::size_t length = 0;
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* next = pending.back();
    pending.pop_back();
    length += scalarLength(*next);
    if (next->is_object())
      for (auto member = next->begin(); member != next->end() && length <= limit; ++member) {
        length += member.key().size() + 4;
        pending.push_back(&*member);
      }
    else if (next->is_array())
      for (auto element = next->begin(); element != next->end() && length <= limit; ++element) {
        length += 1;
        pending.push_back(&*element);
      }
    if (length > limit) return true;
  }
  return false;
}

// The payload argument, checked.
const Json& payload(Arguments& args) {
  const Json& value = args.value("payload");
  if (args.ok() && longerThan(value, kMaxPayloadBytes))
    args.fail("invalid argument `payload`: expected at most " + std::to_string(kMaxPayloadBytes) + " bytes of JSON");
  return value;
}

// Page listener ids go back to JavaScript as numbers: keep them exact there.
constexpr std::int64_t kMaxId = (std::int64_t{1} << 53) - 1;
constexpr std::size_t kMaxLabelBytes = 256;

// The event name argument, checked.
std::string eventName(Arguments& args) {
  std::string event = args.string("event");
  if (args.ok())
    if (auto error = eventNameError(event)) args.fail(*error);
  return event;
}

std::optional<std::string> label(Arguments& args, std::string_view key) {
  auto value = args.optionalString(key);
  if (value && value->size() > kMaxLabelBytes)
    args.fail("invalid argument `" + std::string(key) + "`: expected a label of at most " +
              std::to_string(kMaxLabelBytes) + " bytes");
  return value;
}

bool eventCommand(std::string_view command, InvokeRequest& request, events::Hub& hub) {
  Responder& responder = request.responder;
  Arguments args(request.args);
  if (command == "listen") {
    std::string event = eventName(args);
    auto target = label(args, "target");
    if (!args.ok()) return responder.reject(args.error()), true;
    const Result<std::uint64_t> id = hub.addPageListener({event, request.windowLabel, request.webviewLabel, target});
    if (!id) return responder.reject(id.error()), true;
    responder.resolve(*id);
    return true;
  }
  if (command == "unlisten") {
    std::string event = eventName(args);
    const std::int64_t id = args.integer("id", 0, kMaxId);
    if (!args.ok()) return responder.reject(args.error()), true;
    // Removing a listener that is already gone is not an error: a page may
    // stop a listener twice, or after its page was reloaded.
    hub.removePageListener(event, static_cast<std::uint64_t>(id), request.webviewLabel);
    responder.resolve(nullptr);
    return true;
  }
  if (command == "emit") {
    std::string event = eventName(args);
    const Json& value = payload(args);
    if (!args.ok()) return responder.reject(args.error()), true;
    if (auto sent = hub.emit(event, value); !sent) return responder.reject(sent.error()), true;
    responder.resolve(nullptr);
    return true;
  }
  if (command == "emit_to") {
    auto target = label(args, "target");
    if (args.ok() && !target) args.fail("missing argument `target`");
    std::string event = eventName(args);
    const Json& value = payload(args);
    if (!args.ok()) return responder.reject(args.error()), true;
    if (auto sent = hub.emitTo(*target, event, value); !sent) return responder.reject(sent.error()), true;
    responder.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace

void addEventPlugin(bridge::PluginTable& table, const PluginHost& host) {
  events::Hub* hub = host.events;
  table.add("event", [hub](std::string_view command, InvokeRequest& request) {
    if (hub == nullptr) return false;
    return eventCommand(command, request, *hub);
  });
}

}  // namespace shell::plugins
