/*
 * Registers a listener that turns a page's request into events sent from native code; without
 * SHELL_AUTOMATION, registration does nothing. A request is validated, its payload chosen and the
 * theme set before the first event goes out.
 */
#include "automation/echo.hpp"

#include <algorithm>
#include <string>

#include "theme/colour_scheme.hpp"

namespace shell::automation {

#ifdef SHELL_AUTOMATION
namespace {

// Any value but the two strings, null and misspellings included, passes no preference.
void setTheme(const Json& theme) {
  if (theme == "dark")
    theme::overrideColourPreference(theme::ColourPreference::Dark);
  else if (theme == "light")
    theme::overrideColourPreference(theme::ColourPreference::Light);
  else
    theme::overrideColourPreference(std::nullopt);
}

int repeatCount(const Json& request) {
  const Json& repeat = request.value("repeat", Json(1));
  if (!repeat.is_number_integer()) return 1;
  // Clamped before narrowing to int: 0 gives 1, and 5000000000 gives 100000 instead of a truncated
  // number.
  return static_cast<int>(std::clamp<Json::number_integer_t>(repeat.get<Json::number_integer_t>(), 1, 100000));
}

}  // namespace

void addEcho(events::Hub& events) {
  // The listener keeps a reference to the hub, which must therefore outlive it.
  events.listen("shell-automation/echo", [&events](const std::string&, const Json& request) {
    if (!request.is_object() || !request.contains("event") || !request["event"].is_string()) return;
    const std::string event = request["event"].get<std::string>();
    Json payload = request.value("payload", Json(nullptr));
    // The count replaces any payload in the request and is taken once, so repeats carry the same
    // number.
    if (request.contains("countListeners") && request["countListeners"].is_string())
      payload = events.registry().matching(request["countListeners"].get<std::string>(), std::nullopt).size();
    if (request.contains("theme")) setTheme(request["theme"]);
    const bool targeted = request.contains("target") && request["target"].is_string();
    // What is refused (a name or target that is not valid) reaches no one.
    for (int i = repeatCount(request); i > 0; --i) {
      if (targeted)
        (void)events.emitTo(request["target"].get<std::string>(), event, payload);
      else
        (void)events.emit(event, payload);
    }
  });
}
#else
void addEcho(events::Hub&) {}
#endif

}  // namespace shell::automation
