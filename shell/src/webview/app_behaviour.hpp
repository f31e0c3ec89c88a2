// What makes a window's web view behave as an application rather than a
// browser, installed with one call when the window is made.
#pragma once

#include <webkit2/webkit2.h>

#include "events/hub.hpp"
#include "shell/configuration.hpp"

namespace shell::webview {

// The navigation policy (the top frame stays on the page origin, web links
// the user clicks open in the desktop's browser), the trimmed context menu
// and, with `dragDropEnabled`, drops from other programs as app-level
// events to the window's own web view (labelled like the window).
void installAppBehaviour(WebKitWebView* view, const WindowSettings& settings, events::Hub& events);

}  // namespace shell::webview
