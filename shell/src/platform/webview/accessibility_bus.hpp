// What the web processes are told of the accessibility bus.
//
// A sandboxed web process is given the address where WebKit puts its proxy
// of the accessibility bus inside the sandbox, whether or not WebKit found a
// bus to proxy. Without one (no session bus, as in a bare X session or
// `ssh -X`) nothing listens there, and the web process says so on the
// agent's standard error at every start. Where no bus can be reached, the
// web processes are told there is none.
#pragma once

#include <gdk/gdk.h>

namespace shell::webview {

// Whether an accessibility bus may be reachable: named in the environment
// (AT_SPI_BUS_ADDRESS), announced on the X display's root window (as
// at-spi-bus-launcher does), or found through a session bus.
bool accessibilityBusMayBeReachable(GdkDisplay* display);

// Where no accessibility bus may be reachable, tells WebKit's web processes
// there is none (WEBKIT_A11Y_BUS_ADDRESS empty), unless the user named one;
// programs launched for the user get their own environment back.
void tellWebProcessesOfAccessibilityBus(GdkDisplay* display);

}  // namespace shell::webview
