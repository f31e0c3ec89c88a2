// The display's monitors and the pointer, in physical pixels.
#include "plugins/window/commands.hpp"

#include "webview/display.hpp"

namespace shell::plugins::window_commands {
namespace {

using window_values::Monitor;
using window_values::Position;
using window_values::Rect;

Rect rectOf(const GdkRectangle& r) { return {r.x, r.y, r.width, r.height}; }

// A Wayland compositor does not tell a client what its panels leave free:
// GDK gives the whole monitor there, which would be made up, so there is no
// work area.
Monitor monitorOf(GdkMonitor* monitor) {
  // Both rectangles stay in GDK's logical pixels here. toJson and monitorContaining multiply them
  // by the scale factor kept beside them, so scaling them here would apply it twice.
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  std::optional<Rect> workArea;
  if (!webview::isWayland(gdk_monitor_get_display(monitor))) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    workArea = rectOf(area);
  }
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may know no model, and a std::string must not be built from a null pointer, so the name is
  // then left empty and answered as null.
  return {model != nullptr ? std::optional<std::string>(model) : std::nullopt, rectOf(geometry), workArea,
          gdk_monitor_get_scale_factor(monitor)};
}

Json monitorJson(GdkMonitor* monitor) { return monitor != nullptr ? toJson(monitorOf(monitor)) : Json(nullptr); }

void currentMonitor(Call& c) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(c.gtk()));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.gtk()));
  GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  // A window that is not realized has no GdkWindow to look up, so the position GTK holds for it
  // decides. GDK picks a nearby monitor when that point lies on none.
  if (monitor == nullptr) {
    int x = 0, y = 0;
    gtk_window_get_position(c.gtk(), &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  c.answer(monitorJson(monitor));
}

// A display need not have a primary monitor; monitorJson then makes the answer null, which is not
// an error.
void primaryMonitor(Call& c) { c.answer(monitorJson(gdk_display_get_primary_monitor(gdk_display_get_default()))); }

void availableMonitors(Call& c) {
  Json all = Json::array();
  for (const Monitor& monitor : displayMonitors()) all.push_back(toJson(monitor));
  c.answer(all);
}

void monitorFromPoint(Call& c) {
  const auto x = c.args.integer("x", window_values::kMinCoordinate, window_values::kMaxCoordinate);
  const auto y = c.args.integer("y", window_values::kMinCoordinate, window_values::kMaxCoordinate);
  if (c.refused()) return;
  // One list is both searched and indexed, so the index found cannot refer to a different set of
  // monitors. The point is compared in physical pixels, as the page gives it.
  const auto monitors = displayMonitors();
  const auto found = monitorContaining(monitors, Position{static_cast<int>(x), static_cast<int>(y)});
  c.answer(found ? toJson(monitors[*found]) : Json(nullptr));
}

void cursorPosition(Call& c) {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  int x = 0, y = 0;
  // Without a pointer device both coordinates stay 0, and the command answers the origin instead
  // of rejecting.
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = displayScale();
  // GDK reports logical root coordinates: 640, 400 at scale 2 is answered as 1280, 800.
  c.answer(toJson(Position{x * scale, y * scale}));
}

// Rows marked Nothing address no window, so their handlers work from the default display and must
// not use c.gtk().
const Command kCommands[] = {
    {"current_monitor", currentMonitor, Addresses::Window},
    {"primary_monitor", primaryMonitor, Addresses::Nothing, OnWayland::NotSupported},
    {"available_monitors", availableMonitors, Addresses::Nothing},
    {"monitor_from_point", monitorFromPoint, Addresses::Nothing},
    {"cursor_position", cursorPosition, Addresses::Nothing, OnWayland::NotSupported},
};

}  // namespace

int displayScale() {
  GdkDisplay* display = gdk_display_get_default();
  // The first monitor's factor stands for the whole display. With no display or no monitor the
  // result is 1, which leaves coordinates unchanged when multiplied.
  GdkMonitor* first = display != nullptr ? gdk_display_get_monitor(display, 0) : nullptr;
  return first != nullptr ? gdk_monitor_get_scale_factor(first) : 1;
}

std::vector<Monitor> displayMonitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  // No display means a count of 0 and an empty list, so callers need no check of their own.
  const int count = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) monitors.push_back(monitorOf(gdk_display_get_monitor(display, i)));
  return monitors;
}

std::span<const Command> monitorCommands() { return kCommands; }

}  // namespace shell::plugins::window_commands
