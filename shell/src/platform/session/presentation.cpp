#include "session/presentation.hpp"

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace shell::session {
namespace {

// A request that came over the session bus carries no user event, so GTK
// would present with the time of the last event this process saw, which a
// window manager that prevents focus stealing takes as older than the
// user's work in another window. The launch is the user's latest act: its
// time is the startup id's when the launcher gave one, else the X server's
// time now.
guint32 launchTime(GtkWindow* window, const LaunchToken& launch) {
  if (guint32 time = startupIdTime(launch.startupId)) return time;
  gtk_widget_realize(GTK_WIDGET(window));
  return gdk_x11_get_server_time(gtk_widget_get_window(GTK_WIDGET(window)));
}

void presentOnX11(GtkWindow* window, const LaunchToken& launch) {
  gtk_window_present_with_time(window, launchTime(window, launch));
  // The launcher waits for the launch's startup to complete (a busy pointer);
  // the launched process ended without a window, so this one says it.
  if (!launch.startupId.empty())
    gdk_display_notify_startup_complete(gtk_widget_get_display(GTK_WIDGET(window)), launch.startupId.c_str());
}

#ifdef GDK_WINDOWING_WAYLAND
// The compositor gives the focus to a surface activated with a token it
// issued for the user's act; the launcher's token is that. Without one GDK
// asks for a token itself, which the compositor may honour or not.
void presentOnWayland(GtkWindow* window, const LaunchToken& launch) {
  const std::string& token = launch.activationToken.empty() ? launch.startupId : launch.activationToken;
  if (!token.empty())
    gdk_wayland_display_set_startup_notification_id(gtk_widget_get_display(GTK_WIDGET(window)), token.c_str());
  gtk_window_present(window);
}
#endif

}  // namespace

void presentForLaunch(GtkWindow* window, const LaunchToken& launch) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_X11_DISPLAY(display)) return presentOnX11(window, launch);
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return presentOnWayland(window, launch);
#endif
  gtk_window_present(window);
}

}  // namespace shell::session
