// A native window with its web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/glib_ownership.hpp"
#include "shell/context.hpp"

namespace shell::window {

class Window {
 public:
  // Creates the GTK window for `settings`, with `view` filling it, and shows
  // it when the settings ask for a visible window. `onDestroyed` runs once
  // the native window is gone.
  Window(const WindowSettings& settings, const Icon& defaultIcon, GtkWindow* parent, WebKitWebView* view,
         std::function<void()> onDestroyed);
  Window(const Window&) = delete;
  // Disconnects its handlers from the GTK window (they name this object),
  // if the window is still there.
  ~Window();
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtkWindow() const { return window_; }
  WebKitWebView* webview() const { return view_; }

  // Which window-manager controls the window offers; GTK keeps no flag of
  // its own for these two.
  bool minimizable() const { return minimizable_; }
  bool maximizable() const { return maximizable_; }
  void setMinimizable(bool minimizable);
  void setMaximizable(bool maximizable);
  // Tells the window manager which controls to offer (after a change GTK
  // makes to the same hint, such as whether the window may be closed).
  void applyFunctions();

  // What was asked for: without a window manager no state reports it.
  bool alwaysOnTop() const { return alwaysOnTop_; }
  void setAlwaysOnTop(bool alwaysOnTop);

  // The window's own theme; unset: it follows the application's.
  std::optional<Theme> theme() const { return theme_; }
  void setTheme(std::optional<Theme> theme) { theme_ = theme; }

  // Size limits in logical pixels; unset: no limit.
  using Extent = std::pair<int, int>;
  void setSizeLimits(std::optional<Extent> min, std::optional<Extent> max);
  std::optional<Extent> minSize() const { return minSize_; }
  std::optional<Extent> maxSize() const { return maxSize_; }

  // The pointer's shape over the window (a CSS cursor name) and whether it
  // is shown at all.
  void setCursor(std::string name);
  void setCursorVisible(bool visible);

  // Shows `bar` above the web view in place of the previous menu bar (null:
  // none), with `accelerators` (null: none) active in the window. Takes
  // the bar; adds a reference to the accelerators. The bar never changes
  // the window's width: menus that do not fit are cut off on the right.
  void setMenuBar(GtkWidget* bar, GtkAccelGroup* accelerators);
  GtkWidget* menuBar() const { return menuBar_; }

 private:
  static void onDestroy(GtkWidget*, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);
  void applyCursor();

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  // The menu bar and the web view below it.
  GtkBox* box_;
  GtkWidget* menuBar_ = nullptr;
  GtkWidget* menuBarHolder_ = nullptr;  // what shows the bar in the box, see setMenuBar
  GObjectPtr<GtkAccelGroup> accelerators_;
  bool minimizable_;
  bool maximizable_;
  bool alwaysOnTop_;
  std::optional<Theme> theme_;
  std::optional<Extent> minSize_;
  std::optional<Extent> maxSize_;
  std::string cursor_ = "default";
  bool cursorVisible_ = true;
  std::function<void()> onDestroyed_;
};

// The icon as a pixbuf that refers to the static pixels in place.
GdkPixbuf* pixbufFromIcon(const Icon& icon);

}  // namespace shell::window
