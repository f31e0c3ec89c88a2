#include "bridge/router.hpp"

#include "core/callback_guard.hpp"

namespace shell::bridge {

std::string notFoundMessage(std::string_view key) { return "Command " + std::string(key) + " not found"; }

std::string pluginNotFoundMessage(std::string_view plugin) { return "plugin " + std::string(plugin) + " not found"; }

namespace {

// Hands an admitted request, its arguments parsed, to its plugin or to the
// application's handler. What a plugin leaves of the arguments goes to
// `dispose` when there is one (freeing a large parsed value takes a while).
void dispatch(const PluginTable& plugins, const CommandHandler& handler, const Admission& admission,
              std::string name, Result<Json> arguments, const Caller& caller, Responder responder,
              const std::function<void(Json&&)>& dispose = {}) {
  if (!arguments) {
    responder.reject(arguments.error());
    return;
  }
  InvokeRequest invoke{std::move(name), *std::move(arguments), caller.windowLabel, caller.webviewLabel, responder};
  for (const CommandGrant* grant : admission.grants) invoke.grants.push_back(*grant);
  if (admission.target.corePlugin) {
    const PluginTable::Plugin* plugin = plugins.find(admission.target.plugin);
    if (plugin == nullptr) {
      responder.reject(pluginNotFoundMessage(admission.target.plugin));
    } else if (!(*plugin)(admission.target.command, invoke)) {
      responder.reject(notFoundMessage(invoke.name));
    }
    if (dispose) dispose(std::move(invoke.args));
    return;
  }
  const std::string key = invoke.name;
  // The handler owns the request from here; what it does not keep, it releases.
  if (!handler(std::move(invoke))) responder.reject(notFoundMessage(key));
}

void admit(const AccessControlSet& acl, const PluginTable& plugins, const CommandHandler& handler, Request request,
           const Caller& caller, Responder responder, const Defer& defer) {
  Result<Admission> admitted = checkAccess(acl, request.name, caller.origin, caller.windowLabel, caller.webviewLabel);
  if (!admitted) {
    responder.reject(admitted.error());
    return;
  }
  // Only now, for a request that may run, are its arguments worth parsing.
  if (!defer || request.argsText.size() <= kParseAtOnceBytes) {
    std::string name = std::move(request.name);
    dispatch(plugins, handler, *admitted, std::move(name), decodeArguments(request), caller, std::move(responder));
    return;
  }
  // The text belongs to the caller's message: the work keeps it alive, or
  // a copy when nothing owns it.
  struct Parse {
    std::string text;
    Request request;
    Result<Json> arguments;
  };
  auto parse = std::make_shared<Parse>(
      Parse{request.textOwner ? std::string() : std::string(request.argsText), std::move(request), {}});
  if (!parse->request.textOwner) parse->request.argsText = parse->text;
  defer(
      [parse] {
        parse->arguments = catching([&] { return decodeArguments(parse->request); },
                                    [](const std::string& what) -> Result<Json> {
                                      return failure(internalErrorMessage(what));
                                    });
      },
      [parse, &plugins, &handler, admission = *std::move(admitted), caller, responder = std::move(responder),
       defer]() mutable {
        const auto disposeAway = [&defer](Json&& args) {
          auto left = std::make_shared<Json>(std::move(args));
          defer([left] { *left = nullptr; }, [] {});
        };
        answering(responder, [&] {
          dispatch(plugins, handler, admission, std::move(parse->request.name), std::move(parse->arguments), caller,
                   responder, disposeAway);
        });
      });
}

}  // namespace

// Whatever a request's handling throws (its access check, reading its
// arguments, its plugin or the application's handler) is caught here, for
// every command alike, and becomes the command's rejection.
void route(const AccessControlSet& acl, const PluginTable& plugins, const CommandHandler& handler, Request request,
           const Caller& caller, Responder responder, const Defer& defer) {
  answering(responder, [&] { admit(acl, plugins, handler, std::move(request), caller, responder, defer); });
}

}  // namespace shell::bridge
