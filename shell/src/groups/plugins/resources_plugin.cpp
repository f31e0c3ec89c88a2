// The resources group: a page releases the native objects it holds by id.
#include "plugins/command_table.hpp"
#include "plugins/resources.hpp"

namespace shell::plugins {
namespace {

void close(Call& c) {
  auto id = static_cast<ResourceTable::Id>(c.args.integer("rid", 0, static_cast<std::int64_t>(ResourceTable::kMaxId)));
  if (c.refused()) return;
  if (c.host.resources == nullptr || !c.host.resources->close(c.request.webviewLabel, id))
    return c.reject(ResourceTable::notFoundMessage(id));
  c.resolve(nullptr);
}

}  // namespace

Group resourcesGroup(const PluginHost&) { return {"resources", {{"close", close}}}; }

}  // namespace shell::plugins
