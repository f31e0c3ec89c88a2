#include "webview/bus_lookups.hpp"

#include "session/session_bus.hpp"
#include "webview/accessibility_bus.hpp"
#include "webview/helper_environment.hpp"

namespace shell::webview {
namespace {

constexpr const char* kNoAccessibilityBridge = "NO_AT_BRIDGE";

// An address GLib and libdbus take as given and cannot connect to: asked for
// the session bus, a web process gets an error at once and launches none.
constexpr const char* kNoBusAddress = "DBUS_SESSION_BUS_ADDRESS=disabled:";

}  // namespace

ToolkitStartWithoutBus::ToolkitStartWithoutBus() {
  // GTK has not opened the display yet: what may be announced on it is
  // no reason to load the bridge (see the header).
  if (g_getenv(kNoAccessibilityBridge) != nullptr || accessibilityBusMayBeReachable(nullptr)) return;
  g_setenv(kNoAccessibilityBridge, "1", TRUE);
  set_ = true;
}

ToolkitStartWithoutBus::~ToolkitStartWithoutBus() {
  if (set_) g_unsetenv(kNoAccessibilityBridge);
}

WindowsMadeWithoutBus::WindowsMadeWithoutBus(WebKitWebContext* context) {
  if (session::sessionBusReachable()) return;
  giveHelpers(kNoBusAddress);
  const char* display = g_getenv("DISPLAY");
  if (display == nullptr) return;  // Wayland: the helpers are not given it
  display_ = display;
  giveHelpers("DISPLAY=" + *display_);
  if (auto socket = localDisplaySocket(*display_))
    webkit_web_context_add_path_to_sandbox(context, socket->c_str(), FALSE);
  g_unsetenv("DISPLAY");
}

WindowsMadeWithoutBus::~WindowsMadeWithoutBus() {
  if (!display_) return;
  g_setenv("DISPLAY", display_->c_str(), TRUE);
  withdrawFromHelpers("DISPLAY");
}

std::optional<std::string> localDisplaySocket(const std::string& display) {
  const auto colon = display.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return std::nullopt;
  const std::string rest = display.substr(colon + 1);
  const std::string number = rest.substr(0, rest.find('.'));
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return "/tmp/.X11-unix/X" + number;
}

}  // namespace shell::webview
