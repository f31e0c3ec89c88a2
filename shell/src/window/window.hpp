// A native window with its web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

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
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtkWindow() const { return window_; }
  WebKitWebView* webview() const { return view_; }

 private:
  static void onDestroy(GtkWidget*, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  bool minimizable_;
  bool maximizable_;
  std::function<void()> onDestroyed_;
};

// The icon as a pixbuf that refers to the static pixels in place.
GdkPixbuf* pixbufFromIcon(const Icon& icon);

}  // namespace shell::window
