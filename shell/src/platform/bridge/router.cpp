#include "bridge/router.hpp"

#include <malloc.h>

#include <algorithm>

#include "bridge/parse_budget.hpp"
#include "core/callback_guard.hpp"

namespace shell::bridge {

std::string notFoundMessage(std::string_view key) { return "Command " + std::string(key) + " not found"; }

std::string pluginNotFoundMessage(std::string_view plugin) { return "plugin " + std::string(plugin) + " not found"; }

namespace {

// What all requests' arguments being parsed, or held parsed, may take.
ParseBudget& parsedArguments() {
  static ParseBudget budget(kMaxParsedBytes);
  return budget;
}

// Above this, freeing parsed arguments hands the freed memory back to the
// system at once: a flood of them would otherwise leave the agent large.
constexpr std::size_t kTrimAfterBytes = 8 * 1024 * 1024;

// Parses a large request's arguments away from the main thread, once they
// have their share of the budget, which `share` then holds.
Result<Json> parseOffTheMainThread(Request& request, std::shared_ptr<ParseShare>& share) {
  // The bytes are copied into the arguments as they are read.
  const std::size_t cost = parsedCost(request.argsText) + (bytesToRead(request) - request.argsText.size());
  if (cost > kMaxParsedBytes) return failure(tooCostlyMessage());
  share = takeShare(parsedArguments(), cost);
  if (!share) return failure(tooMuchBeingReadMessage());
  return catching([&] { return decodeArguments(request); },
                  [](const std::string& what) -> Result<Json> { return failure(internalErrorMessage(what)); });
}

// Whether a request's arguments are read on the main thread: short text,
// and bytes that came inside the message (at most kInlineBinaryBytes each).
// Bytes that came in a sealed file are copied on a worker.
bool readsAtOnce(const Request& request) {
  if (request.argsText.size() > kParseAtOnceBytes) return false;
  return std::all_of(request.binary.begin(), request.binary.end(),
                     [](const BinaryArgument& argument) { return argument.bytes.size() <= kInlineBinaryBytes; });
}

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
  if (!defer || readsAtOnce(request)) {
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
    std::shared_ptr<ParseShare> share;  // given back once the arguments are freed
  };
  auto parse = std::make_shared<Parse>(
      Parse{request.textOwner ? std::string() : std::string(request.argsText), std::move(request), {}, {}});
  if (!parse->request.textOwner) parse->request.argsText = parse->text;
  defer([parse] { parse->arguments = parseOffTheMainThread(parse->request, parse->share); },
      [parse, &plugins, &handler, admission = *std::move(admitted), caller, responder = std::move(responder),
       defer]() mutable {
        const auto disposeAway = [&defer, share = parse->share](Json&& args) {
          auto left = std::make_shared<Json>(std::move(args));
          defer(
              [left, share]() mutable {
                *left = nullptr;
                if (share && share->bytes() > kTrimAfterBytes) malloc_trim(0);
              },
              [] {});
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
