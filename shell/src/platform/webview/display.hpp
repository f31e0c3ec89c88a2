// WebKit's web process opens the display named in the environment it
// inherits, not the one GTK opened in this process: GTK may have taken it
// from --display, with DISPLAY unset or naming another server.
#pragma once

#include <gdk/gdk.h>

namespace shell::webview {

// Names `display` in the environment the web processes start with:
// DISPLAY for an X11 display, WAYLAND_DISPLAY for a Wayland one.
void shareDisplayWithWebProcesses(GdkDisplay* display);

// Whether `display` is a Wayland compositor's.
bool isWayland(GdkDisplay* display);

}  // namespace shell::webview
