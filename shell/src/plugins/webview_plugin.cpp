// The webview group: the web views of the application's windows. In this
// shell every window holds exactly one web view, labelled like the window,
// which fills it and lives as long as it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>

#include "core/callback_guard.hpp"
#include "core/glib_ownership.hpp"
#include "core/idle.hpp"
#include "plugins/arguments.hpp"
#include "plugins/plugins.hpp"

namespace shell::plugins {
namespace {

// Zoom levels outside this range make a page unusable.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 10.0;
// 16,777,216: the upper bound readPair applies to both numbers of a pair. Negated, it is also the
// lower bound for a position.
constexpr std::int64_t kMaxCoordinate = 1 << 24;

// The window whose web view a request is about: its "label" argument, else
// the caller's web view. Rejects the request and returns null when there is
// none (or the arguments are wrong).
window::Window* targetWebview(InvokeRequest& request, Arguments& args, const PluginHost& host) {
  auto label = args.optionalString("label");
  if (!args.ok()) {
    request.responder.reject(args.error());
    return nullptr;
  }
  // An explicit label wins; without one the request is about the web view it came from.
  const std::string& name = label ? *label : request.webviewLabel;
  // Windows are looked up by the web view's label, which works because both carry the same one. A
  // window that exists without a web view gets the same "not found" answer as an unknown label.
  window::Window* window = host.findWindow(name);
  if (window == nullptr || window->webview() == nullptr) {
    request.responder.reject("webview `" + name + "` not found");
    return nullptr;
  }
  return window;
}

// Turns GTK's logical pixels into physical ones under the two given field names: 800 by 600 at
// scale factor 2 becomes 1600 by 1200.
Json physical(int first, int second, int scale, const char* firstName, const char* secondName) {
  return Json{{firstName, first * scale}, {secondName, second * scale}};
}

// Reads {"x", "y"} or {"width", "height"} (physical pixels) from `key`.
bool readPair(Arguments& args, std::string_view key, const char* first, const char* second, std::int64_t min) {
  // Only checks the pair and records the problem in `args`; the numbers themselves are not handed
  // back. A JSON null is reported as missing, not as invalid.
  const Json& value = args.value(key);
  if (value.is_null()) {
    args.fail("missing argument `" + std::string(key) + "`");
    return false;
  }
  // The order of the tests matters: the type is checked before get, which throws on a string, for
  // instance. A number with a fraction, such as 800.5, is no integer and fails. Both bounds are
  // inclusive.
  auto fits = [&](const char* field) {
    if (!value.is_object()) return false;
    auto it = value.find(field);
    return it != value.end() && it->is_number_integer() && it->get<std::int64_t>() >= min &&
           it->get<std::int64_t>() <= kMaxCoordinate;
  };
  if (fits(first) && fits(second)) return true;
  args.fail("invalid argument `" + std::string(key) + "`: expected an object with whole numbers `" + first + "` and `" +
            second + "` from " + std::to_string(min) + " to " + std::to_string(kMaxCoordinate));
  return false;
}

// Clearing is asynchronous, so the answer is given from the completion callback and not when this
// function returns. The responder is moved to the heap to last until then, and the callback owns
// it from there.
void clearBrowsingData(WebKitWebView* view, Responder responder) {
  WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
  // A timespan of 0 covers all data whatever its age. There is no cancellable, so a started
  // clearing runs to its end.
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership back before anything else, so the responder is freed on every way out of
        // the callback.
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

// Returns false only for a name the group does not know, with nothing answered. True means the
// request is answered, or, for clear_all_browsing_data, will be once the clearing has finished.
bool webviewPlugin(std::string_view command, InvokeRequest& request, const PluginHost& host) {
  Arguments args(request.args);
  if (command == "get_all_webviews") {
    if (!args.ok()) return request.responder.reject(args.error()), true;
    Json all = Json::array();
    for (window::Window* window : host.allWindows())
      if (window->webview() != nullptr) all.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
    request.responder.resolve(all);
    return true;
  }
  // This command and the next two are known but cannot be carried out. Rejecting them here gives
  // the page a reason, where returning false would make them look like unknown commands.
  if (command == "create_webview") {
    request.responder.reject("more than one web view per window is not supported by this shell");
    return true;
  }
  if (command == "create_webview_window") {
    request.responder.reject("creating windows at run time is not supported by this shell");
    return true;
  }
  if (command == "reparent") {
    request.responder.reject("moving a web view to another window is not supported by this shell");
    return true;
  }

  // Names are checked before the target is looked up, because targetWebview rejects the request
  // when it finds none, and a request for an unknown command must stay unanswered. Each name here
  // needs a branch below: without one the function would return true and the page would get no
  // answer.
  static constexpr std::string_view kKnown[] = {
      "webview_position", "webview_size",  "internal_toggle_devtools", "clear_all_browsing_data",
      "set_webview_zoom", "set_webview_background_color", "set_webview_focus", "webview_hide",
      "webview_show",     "set_webview_size", "set_webview_position", "webview_close"};
  if (std::find(std::begin(kKnown), std::end(kKnown), command) == std::end(kKnown)) return false;

  // Null means targetWebview has already rejected the request, so it must not be answered again.
  window::Window* window = targetWebview(request, args, host);
  if (window == nullptr) return true;
  WebKitWebView* view = window->webview();
  GtkWidget* widget = GTK_WIDGET(view);
  const int scale = gtk_widget_get_scale_factor(widget);

  if (command == "webview_position") {
    int x = 0, y = 0;
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    // The translation fails while the widgets are not realized, for example; the position is then
    // reported as 0, 0.
    if (!gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y)) x = y = 0;
    request.responder.resolve(physical(x, y, scale, "x", "y"));
  } else if (command == "webview_size") {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    request.responder.resolve(physical(allocation.width, allocation.height, scale, "width", "height"));
  } else if (command == "internal_toggle_devtools") {
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)))
      return request.responder.reject("devtools are disabled for this web view"), true;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // The inspector has a web view of its own exactly while it is open.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    request.responder.resolve(nullptr);
  } else if (command == "clear_all_browsing_data") {
    // Hands over a copy of the responder and does not resolve here, since the outcome is known
    // only in the callback.
    clearBrowsingData(view, request.responder);
  } else if (command == "set_webview_zoom") {
    // A factor, with 1.0 as the normal size. It reaches WebKit only after the check on the next
    // line, so a refused value leaves the current zoom as it was.
    double zoom = args.number("zoom", kMinZoom, kMaxZoom);
    if (!args.ok()) return request.responder.reject(args.error()), true;
    webkit_web_view_set_zoom_level(view, zoom);
    request.responder.resolve(nullptr);
  } else if (command == "set_webview_background_color") {
    auto color = args.string("color");
    GdkRGBA rgba;
    // Parsing is tried only when `color` was read without a problem, so an earlier error is not
    // followed by a second one about the colour's syntax. `rgba` has no value until parsing
    // succeeds, which is why the check below must come before its use.
    if (args.ok() && !gdk_rgba_parse(&rgba, color.c_str()))
      args.fail("invalid argument `color`: expected a CSS colour such as \"#1e1e2e\" or \"rgba(0,0,0,0.5)\"");
    if (!args.ok()) return request.responder.reject(args.error()), true;
    webkit_web_view_set_background_color(view, &rgba);
    request.responder.resolve(nullptr);
  } else if (command == "set_webview_focus") {
    gtk_widget_grab_focus(widget);
    request.responder.resolve(nullptr);
  } else if (command == "webview_hide") {
    gtk_widget_hide(widget);
    request.responder.resolve(nullptr);
  } else if (command == "webview_show") {
    gtk_widget_show(widget);
    request.responder.resolve(nullptr);
  } else if (command == "set_webview_size" || command == "set_webview_position") {
    const bool size = command == "set_webview_size";
    // Both commands end in a rejection, but the arguments are still checked first: a malformed
    // pair gets the argument error, a valid one the explanation below. A size starts at 1, while a
    // position may be negative, down to -16,777,216.
    if (size ? !readPair(args, "size", "width", "height", 1) : !readPair(args, "position", "x", "y", -kMaxCoordinate))
      return request.responder.reject(args.error()), true;
    request.responder.reject("webview `" + window->label() + "` fills its window: its " +
                             (size ? "size" : "position") + " follows the window's");
  } else if (command == "webview_close") {
    // The web view lives as long as its window: closing it closes the
    // window, once the answer is on its way.
    request.responder.resolve(nullptr);
    // Destroying the window here would take away the web view that may be waiting for this very
    // answer. The lambda captures a handle on the GTK window and not `window`, so it does not
    // touch the Window object when it runs later.
    runWhenIdle(G_PRIORITY_DEFAULT, "a web view's deferred close", OnThrow::Log,
                [toplevel = sharedReference(window->gtkWindow())] { gtk_widget_destroy(GTK_WIDGET(toplevel.get())); });
  }
  return true;
}

}  // namespace

// The handler keeps its own copy of `host`, as it is called long after this function's reference
// may have ended.
void addWebviewPlugin(bridge::PluginTable& table, const PluginHost& host) {
  table.add("webview", [host](std::string_view command, InvokeRequest& request) {
    return webviewPlugin(command, request, host);
  });
}

}  // namespace shell::plugins
