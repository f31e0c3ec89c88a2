// Where a request from a page goes: the access check first, then one of the
// shell's plugins or the application's command handler, and always exactly
// one answer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/message.hpp"
#include "shell/access.hpp"
#include "shell/invoke.hpp"

namespace shell::bridge {

// Who sent a request.
struct Caller {
  Origin origin;
  std::string windowLabel;
  std::string webviewLabel;
};

// The shell's built-in operation groups by plugin name. A plugin takes the
// command name (the part of the key after "|") and returns false when it
// has no command of that name.
class PluginTable {
 public:
  using Plugin = std::function<bool(std::string_view command, InvokeRequest& request)>;

  void add(std::string name, Plugin plugin) { plugins_[std::move(name)] = std::move(plugin); }
  const Plugin* find(std::string_view name) const {
    auto it = plugins_.find(name);
    return it == plugins_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Plugin, std::less<>> plugins_;
};

std::string notFoundMessage(std::string_view key);
std::string pluginNotFoundMessage(std::string_view plugin);

// Runs `work` away from the caller's thread, then `then` back on it.
using Defer = std::function<void(std::function<void()> work, std::function<void()> then)>;

// Arguments longer than this, or with bytes that came in a sealed file,
// are read through the Defer given to route, when there is one: a page's
// largest request takes the main thread far longer to parse or copy than a
// frame lasts.
inline constexpr std::size_t kParseAtOnceBytes = 64 * 1024;

// Routes one decoded request and answers it through `responder` (now, or
// later for a handler that keeps its copy, or once large arguments are
// parsed through `defer`). The access check comes first: a refused
// request's arguments are never parsed.
void route(const AccessControlSet& acl, const PluginTable& plugins, const CommandHandler& handler, Request request,
           const Caller& caller, Responder responder, const Defer& defer = {});

}  // namespace shell::bridge
