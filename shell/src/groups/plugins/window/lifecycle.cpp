// Showing, hiding, closing and creating windows, and drags the page starts.
#include "plugins/window/commands.hpp"

#include "core/idle.hpp"

namespace shell::plugins::window_commands {
namespace {

// Closing or destroying a window from its own page's request would take the
// web view away while it is still delivering that request: the window goes
// once the request has been answered, if it is still there. The command is
// answered by then, so a throw is only logged.
void later(Call& c, void (*apply)(GtkWindow*)) {
  c.answer(nullptr);
  runWhenIdle(G_PRIORITY_DEFAULT, "a window's deferred close", OnThrow::Log,
              [find = c.host.findWindow, label = c.target->label(), apply] {
                if (window::Window* w = find(label)) apply(w->gtkWindow());
              });
}

void destroyWidget(GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); }

void show(Call& c) {
  gtk_widget_show(GTK_WIDGET(c.gtk()));
  c.answer(nullptr);
}

void hide(Call& c) {
  gtk_widget_hide(GTK_WIDGET(c.gtk()));
  c.answer(nullptr);
}

// As the user's click on the close button: the window may still refuse.
void close(Call& c) { later(c, gtk_window_close); }
void destroy(Call& c) { later(c, destroyWidget); }

void setFocus(Call& c) {
  gtk_window_present(c.gtk());
  c.answer(nullptr);
}

// The pointer's position on the root window, in logical pixels.
bool pointerOnRoot(GtkWindow* window, int& x, int& y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return false;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return true;
}

void startDragging(Call& c) {
  int x = 0, y = 0;
  if (!pointerOnRoot(c.gtk(), x, y)) return c.reject("there is no pointer");
  gtk_window_begin_move_drag(c.gtk(), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  c.answer(nullptr);
}

void startResizeDragging(Call& c) {
  const std::string name = c.args.string("value");
  const auto direction = window_values::resizeDirection(name);
  if (c.args.ok() && !direction)
    c.args.fail("invalid argument `value`: expected a direction such as \"East\", \"North\" or \"SouthWest\"");
  if (c.refused()) return;
  int x = 0, y = 0;
  if (!pointerOnRoot(c.gtk(), x, y)) return c.reject("there is no pointer");
  gtk_window_begin_resize_drag(c.gtk(), static_cast<GdkWindowEdge>(*direction), GDK_BUTTON_PRIMARY, x, y,
                               GDK_CURRENT_TIME);
  c.answer(nullptr);
}

// An option that asks for what a compositor decides is refused on Wayland,
// as the command it stands for is, before any window is made.
void create(Call& c) {
  auto settings = window_values::readWindowSettings(c.args, "options");
  if (c.refused()) return;
  if (onWayland(c) && window_values::createOptionRefusedOnWayland(c.args.value("options")))
    return c.reject(kNotSupported);
  if (c.host.findWindow(settings->label) != nullptr)
    return c.reject("a window labelled `" + settings->label + "` already exists");
  if (!c.host.createWindow) return c.reject(kNotSupported);
  if (auto made = c.host.createWindow(*settings); !made) return c.reject(made.error());
  c.answer(settings->label);
}

const Command kCommands[] = {
    {"show", show, Addresses::Window},
    {"hide", hide, Addresses::Window},
    {"close", close, Addresses::Window},
    {"destroy", destroy, Addresses::Window},
    {"set_focus", setFocus, Addresses::Window},
    {"start_dragging", startDragging, Addresses::Window},
    {"start_resize_dragging", startResizeDragging, Addresses::Window},
    {"create", create, Addresses::Nothing},
};

}  // namespace

std::span<const Command> lifecycleCommands() { return kCommands; }

}  // namespace shell::plugins::window_commands
