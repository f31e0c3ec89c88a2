// The event group: pages listen to, and emit, events by name (see
// shell/events.hpp for the names and the delivery order).
#include <vector>

#include "events/hub.hpp"
#include "plugins/command_table.hpp"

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

void listen(Call& c) {
  std::string event = eventName(c.args);
  auto target = label(c.args, "target");
  if (c.refused()) return;
  const Result<std::uint64_t> id =
      c.host.events->addPageListener({event, c.request.windowLabel, c.request.webviewLabel, target});
  if (!id) return c.reject(id.error());
  c.resolve(*id);
}

void unlisten(Call& c) {
  std::string event = eventName(c.args);
  const std::int64_t id = c.args.integer("id", 0, kMaxId);
  if (c.refused()) return;
  // Removing a listener that is already gone is not an error: a page may
  // stop a listener twice, or after its page was reloaded.
  c.host.events->removePageListener(event, static_cast<std::uint64_t>(id), c.request.webviewLabel);
  c.resolve(nullptr);
}

void emit(Call& c) {
  std::string event = eventName(c.args);
  const Json& value = payload(c.args);
  if (c.refused()) return;
  if (auto sent = c.host.events->emit(event, value); !sent) return c.reject(sent.error());
  c.resolve(nullptr);
}

void emitTo(Call& c) {
  auto target = label(c.args, "target");
  if (c.args.ok() && !target) c.args.fail("missing argument `target`");
  std::string event = eventName(c.args);
  const Json& value = payload(c.args);
  if (c.refused()) return;
  if (auto sent = c.host.events->emitTo(*target, event, value); !sent) return c.reject(sent.error());
  c.resolve(nullptr);
}

}  // namespace

Group eventGroup(const PluginHost& host) {
  if (host.events == nullptr) return {"event", {}};
  return {"event", {{"listen", listen}, {"unlisten", unlisten}, {"emit", emit}, {"emit_to", emitTo}}};
}

}  // namespace shell::plugins
