// Questions about one window: its title, geometry (physical pixels) and flags.
#include "plugins/window/commands.hpp"

namespace shell::plugins::window_commands {
namespace {

using window_values::Position;
using window_values::Size;

GdkWindowState state(const Call& c) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.gtk()));
  // A window that is not realized has no state flags, so the fullscreen and minimized queries
  // answer false for it.
  return native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
}

void title(Call& c) {
  const char* text = gtk_window_get_title(c.gtk());
  // GTK returns null for a window that was never given a title; the page gets an empty string, so
  // the answer's type stays the same.
  c.answer(text != nullptr ? text : "");
}

void innerSize(Call& c) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.gtk()));
  int width = 0, height = 0;
  // A realized window is measured directly; before that only the size GTK plans for it is known.
  // Both are logical, so 800 × 600 at scale 2 is answered as 1600 × 1200.
  if (native != nullptr) {
    width = gdk_window_get_width(native);
    height = gdk_window_get_height(native);
  } else {
    gtk_window_get_size(c.gtk(), &width, &height);
  }
  c.answer(toJson(Size{width * c.scale(), height * c.scale()}));
}

void innerPosition(Call& c) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.gtk()));
  int x = 0, y = 0;
  // The origin is that of the content on the root window, without the frame; outerPosition uses
  // the frame's corner instead.
  if (native != nullptr)
    gdk_window_get_origin(native, &x, &y);
  else
    gtk_window_get_position(c.gtk(), &x, &y);
  c.answer(toJson(Position{x * c.scale(), y * c.scale()}));
}

// The frame the window manager draws is part of the outer rectangle.
GdkRectangle frame(const Call& c) {
  GdkRectangle rect{};
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.gtk()));
  if (native != nullptr) {
    // The extents include the title bar and borders the window manager added. The fallback below
    // has no frame to measure, so the outer size then equals the inner one.
    gdk_window_get_frame_extents(native, &rect);
  } else {
    gtk_window_get_position(c.gtk(), &rect.x, &rect.y);
    gtk_window_get_size(c.gtk(), &rect.width, &rect.height);
  }
  return rect;
}

void outerSize(Call& c) {
  const GdkRectangle rect = frame(c);
  c.answer(toJson(Size{rect.width * c.scale(), rect.height * c.scale()}));
}

void outerPosition(Call& c) {
  const GdkRectangle rect = frame(c);
  c.answer(toJson(Position{rect.x * c.scale(), rect.y * c.scale()}));
}

// Answered as a floating-point number, as toJson does for a monitor's scaleFactor, although the
// factor here is a whole number.
void scaleFactor(Call& c) { c.answer(static_cast<double>(c.scale())); }
// Asked of the target and not of GTK: `set_always_on_top` goes through the same object, so the two
// commands must keep using it together.
void isAlwaysOnTop(Call& c) { c.answer(c.target->alwaysOnTop()); }
// GTK's gboolean is an int; the cast makes the answer true or false instead of 1 or 0. The other
// flags read from GTK need it for the same reason.
void isClosable(Call& c) { c.answer(static_cast<bool>(gtk_window_get_deletable(c.gtk()))); }
void isDecorated(Call& c) { c.answer(static_cast<bool>(gtk_window_get_decorated(c.gtk()))); }
// Reads the web view's sensitivity, not the window's, because that is what `set_enabled` changes.
void isEnabled(Call& c) { c.answer(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(c.target->webview())))); }
void isFocused(Call& c) { c.answer(static_cast<bool>(gtk_window_is_active(c.gtk()))); }
// The flag comes from the state GDK last received, so it follows what the window manager did and
// not merely what was requested.
void isFullscreen(Call& c) { c.answer((state(c) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }
void isMaximizable(Call& c) { c.answer(c.target->maximizable()); }
void isMaximized(Call& c) { c.answer(static_cast<bool>(gtk_window_is_maximized(c.gtk()))); }
void isMinimizable(Call& c) { c.answer(c.target->minimizable()); }
void isMinimized(Call& c) { c.answer((state(c) & GDK_WINDOW_STATE_ICONIFIED) != 0); }
void isResizable(Call& c) { c.answer(static_cast<bool>(gtk_window_get_resizable(c.gtk()))); }
// This is the widget's own show or hide flag: a minimized or fully covered window still counts as
// visible.
void isVisible(Call& c) { c.answer(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(c.gtk())))); }

void theme(Call& c) {
  // A theme set on the window itself wins; GTK's application-wide preference is consulted only
  // without one.
  if (auto own = c.target->theme()) return c.answer(window_values::themeName(*own));
  gboolean dark = FALSE;
  // g_object_get writes a gboolean through the pointer, so `dark` must have that type and not
  // bool. The final nullptr ends the argument list.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  c.answer(dark ? "dark" : "light");
}

// What a double click on a page-drawn title bar does: nothing for a window
// the user may not resize or maximise.
void internalToggleMaximize(Call& c) {
  // Both conditions must hold before either direction is taken. The answer is null in every case,
  // so the page is not told whether anything changed.
  if (gtk_window_get_resizable(c.gtk()) && c.target->maximizable()) {
    if (gtk_window_is_maximized(c.gtk()))
      gtk_window_unmaximize(c.gtk());
    else
      gtk_window_maximize(c.gtk());
  }
  c.answer(nullptr);
}

// Rejects on every display, unlike the rows marked with an OnWayland value, which depend on where
// the shell runs.
void notSupported(Call& c) { c.reject(kNotSupported); }

void allWindows(Call& c) {
  Json labels = Json::array();
  // Only labels are sent, in the order the host lists its windows; the window pointers are not
  // kept.
  for (window::Window* w : c.host.allWindows()) labels.push_back(w->label());
  c.answer(labels);
}

const Command kCommands[] = {
    {"title", title, Addresses::Window},
    {"inner_size", innerSize, Addresses::Window},
    {"outer_size", outerSize, Addresses::Window, OnWayland::NotSupported},
    {"inner_position", innerPosition, Addresses::Window, OnWayland::NotSupported},
    {"outer_position", outerPosition, Addresses::Window, OnWayland::NotSupported},
    {"scale_factor", scaleFactor, Addresses::Window},
    {"is_always_on_top", isAlwaysOnTop, Addresses::Window},
    {"is_closable", isClosable, Addresses::Window},
    {"is_decorated", isDecorated, Addresses::Window},
    {"is_enabled", isEnabled, Addresses::Window},
    {"is_focused", isFocused, Addresses::Window},
    {"is_fullscreen", isFullscreen, Addresses::Window},
    {"is_maximizable", isMaximizable, Addresses::Window},
    {"is_maximized", isMaximized, Addresses::Window},
    {"is_minimizable", isMinimizable, Addresses::Window},
    {"is_minimized", isMinimized, Addresses::Window, OnWayland::NotSupported},
    {"is_resizable", isResizable, Addresses::Window},
    {"is_visible", isVisible, Addresses::Window},
    {"theme", theme, Addresses::Window},
    {"internal_toggle_maximize", internalToggleMaximize, Addresses::Window},
    {"activity_name", notSupported, Addresses::Window},
    {"scene_identifier", notSupported, Addresses::Window},
    {"get_all_windows", allWindows, Addresses::Nothing},
};

}  // namespace

std::span<const Command> queryCommands() { return kCommands; }

}  // namespace shell::plugins::window_commands
