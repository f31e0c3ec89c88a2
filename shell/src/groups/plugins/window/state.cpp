// Changing a window's geometry, state and window-manager flags.
#include "plugins/window/commands.hpp"

namespace shell::plugins::window_commands {
namespace {

using window_values::Position;
using window_values::Size;
using window_values::toLogical;

// Makes a table entry out of a plain setter. Because the setter is a template argument, each
// instance is an ordinary function that fits a Command without any captured state. The setter runs
// only after the argument was accepted and must not answer itself, as this function does so
// afterwards.
template <void (*Apply)(Call&, bool)>
void flag(Call& c) {
  const bool value = c.args.boolean("value");
  if (c.refused()) return;
  Apply(c, value);
  c.answer(nullptr);
}

// The same idea for GTK functions that need only the window. No argument is read, so there is
// nothing to refuse.
template <void (*Apply)(GtkWindow*)>
void action(Call& c) {
  Apply(c.gtk());
  c.answer(nullptr);
}

// An absent size stays absent, which means no limit, instead of becoming 0 × 0. At scale 2, 801 ×
// 600 becomes 401 × 300, as halves round away from zero.
std::optional<window::Window::Extent> logicalExtent(const Call& c, std::optional<Size> size) {
  if (!size) return std::nullopt;
  return window::Window::Extent{toLogical(size->width, c.scale()), toLogical(size->height, c.scale())};
}

void setSize(Call& c) {
  const auto size = window_values::readSize(c.args, "value");
  if (!size && c.args.ok()) c.args.fail("missing argument `value`");
  if (c.refused()) return;
  // GTK requires sizes above zero, and rounding can reach it: 1 physical pixel at scale 3 is 0.33
  // and rounds to 0, which is raised to 1.
  gtk_window_resize(c.gtk(), std::max(1, toLogical(size->width, c.scale())), std::max(1, toLogical(size->height, c.scale())));
  c.answer(nullptr);
}

void setMinSize(Call& c) {
  const auto size = window_values::readSize(c.args, "value");  // null clears the limit
  // An empty size means either null or a bad argument. Without this check a malformed request
  // would clear the limit.
  if (c.refused()) return;
  // The limits are set as a pair, so the current maximum is handed back to keep it. setMaxSize
  // does the same with the minimum.
  c.target->setSizeLimits(logicalExtent(c, size), c.target->maxSize());
  c.answer(nullptr);
}

void setMaxSize(Call& c) {
  const auto size = window_values::readSize(c.args, "value");
  if (c.refused()) return;
  c.target->setSizeLimits(c.target->minSize(), logicalExtent(c, size));
  c.answer(nullptr);
}

void setPosition(Call& c) {
  const auto position = window_values::readPosition(c.args, "value");
  if (!position && c.args.ok()) c.args.fail("missing argument `value`");
  if (c.refused()) return;
  gtk_window_move(c.gtk(), toLogical(position->x, c.scale()), toLogical(position->y, c.scale()));
  c.answer(nullptr);
}

// The middle of the work area of the monitor the window is on.
void center(Call& c) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.gtk()));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.gtk()));
  // A window that is not realized is on no monitor yet, so the primary one is used, and failing
  // that the first.
  GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native)
                                          : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return c.reject("the window is on no monitor");
  GdkRectangle area{}, outer{};
  // The work area, the window's size and the move below are all logical, so no scale factor
  // belongs in this calculation.
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(c.gtk(), &width, &height);
  outer.width = width;
  outer.height = height;
  // Replaces the plain size with the frame's, so that the title bar and borders are centred too.
  // The size from GTK remains for a window not yet realized.
  if (native != nullptr) gdk_window_get_frame_extents(native, &outer);
  // In a work area of 1920 × 1053 starting at 0, 27, an 800 × 600 frame goes to x = 560 and y = 27
  // + 226 = 253. A frame larger than the area gets a negative offset and overhangs on both sides.
  gtk_window_move(c.gtk(), area.x + (area.width - outer.width) / 2, area.y + (area.height - outer.height) / 2);
  c.answer(nullptr);
}

// Unlike `internal_toggle_maximize`, this does not ask whether the user may resize or maximize the
// window.
void toggleMaximize(GtkWindow* w) {
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
}

void setResizable(Call& c, bool v) { gtk_window_set_resizable(c.gtk(), v); }
void setMaximizable(Call& c, bool v) { c.target->setMaximizable(v); }
void setMinimizable(Call& c, bool v) { c.target->setMinimizable(v); }
void setClosable(Call& c, bool v) {
  gtk_window_set_deletable(c.gtk(), v);
  // Changing deletable makes GTK set the whole group of window-manager functions anew, which would
  // bring back a minimize or maximize that had been turned off. The target's restrictions
  // therefore have to be applied after it.
  if (!c.target->minimizable() || !c.target->maximizable()) c.target->applyFunctions();
}
void setDecorations(Call& c, bool v) { gtk_window_set_decorated(c.gtk(), v); }
void setAlwaysOnTop(Call& c, bool v) { c.target->setAlwaysOnTop(v); }
void setAlwaysOnBottom(Call& c, bool v) { gtk_window_set_keep_below(c.gtk(), v); }
void setFocusable(Call& c, bool v) { gtk_window_set_accept_focus(c.gtk(), v); }
// Only the web view loses input; the window around it stays sensitive. isEnabled reads the same
// widget.
void setEnabled(Call& c, bool v) { gtk_widget_set_sensitive(GTK_WIDGET(c.target->webview()), v); }

void setVisibleOnAllWorkspaces(Call& c, bool v) {
  if (v)
    gtk_window_stick(c.gtk());
  else
    gtk_window_unstick(c.gtk());
}

void setSkipTaskbar(Call& c, bool v) {
  // Taskbar and pager are separate hints to the window manager, so both are switched together.
  gtk_window_set_skip_taskbar_hint(c.gtk(), v);
  gtk_window_set_skip_pager_hint(c.gtk(), v);
}

void setFullscreen(Call& c, bool v) {
  // These calls are requests the window manager carries out later or declines, so the answer does
  // not prove that the state has changed.
  if (v)
    gtk_window_fullscreen(c.gtk());
  else
    gtk_window_unfullscreen(c.gtk());
}

// Flags are refused on Wayland only for the value that cannot be honoured: `set_maximizable` for
// false, `set_always_on_top` for true. The opposite value passes.
const Command kCommands[] = {
    {"set_size", setSize, Addresses::Window},
    {"set_min_size", setMinSize, Addresses::Window},
    {"set_max_size", setMaxSize, Addresses::Window},
    {"set_position", setPosition, Addresses::Window, OnWayland::NotSupported},
    {"center", center, Addresses::Window, OnWayland::NotSupported},
    {"minimize", action<gtk_window_iconify>, Addresses::Window},
    {"unminimize", action<gtk_window_deiconify>, Addresses::Window, OnWayland::NotSupported},
    {"maximize", action<gtk_window_maximize>, Addresses::Window},
    {"unmaximize", action<gtk_window_unmaximize>, Addresses::Window},
    {"toggle_maximize", action<toggleMaximize>, Addresses::Window},
    {"set_resizable", flag<setResizable>, Addresses::Window},
    {"set_maximizable", flag<setMaximizable>, Addresses::Window, OnWayland::NotSupportedForFalse},
    {"set_minimizable", flag<setMinimizable>, Addresses::Window, OnWayland::NotSupportedForFalse},
    {"set_closable", flag<setClosable>, Addresses::Window},
    {"set_decorations", flag<setDecorations>, Addresses::Window},
    {"set_always_on_top", flag<setAlwaysOnTop>, Addresses::Window, OnWayland::NotSupportedForTrue},
    {"set_always_on_bottom", flag<setAlwaysOnBottom>, Addresses::Window, OnWayland::NotSupportedForTrue},
    {"set_visible_on_all_workspaces", flag<setVisibleOnAllWorkspaces>, Addresses::Window, OnWayland::NotSupportedForTrue},
    {"set_skip_taskbar", flag<setSkipTaskbar>, Addresses::Window, OnWayland::NotSupportedForTrue},
    {"set_fullscreen", flag<setFullscreen>, Addresses::Window},
    {"set_focusable", flag<setFocusable>, Addresses::Window, OnWayland::NotSupportedForFalse},
    {"set_enabled", flag<setEnabled>, Addresses::Window},
};

}  // namespace

std::span<const Command> stateCommands() { return kCommands; }

}  // namespace shell::plugins::window_commands
