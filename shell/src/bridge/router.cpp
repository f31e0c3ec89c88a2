/*
 * Takes a decoded request through the access check, argument parsing and dispatch, in that order,
 * so a refused caller costs no parsing. The access decision also names the target: a core plugin's
 * command goes to the plugin table, the rest to the application's handler. Failures found on the
 * way are reported through the responder.
 */
#include "bridge/router.hpp"

namespace shell::bridge {

std::string notFoundMessage(std::string_view key) { return "Command " + std::string(key) + " not found"; }

std::string pluginNotFoundMessage(std::string_view plugin) { return "plugin " + std::string(plugin) + " not found"; }

void route(const AccessControlSet& acl, const PluginTable& plugins, const CommandHandler& handler, Request request,
           const Caller& caller, Responder responder) {
  AccessDecision decision =
      checkAccess(acl, request.name, caller.origin, caller.windowLabel, caller.webviewLabel);
  if (!decision) {
    responder.reject(decision.error);
    return;
  }
  // Only now, for a request that may run, are its arguments worth parsing.
  Arguments arguments = decodeArguments(request);
  if (!arguments.args) {
    responder.reject(arguments.error);
    return;
  }
  // The responder is passed on without being moved, so that this function can still reject when
  // nobody takes the command.
  InvokeRequest invoke{std::move(request.name), std::move(*arguments.args), caller.windowLabel, caller.webviewLabel,
                       responder};
  for (const CommandGrant* grant : decision.grants) invoke.grants.push_back(*grant);
  if (decision.target.corePlugin) {
    const PluginTable::Plugin* plugin = plugins.find(decision.target.plugin);
    if (plugin == nullptr) {
      responder.reject(pluginNotFoundMessage(decision.target.plugin));
    } else if (!(*plugin)(decision.target.command, invoke)) {
      responder.reject(notFoundMessage(invoke.name));
    }
    return;
  }
  // Copied because the request is moved into the handler before the name is needed for the error.
  const std::string key = invoke.name;
  // The handler owns the request from here; what it does not keep, it releases.
  if (!handler(std::move(invoke))) responder.reject(notFoundMessage(key));
}

}  // namespace shell::bridge
