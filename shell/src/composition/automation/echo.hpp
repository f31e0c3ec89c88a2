// The native side of events, as end-to-end tests and benchmarks reach it in
// an automation build. Compiled in only with SHELL_AUTOMATION: a release
// build has no echo.
#pragma once

#include "events/hub.hpp"

namespace shell::automation {

// What a page emits as "shell-automation/echo" {event, target?, payload}
// comes back from native code, to everyone or to the target. With
// "countListeners": name, the payload is how many listeners that event has;
// with "theme": "dark"|"light"|null, the application's theme is set first
// (as app set_app_theme does); with "repeat": n (1 to 100000), it comes back
// n times (the benchmarks' native-to-page event stream). Does nothing in a
// release build.
void addEcho(events::Hub& events);

}  // namespace shell::automation
