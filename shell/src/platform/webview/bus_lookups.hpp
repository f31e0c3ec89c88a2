// Where the session has no bus, nothing the agent starts launches one.
//
// Asked for the session bus where there is none (no DBUS_SESSION_BUS_ADDRESS
// and no bus socket in the runtime folder: a bare X session), GLib and
// libdbus run `dbus-launch --autolaunch`, which on a desktop with dbus-x11
// starts a bus that outlives the agent. They launch one only for the X
// display named in DISPLAY. At start, four lookups would:
// - GTK's accessibility bridge, in gtk_init, looking for the accessibility
//   bus;
// - GTK's file transfer portal, as the first web view is made;
// - WebKit, once, as the first page loads (its sandbox's D-Bus proxy);
// - each web process, as it starts (GIO's power-profile monitor, which in
//   the sandbox asks the desktop portal).
// Each of the agent's own is made once for the process's life, so the agent
// makes them without a display named. The bridge is not loaded while GTK
// starts, unless an accessibility bus is named: without a session bus it
// could find one only announced on the display, by a launcher that itself
// needs a session bus. DISPLAY is out of the agent's environment while its
// first windows are made. The web processes are told that the session bus
// is at an address that names none.
#pragma once

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace shell::webview {

// While it lives, GTK starts without its accessibility bridge, where the
// session has no bus, no accessibility bus is named (AT_SPI_BUS_ADDRESS) and
// the user did not choose (NO_AT_BRIDGE).
class ToolkitStartWithoutBus {
 public:
  ToolkitStartWithoutBus();
  ~ToolkitStartWithoutBus();
  ToolkitStartWithoutBus(const ToolkitStartWithoutBus&) = delete;
  ToolkitStartWithoutBus& operator=(const ToolkitStartWithoutBus&) = delete;

 private:
  bool set_ = false;
};

// While it lives, where the session has no bus, the agent's environment names
// no X display; the helpers WebKit starts meanwhile are still given it, and
// every helper from now on is given a session bus address that names none.
// `context`'s sandbox is given the display's socket, which WebKit mounts only
// for the display it finds in DISPLAY.
class WindowsMadeWithoutBus {
 public:
  explicit WindowsMadeWithoutBus(WebKitWebContext* context);
  ~WindowsMadeWithoutBus();
  WindowsMadeWithoutBus(const WindowsMadeWithoutBus&) = delete;
  WindowsMadeWithoutBus& operator=(const WindowsMadeWithoutBus&) = delete;

 private:
  std::optional<std::string> display_;
};

// The socket of a local X display (":1", ":1.0", "unix:1"), or nothing for
// one reached over the network.
std::optional<std::string> localDisplaySocket(const std::string& display);

}  // namespace shell::webview
