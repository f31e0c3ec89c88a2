// The window group: questions about a window and changes to it. A command
// is about the window named by the "label" argument, else the caller's own.
#include <gtk/gtk.h>

#include <map>

#include "plugins/arguments.hpp"
#include "plugins/plugins.hpp"
#include "plugins/window/commands.hpp"

namespace shell::plugins {
namespace {

using window_commands::Call;
using window_commands::Command;

// Built once, on the first call, and only read afterwards. emplace keeps the first entry for a
// name, so if two groups listed the same command, the earlier group's would be used.
const std::map<std::string_view, Command>& commandTable() {
  static const auto table = [] {
    std::map<std::string_view, Command> all;
    for (auto group : {window_commands::queryCommands(), window_commands::monitorCommands(),
                       window_commands::stateCommands(), window_commands::appearanceCommands(),
                       window_commands::lifecycleCommands()})
      for (const Command& command : group) all.emplace(command.name, command);
    return all;
  }();
  return table;
}

bool windowPlugin(std::string_view name, InvokeRequest& request, const PluginHost& host) {
  const auto& table = commandTable();
  auto found = table.find(name);
  if (found == table.end()) return false;
  const Command& command = found->second;
  Arguments args(request.args);
  window::Window* target = nullptr;
  if (command.addressesWindow) {
    // The fallback is the window's label, not the web view's. A wrong "label" argument is rejected
    // below before any window is looked up.
    const std::string label = args.optionalString("label").value_or(request.windowLabel);
    if (!args.ok()) return request.responder.reject(args.error()), true;
    target = host.findWindow(label);
    if (target == nullptr) return request.responder.reject("window `" + label + "` not found"), true;
  }
  // A command that addresses no window has no widget to ask, so the default display stands in.
  GdkDisplay* display = target != nullptr ? gtk_widget_get_display(GTK_WIDGET(target->gtkWindow()))
                                           : gdk_display_get_default();
  // The arguments are passed along because the refusal may depend on them as well as on the
  // command. It comes before the handler, so a refused command changes nothing.
  if (window_commands::onWayland(display) && window_values::refusedOnWayland(command.onWayland, request.args))
    return request.responder.reject(window_commands::kNotSupported), true;
  // `target` is null here when addressesWindow is false; such handlers must not use the call's
  // gtk() or scale(), which dereference it.
  Call call{request, host, args, target};
  command.handler(call);
  return true;
}

}  // namespace

std::vector<std::string_view> windowCommandNames() {
  std::vector<std::string_view> names;
  for (const auto& entry : commandTable()) names.push_back(entry.first);
  return names;
}

void addWindowPlugin(bridge::PluginTable& table, const PluginHost& host) {
  table.add("window", [host](std::string_view command, InvokeRequest& request) {
    return windowPlugin(command, request, host);
  });
}

}  // namespace shell::plugins
