// The event group: pages listen to, and emit, events by name (see
// shell/events.hpp for the names and the delivery order).
#include "events/hub.hpp"
#include "plugins/arguments.hpp"
#include "plugins/plugins.hpp"

namespace shell::plugins {
namespace {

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
    std::string error;
    const std::uint64_t id = hub.addPageListener({event, request.windowLabel, request.webviewLabel, target}, error);
    if (id == 0) return responder.reject(error), true;
    responder.resolve(id);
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
    if (!args.ok()) return responder.reject(args.error()), true;
    if (auto error = hub.emit(event, args.value("payload"))) return responder.reject(*error), true;
    responder.resolve(nullptr);
    return true;
  }
  if (command == "emit_to") {
    auto target = label(args, "target");
    if (args.ok() && !target) args.fail("missing argument `target`");
    std::string event = eventName(args);
    if (!args.ok()) return responder.reject(args.error()), true;
    if (auto error = hub.emitTo(*target, event, args.value("payload"))) return responder.reject(*error), true;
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
