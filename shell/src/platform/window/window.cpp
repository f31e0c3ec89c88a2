#include "window/window.hpp"

#include <cmath>
#include <tuple>

#include "core/callback_guard.hpp"

namespace shell::window {
namespace {

int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

std::optional<Window::Extent> minimumOf(const WindowSettings& s) {
  if (!s.minWidth && !s.minHeight) return std::nullopt;
  return Window::Extent{pixels(s.minWidth.value_or(0)), pixels(s.minHeight.value_or(0))};
}

std::optional<Window::Extent> maximumOf(const WindowSettings& s) {
  if (!s.maxWidth && !s.maxHeight) return std::nullopt;
  return Window::Extent{s.maxWidth ? pixels(*s.maxWidth) : G_MAXINT16, s.maxHeight ? pixels(*s.maxHeight) : G_MAXINT16};
}

void applyFlags(GtkWindow* window, const WindowSettings& s) {
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_deletable(window, s.closable);
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_keep_above(window, s.alwaysOnTop);
  gtk_window_set_keep_below(window, s.alwaysOnBottom);
  gtk_window_set_skip_taskbar_hint(window, s.skipTaskbar);
  gtk_window_set_skip_pager_hint(window, s.skipTaskbar);
  gtk_window_set_accept_focus(window, s.focusable);
  gtk_window_set_focus_on_map(window, s.focus);
  if (s.visibleOnAllWorkspaces) gtk_window_stick(window);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
}

void applyTransparency(GtkWindow* window, const WindowSettings& s) {
  if (!s.transparent) return;
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
}

}  // namespace

GdkPixbuf* pixbufFromIcon(const Icon& icon) {
  return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
}

Window::Window(const WindowSettings& s, const Icon& defaultIcon, GtkWindow* parent, WebKitWebView* view,
               std::function<void()> onDestroyed)
    : label_(s.label),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      view_(view),
      box_(GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      minimizable_(s.minimizable),
      maximizable_(s.maximizable),
      alwaysOnTop_(s.alwaysOnTop),
      theme_(s.theme),
      onDestroyed_(std::move(onDestroyed)) {
  gtk_window_set_title(window_, s.title.c_str());
  // A logical size: GDK multiplies it by the display's scale factor.
  gtk_window_set_default_size(window_, pixels(s.width), pixels(s.height));
  setSizeLimits(minimumOf(s), maximumOf(s));
  if (s.x && s.y) gtk_window_move(window_, pixels(*s.x), pixels(*s.y));
  gtk_window_set_position(window_, s.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  if (parent != nullptr) gtk_window_set_transient_for(window_, parent);
  applyFlags(window_, s);
  applyTransparency(window_, s);

  g_autoptr(GdkPixbuf) icon = pixbufFromIcon(defaultIcon);
  gtk_window_set_icon(window_, icon);

  gtk_box_pack_end(box_, GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(box_));
  // Cleared if GTK finalises the window before this object goes.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_signal_connect(window_, "realize", G_CALLBACK(onRealize), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  // WebKit asks to close the view only for a closing that is allowed (a
  // WebDriver session ending, or a page closing a window it opened itself).
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);

  if (s.visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (s.focus) gtk_window_present(window_);
  }
}

Window::~Window() {
  if (window_ == nullptr) return;  // finalised already
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_signal_handlers_disconnect_by_data(window_, this);
}

// Which window-manager controls are offered can only be said once the
// native window exists.
void Window::onRealize(GtkWidget*, gpointer self) {
  auto* window = static_cast<Window*>(self);
  if (window->minimizable_ && window->maximizable_) return;
  guarded("a window's realize handler", OnThrow::Log, [&] { window->applyFunctions(); });
}

// The controls as a list of what is offered rather than "all but": some
// window managers read only the list. GTK sets the same hint for a window
// that may not be closed, so the list keeps its choice.
void Window::applyFunctions() {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (native == nullptr) return;  // applied when it is realised
  int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE;
  if (gtk_window_get_deletable(window_)) functions |= GDK_FUNC_CLOSE;
  if (minimizable_) functions |= GDK_FUNC_MINIMIZE;
  if (maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
}

void Window::setMinimizable(bool minimizable) {
  minimizable_ = minimizable;
  applyFunctions();
}

void Window::setMaximizable(bool maximizable) {
  maximizable_ = maximizable;
  applyFunctions();
}

void Window::setAlwaysOnTop(bool alwaysOnTop) {
  alwaysOnTop_ = alwaysOnTop;
  gtk_window_set_keep_above(window_, alwaysOnTop);
}

void Window::setSizeLimits(std::optional<Extent> min, std::optional<Extent> max) {
  minSize_ = min;
  maxSize_ = max;
  GdkGeometry geometry{};
  int hints = 0;
  if (min) {
    std::tie(geometry.min_width, geometry.min_height) = *min;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (max) {
    std::tie(geometry.max_width, geometry.max_height) = *max;
    hints |= GDK_HINT_MAX_SIZE;
  }
  // No hints clears the ones set before.
  gtk_window_set_geometry_hints(window_, nullptr, hints != 0 ? &geometry : nullptr, static_cast<GdkWindowHints>(hints));
}

void Window::setCursor(std::string name) {
  cursor_ = std::move(name);
  applyCursor();
}

void Window::setCursorVisible(bool visible) {
  cursorVisible_ = visible;
  applyCursor();
}

void Window::applyCursor() {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(view_));
  if (native == nullptr) return;
  g_autoptr(GdkCursor) cursor =
      gdk_cursor_new_from_name(gdk_window_get_display(native), cursorVisible_ ? cursor_.c_str() : "none");
  gdk_window_set_cursor(native, cursor);
}

// GTK 3's menu bar asks for the width of all its items side by side, and a
// window grows to what its content asks for: a bar of many menus would
// widen the window, past the screen even. The bar is shown in a holder that
// asks for no width of its own and scrolls it sideways without a scroll
// bar: what does not fit is cut off on the right, and stays reachable from
// the keyboard (F10, then the arrows) and by its accelerators.
void Window::setMenuBar(GtkWidget* bar, GtkAccelGroup* accelerators) {
  if (menuBarHolder_ != nullptr) gtk_widget_destroy(menuBarHolder_);
  menuBar_ = bar;
  menuBarHolder_ = nullptr;
  if (bar != nullptr) {
    GtkWidget* holder = gtk_scrolled_window_new(nullptr, nullptr);
    auto* scrolled = GTK_SCROLLED_WINDOW(holder);
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_propagate_natural_width(scrolled, FALSE);
    gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
    gtk_scrolled_window_set_shadow_type(scrolled, GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(holder), bar);  // in a viewport GTK adds
    if (GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(holder)); GTK_IS_VIEWPORT(viewport))
      gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_box_pack_start(box_, holder, FALSE, FALSE, 0);
    gtk_widget_show_all(holder);
    menuBarHolder_ = holder;
  }
  if (accelerators_ != nullptr) gtk_window_remove_accel_group(window_, accelerators_.get());
  accelerators_ = addReference(accelerators);
  if (accelerators != nullptr) gtk_window_add_accel_group(window_, accelerators);
}

// Fatal when it throws: the application would go on holding a window whose
// widgets are gone, or, for the last window, never end.
void Window::onDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<Window*>(self);
  // GTK destroys the bar with the window; the accelerators are ours.
  window->menuBar_ = nullptr;
  window->menuBarHolder_ = nullptr;
  window->accelerators_.reset();
  // The callback may release this window: take it out first.
  guarded("a window's destroy handler", OnThrow::Fatal, [&] {
    auto callback = std::move(window->onDestroyed_);
    if (callback) callback();
  });
}

}  // namespace shell::window
