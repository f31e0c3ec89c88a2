// What makes a window's web view behave as an application rather than a
// browser, installed with one call when the window is made.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "events/hub.hpp"
#include "shell/configuration.hpp"

namespace shell::webview {

// The navigation policy (the top frame holds `homeAddress`'s document
// only, each web link the user clicks opens once in the desktop's browser),
// recovery from crashes (back to `homeAddress`, not for ever), the trimmed
// context menu and, with `dragDropEnabled`, drops from other programs as
// app-level events to the window's own web view (labelled like the window).
// Install it after the bridge has attached to `view`, so that the bridge
// hears of a crashed page before the page is loaded again.
void installAppBehaviour(WebKitWebView* view, const WindowSettings& settings, const std::string& homeAddress,
                         events::Hub& events);

}  // namespace shell::webview
