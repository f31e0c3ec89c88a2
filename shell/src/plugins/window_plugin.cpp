// The window group: queries about the calling window (or the one named by
// the "label" argument).
#include <gtk/gtk.h>

#include "plugins/plugins.hpp"

namespace shell::plugins {
namespace {

// The window a request is about: its "label" argument, else the caller's.
window::Window* targetWindow(const InvokeRequest& request, const PluginHost& host) {
  if (request.args.is_object()) {
    auto label = request.args.find("label");
    if (label != request.args.end() && label->is_string()) return host.findWindow(label->get<std::string>());
  }
  return host.findWindow(request.windowLabel);
}

bool windowPlugin(std::string_view command, InvokeRequest& request, const PluginHost& host) {
  window::Window* target = targetWindow(request, host);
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

void addWindowPlugin(bridge::PluginTable& table, const PluginHost& host) {
  table.add("window", [host](std::string_view command, InvokeRequest& request) {
    return windowPlugin(command, request, host);
  });
}

}  // namespace shell::plugins
