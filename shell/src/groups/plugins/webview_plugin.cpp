// The webview group: the web views of the application's windows. In this
// shell every window holds exactly one web view, labelled like the window,
// which fills it and lives as long as it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "core/callback_guard.hpp"
#include "core/glib_ownership.hpp"
#include "core/idle.hpp"
#include "plugins/command_table.hpp"

namespace shell::plugins {
namespace {

// Zoom levels outside this range make a page unusable.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 10.0;
// The largest size or position a web view may be asked for, either way.
constexpr std::int64_t kMaxSizeOrPosition = 1 << 24;

Json physical(int first, int second, int scale, const char* firstName, const char* secondName) {
  return Json{{firstName, first * scale}, {secondName, second * scale}};
}

// Reads {"x", "y"} or {"width", "height"} (physical pixels) from `key`.
bool readPair(Arguments& args, std::string_view key, const char* first, const char* second, std::int64_t min) {
  const Json& value = args.value(key);
  if (value.is_null()) {
    args.fail("missing argument `" + std::string(key) + "`");
    return false;
  }
  auto fits = [&](const char* field) {
    if (!value.is_object()) return false;
    auto it = value.find(field);
    return it != value.end() && it->is_number_integer() && it->get<std::int64_t>() >= min &&
           it->get<std::int64_t>() <= kMaxSizeOrPosition;
  };
  if (fits(first) && fits(second)) return true;
  args.fail("invalid argument `" + std::string(key) + "`: expected an object with whole numbers `" + first + "` and `" +
            second + "` from " + std::to_string(min) + " to " + std::to_string(kMaxSizeOrPosition));
  return false;
}

void clearBrowsingData(WebKitWebView* view, Responder responder) {
  WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
        g_autoptr(GError) error = nullptr;
        const bool cleared = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
        answering(*responder, [&] {
          if (cleared) return responder->resolve(nullptr);
          responder->reject(std::string("clearing the browsing data failed: ") +
                            (error != nullptr ? error->message : "unknown error"));
        });
      },
      new Responder(std::move(responder)));
}

void allWebviews(Call& c) {
  Json all = Json::array();
  for (window::Window* window : c.host.allWindows())
    if (window->webview() != nullptr) all.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
  c.resolve(all);
}

void moreWebviews(Call& c) { c.reject("more than one web view per window is not supported by this shell"); }
// Windows are created at run time, by the window group's `create`.
void moreWindows(Call& c) {
  c.reject("create_webview_window is not supported by this shell: a window and its web view are created with "
           "plugin:window|create");
}
void reparent(Call& c) { c.reject("moving a web view to another window is not supported by this shell"); }

WebKitWebView* view(const Call& c) { return c.target->webview(); }
GtkWidget* widget(const Call& c) { return GTK_WIDGET(c.target->webview()); }

void position(Call& c) {
  int x = 0, y = 0;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget(c));
  if (!gtk_widget_translate_coordinates(widget(c), toplevel, 0, 0, &x, &y)) x = y = 0;
  c.resolve(physical(x, y, gtk_widget_get_scale_factor(widget(c)), "x", "y"));
}

void size(Call& c) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget(c), &allocation);
  c.resolve(physical(allocation.width, allocation.height, gtk_widget_get_scale_factor(widget(c)), "width", "height"));
}

void toggleDevtools(Call& c) {
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view(c))))
    return c.reject("devtools are disabled for this web view");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view(c));
  // The inspector has a web view of its own exactly while it is open.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  c.resolve(nullptr);
}

void clearAllBrowsingData(Call& c) { clearBrowsingData(view(c), c.request.responder); }

void setZoom(Call& c) {
  const double zoom = c.args.number("zoom", kMinZoom, kMaxZoom);
  if (c.refused()) return;
  webkit_web_view_set_zoom_level(view(c), zoom);
  c.resolve(nullptr);
}

void setBackgroundColor(Call& c) {
  auto color = c.args.string("color");
  GdkRGBA rgba;
  if (c.args.ok() && !gdk_rgba_parse(&rgba, color.c_str()))
    c.args.fail("invalid argument `color`: expected a CSS colour such as \"#1e1e2e\" or \"rgba(0,0,0,0.5)\"");
  if (c.refused()) return;
  webkit_web_view_set_background_color(view(c), &rgba);
  c.resolve(nullptr);
}

void setFocus(Call& c) {
  gtk_widget_grab_focus(widget(c));
  c.resolve(nullptr);
}

void hide(Call& c) {
  gtk_widget_hide(widget(c));
  c.resolve(nullptr);
}

void show(Call& c) {
  gtk_widget_show(widget(c));
  c.resolve(nullptr);
}

// The web view fills its window: its size and position are the window's.
void setSizeOrPosition(Call& c) {
  const bool size = c.command == "set_webview_size";
  if (size ? !readPair(c.args, "size", "width", "height", 1) : !readPair(c.args, "position", "x", "y", -kMaxSizeOrPosition))
    return c.reject(c.args.error());
  c.reject("webview `" + c.target->label() + "` fills its window: its " + (size ? "size" : "position") +
           " follows the window's");
}

void close(Call& c) {
  // The web view lives as long as its window: closing it closes the
  // window, once the answer is on its way.
  c.resolve(nullptr);
  runWhenIdle(G_PRIORITY_DEFAULT, "a web view's deferred close", OnThrow::Log,
              [toplevel = sharedReference(c.gtk())] { gtk_widget_destroy(GTK_WIDGET(toplevel.get())); });
}

}  // namespace

Group webviewGroup(const PluginHost&) {
  constexpr auto kView = Addresses::Webview;
  return {"webview",
          {
              {"get_all_webviews", allWebviews},
              {"create_webview", moreWebviews},
              {"create_webview_window", moreWindows},
              {"reparent", reparent},
              {"webview_position", position, kView},
              {"webview_size", size, kView},
              {"internal_toggle_devtools", toggleDevtools, kView},
              {"clear_all_browsing_data", clearAllBrowsingData, kView},
              {"set_webview_zoom", setZoom, kView},
              {"set_webview_background_color", setBackgroundColor, kView},
              {"set_webview_focus", setFocus, kView},
              {"webview_hide", hide, kView},
              {"webview_show", show, kView},
              {"set_webview_size", setSizeOrPosition, kView},
              {"set_webview_position", setSizeOrPosition, kView},
              {"webview_close", close, kView},
          }};
}

}  // namespace shell::plugins
