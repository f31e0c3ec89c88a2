// The resources group: a page releases the native objects it holds by id.
#include "plugins/arguments.hpp"
#include "plugins/plugins.hpp"
#include "plugins/resources.hpp"

namespace shell::plugins {
namespace {

// False means the command is not of this group and nothing was answered; true means the request
// has its answer, which may be a rejection.
bool resourcesPlugin(std::string_view command, InvokeRequest& request, const PluginHost& host) {
  if (command != "close") return false;
  Arguments args(request.args);
  auto id = static_cast<ResourceTable::Id>(args.integer("rid", 0, static_cast<std::int64_t>(ResourceTable::kMaxId)));
  if (!args.ok()) return request.responder.reject(args.error()), true;
  // Passing the caller's label confines the release to its own resources. Without a table, close
  // is skipped and the page gets the same message as for an unknown id.
  if (host.resources == nullptr || !host.resources->close(request.webviewLabel, id))
    return request.responder.reject(ResourceTable::notFoundMessage(id)), true;
  request.responder.resolve(nullptr);
  return true;
}

}  // namespace

void addResourcesPlugin(bridge::PluginTable& table, const PluginHost& host) {
  table.add("resources", [host](std::string_view command, InvokeRequest& request) {
    return resourcesPlugin(command, request, host);
  });
}

}  // namespace shell::plugins
