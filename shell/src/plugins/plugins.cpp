/*
 * Builds the table of built-in operation groups by having each group's add function register its
 * handler for the same host.
 */
#include "plugins/plugins.hpp"

namespace shell::plugins {

bridge::PluginTable builtinPlugins(const PluginHost& host) {
  bridge::PluginTable table;
  addWindowPlugin(table, host);
  addWebviewPlugin(table, host);
  addResourcesPlugin(table, host);
  addPathPlugin(table, host);
  addEventPlugin(table, host);
  addAppPlugin(table, host);
  addMenuPlugin(table, host);
  addImagePlugin(table, host);
  return table;
}

}  // namespace shell::plugins
