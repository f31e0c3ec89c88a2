#include "webview/display.hpp"

#include "webview/helper_environment.hpp"

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace shell::webview {

void shareDisplayWithWebProcesses(GdkDisplay* display) {
  if (display == nullptr) return;
  const char* name = gdk_display_get_name(display);
  if (name == nullptr || *name == '\0') return;
  if (GDK_IS_X11_DISPLAY(display)) g_setenv("DISPLAY", name, TRUE);
#ifdef GDK_WINDOWING_WAYLAND
  else if (isWayland(display)) {
    // GDK names a Wayland display after WAYLAND_DISPLAY (else "wayland-0"),
    // not after the socket it connected to; a --display option names that.
    const char* option = gdk_get_display_arg_name();
    g_setenv("WAYLAND_DISPLAY", option != nullptr && *option != '\0' ? option : name, TRUE);
    // An X server beside the compositor (Xwayland) is no business of the
    // web process: WebKit would mount its socket and cookie into the
    // sandbox, and any X client can read the whole screen.
    keepFromHelpers("DISPLAY");
    keepFromHelpers("XAUTHORITY");
  }
#endif
}

bool isWayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

}  // namespace shell::webview
