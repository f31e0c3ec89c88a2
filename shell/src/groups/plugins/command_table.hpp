// How every operation group is dispatched: each group is a table of
// commands, and one host runs them all the same way.
//
// For a request of a group, the host
//   1. answers "Command … not found" (through the router) for a name the
//      table lacks;
//   2. refuses arguments that are not an object (or nothing);
//   3. finds what the command is about (the window or web view of its
//      "label" argument, else the caller's own), or refuses;
//   4. refuses what the compositor does not let a client do, on Wayland;
//   5. runs the handler, which answers exactly once.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.hpp"
#include "plugins/arguments.hpp"
#include "plugins/plugins.hpp"
#include "plugins/window/values.hpp"

namespace shell::plugins {

// What a command is about, found before its handler runs.
enum class Addresses {
  Nothing,
  Window,   // the window of the "label" argument, else the caller's window
  Webview,  // the web view of the "label" argument, else the caller's web view
};

// One request as a handler sees it.
struct Call {
  InvokeRequest& request;
  const PluginHost& host;
  Arguments& args;
  std::string_view command;         // for handlers that serve several names
  window::Window* target = nullptr;  // the window (of the web view) addressed; null for Nothing

  GtkWindow* gtk() const { return target->gtkWindow(); }
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(target->gtkWindow())); }
  void resolve(const Json& value) const { request.responder.resolve(value); }
  void reject(std::string message) const { request.responder.reject(std::move(message)); }
  // Answers `value`, or the first problem with the arguments.
  void answer(const Json& value) const {
    if (!args.ok()) return reject(args.error());
    resolve(value);
  }
  // Rejects with the first problem with the arguments; true when there was one.
  bool refused() const {
    if (args.ok()) return false;
    reject(args.error());
    return true;
  }
};

using Handler = std::function<void(Call&)>;

// A handler that runs a member function of a group's shared state (the
// state lives as long as the table, or longer if the member keeps it).
template <class State>
Handler handledBy(std::shared_ptr<State> state, void (State::*member)(Call&)) {
  return [state = std::move(state), member](Call& call) { ((*state).*member)(call); };
}

using window_values::OnWayland;

struct Command {
  std::string_view name;
  Handler handler;
  Addresses addresses = Addresses::Nothing;
  OnWayland onWayland = OnWayland::Works;
};

// An operation group: the plugin name pages call it by ("window" in
// "plugin:window|title") and its commands.
struct Group {
  std::string name;
  std::vector<Command> commands;
};

// The groups, each on `host`. A group whose part of the application the
// host lacks (events, resources) has no commands.
Group windowGroup(const PluginHost& host);
Group webviewGroup(const PluginHost& host);
Group resourcesGroup(const PluginHost& host);
Group pathGroup(const PluginHost& host);
Group eventGroup(const PluginHost& host);
Group appGroup(const PluginHost& host);
Group menuGroup(const PluginHost& host);
Group imageGroup(const PluginHost& host);

// Every group the shell carries, in the order above.
std::vector<Group> builtinGroups(const PluginHost& host);

// The window (Window) or the web view's window (Webview) that the argument
// `key` names, else the caller's. Null, with the reason in `args`, when
// there is none. The host finds a command's target so, by "label"; a
// command that names a second window in another argument finds it so too.
window::Window* addressed(Addresses addresses, std::string_view key, Arguments& args, const InvokeRequest& request,
                          const PluginHost& host);

// Whether the display the call acts on (its target's, else the default one)
// is a Wayland compositor's.
bool onWayland(const Call& call);

// Puts `group` in the bridge's table, run by the one host described above.
void addGroup(bridge::PluginTable& table, Group group, const PluginHost& host);

inline constexpr const char* kNotSupported = "not supported on this platform";

}  // namespace shell::plugins
