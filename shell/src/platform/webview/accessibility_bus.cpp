/*
 * Works out whether web processes should be told there is no accessibility bus. Three sources are
 * asked in turn, and the first to answer yes ends the search, so the empty address is set only
 * when all fail.
 */
#include "webview/accessibility_bus.hpp"

#include <gdk/gdkx.h>

#include "session/session_bus.hpp"
#include "webview/helper_environment.hpp"

namespace shell::webview {
namespace {

// WebKit's own variable: the address it gives its web processes.
constexpr const char* kWebProcessBusAddress = "WEBKIT_A11Y_BUS_ADDRESS";

// Only the property's presence and length count; its value is freed unread, so an announcement
// left by a stopped bus still counts.
bool announcedOnRootWindow(GdkDisplay* display) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  const gboolean found = gdk_property_get(root, gdk_atom_intern_static_string("AT_SPI_BUS"), GDK_NONE, 0, 1024,
                                          FALSE, &type, &format, &length, &data);
  g_free(data);
  return found && length > 0;
}

}  // namespace

bool accessibilityBusMayBeReachable(GdkDisplay* display) {
  const char* named = g_getenv("AT_SPI_BUS_ADDRESS");
  if (named != nullptr && *named != '\0') return true;
  return session::sessionBusReachable() || announcedOnRootWindow(display);
}

void tellWebProcessesOfAccessibilityBus(GdkDisplay* display) {
  // A variable set to empty counts as the user's choice too.
  if (g_getenv(kWebProcessBusAddress) != nullptr) return;
  if (accessibilityBusMayBeReachable(display)) return;
  setForAgent(kWebProcessBusAddress, "");
}

}  // namespace shell::webview
