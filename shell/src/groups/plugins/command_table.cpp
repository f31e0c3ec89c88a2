/*
 * Builds the bridge's table of plugins and runs each request through the same checks before its
 * handler. `builtinPlugins` collects the groups and `addGroup` registers one callback for each,
 * which looks the command up by name and passes it to `run`. There the arguments, the target and
 * the compositor's limits are checked in that order, and the first refusal answers the request and
 * ends it.
 */
#include "plugins/command_table.hpp"

#include <cassert>
#include <map>
#include <memory>

#include "webview/display.hpp"

namespace shell::plugins {
namespace {

// Whether the display the command acts on is Wayland's and the compositor
// keeps what the command needs to itself.
bool refusedByCompositor(const Command& command, const Call& call) {
  if (command.onWayland == OnWayland::Works) return false;
  // `onWayland` reads the call's target, so `run` must have resolved it before asking.
  return onWayland(call) && window_values::refusedOnWayland(command.onWayland, call.request.args);
}

void run(const Command& command, InvokeRequest& request, const PluginHost& host) {
  Arguments args(request.args);
  Call call{request, host, args, command.name};
  if (call.refused()) return;
  if (command.addresses != Addresses::Nothing) {
    // A null target always comes with an error in `args`, so the `refused()` test that follows
    // keeps handlers of addressed commands from seeing a null window.
    call.target = addressed(command.addresses, "label", args, request, host);
    if (call.refused()) return;
  }
  if (refusedByCompositor(command, call)) return call.reject(kNotSupported);
  command.handler(call);
}

}  // namespace

bool onWayland(const Call& call) {
  GdkDisplay* display = call.target != nullptr ? gtk_widget_get_display(GTK_WIDGET(call.gtk()))
                                               : gdk_display_get_default();
  return webview::isWayland(display);
}

window::Window* addressed(Addresses addresses, std::string_view key, Arguments& args, const InvokeRequest& request,
                          const PluginHost& host) {
  const bool webview = addresses == Addresses::Webview;
  auto label = args.optionalString(key);
  // An error left by an earlier read also ends the search here, with null.
  if (!args.ok()) return nullptr;
  const std::string& name = label ? *label : webview ? request.webviewLabel : request.windowLabel;
  window::Window* found = host.findWindow(name);
  // A window that exists but holds no web view is reported as a web view not found.
  if (found != nullptr && (!webview || found->webview() != nullptr)) return found;
  args.fail((webview ? "webview `" : "window `") + name + "` not found");
  return nullptr;
}

std::vector<Group> builtinGroups(const PluginHost& host) {
  std::vector<Group> groups;
  for (auto group : {windowGroup, webviewGroup, resourcesGroup, pathGroup, eventGroup, appGroup, menuGroup, imageGroup})
    groups.push_back(group(host));
  return groups;
}

void addGroup(bridge::PluginTable& table, Group group, const PluginHost& host) {
  // The commands by name, and the host, live as long as the table.
  struct Dispatch {
    PluginHost host;
    Group group;
    // Keys and pointers refer into `group.commands`, so that vector must not change once the map
    // is filled. The map is therefore filled only after the group has reached its final place on
    // the heap.
    std::map<std::string_view, const Command*, std::less<>> byName;
  };
  auto dispatch = std::make_shared<Dispatch>(Dispatch{host, std::move(group), {}});
  for (const Command& command : dispatch->group.commands) {
    // `emplace` keeps the first entry of a repeated name, which is the one that runs where
    // assertions are compiled out.
    const bool unique = dispatch->byName.emplace(command.name, &command).second;
    assert(unique && "a group lists a command twice");
    (void)unique;
  }
  const std::string name = dispatch->group.name;
  table.add(name, [dispatch](std::string_view command, InvokeRequest& request) {
    auto found = dispatch->byName.find(command);
    // False means only that the name is unknown; a command that was found returns true even when
    // it rejected the request.
    if (found == dispatch->byName.end()) return false;
    run(*found->second, request, dispatch->host);
    return true;
  });
}

bridge::PluginTable builtinPlugins(const PluginHost& host) {
  bridge::PluginTable table;
  for (Group& group : builtinGroups(host)) addGroup(table, std::move(group), host);
  return table;
}

}  // namespace shell::plugins
