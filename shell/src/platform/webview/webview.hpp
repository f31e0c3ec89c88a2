// The embedded web view of one window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/configuration.hpp"

namespace shell::webview {

// Pages are drawn by the CPU: an application's page shows its first frame
// sooner, and its processes hold less memory, than with WebKit's GPU
// compositor (whose WebGL and GPU-composited animations it gives up).
inline constexpr bool kPagesDrawnByGpu = false;

// Creates a web view in `webContext` with the window's web-view settings.
// The caller owns the floating reference (add it to a container).
// `controlledByAutomation` can only be chosen at creation.
WebKitWebView* createWebview(const WindowSettings& settings, WebKitWebContext* webContext,
                             WebKitUserContentManager* contentManager, bool controlledByAutomation);

// Whether the web inspector is available: `devtools` when set, else on in
// debug builds and off in release builds.
bool devtoolsEnabled(const WindowSettings& settings);

}  // namespace shell::webview
