// The window group: queries about the calling window (or the one named by
// the "label" argument).
#include <gtk/gtk.h>

#include "plugins/plugins.hpp"

namespace shell::plugins {
namespace {

// The window a request is about: its "label" argument, else the caller's.
window::Window* targetWindow(const InvokeRequest& request, const WindowLookup& windows) {
  if (request.args.is_object()) {
    auto label = request.args.find("label");
    if (label != request.args.end() && label->is_string()) return windows(label->get<std::string>());
  }
  return windows(request.windowLabel);
}

bool windowPlugin(std::string_view command, InvokeRequest& request, const WindowLookup& windows) {
  window::Window* target = targetWindow(request, windows);
  if (command == "title") {
    if (target == nullptr) {
      request.responder.reject("window not found");
    } else {
      const char* title = gtk_window_get_title(target->gtkWindow());
      request.responder.resolve(title != nullptr ? title : "");
    }
    return true;
  }
  return false;
}

}  // namespace

bridge::PluginTable builtinPlugins(WindowLookup windows) {
  bridge::PluginTable table;
  table.add("window", [windows](std::string_view command, InvokeRequest& request) {
    return windowPlugin(command, request, windows);
  });
  return table;
}

}  // namespace shell::plugins
