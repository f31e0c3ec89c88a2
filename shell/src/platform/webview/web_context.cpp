#include "webview/web_context.hpp"

#include <glib/gstdio.h>

#include "core/log.hpp"
#include "paths/data_directory.hpp"
#include "webview/helper_environment.hpp"
#include "webview/navigation_guard.hpp"

namespace shell::webview {
namespace {

std::optional<std::string> dataDirectoryFor(const ApplicationContext& context) {
  const auto& windows = context.configuration.windows;
  if (!windows.empty() && windows.front().dataDirectory) return windows.front().dataDirectory;
  return paths::webviewDataDirectory(g_getenv("XDG_DATA_HOME"), g_get_home_dir(),
                                     context.configuration.identifier);
}

bool incognito(const ApplicationContext& context) {
  const auto& windows = context.configuration.windows;
  return !windows.empty() && windows.front().incognito;
}

}  // namespace

WebKitWebContext* createWebContext(const ApplicationContext& context) {
  g_autoptr(WebKitWebsiteDataManager) dataManager = nullptr;
  auto dataDirectory = dataDirectoryFor(context);
  if (incognito(context) || !dataDirectory) {
    if (!dataDirectory) log::debug("no data folder can be determined; web data is not kept");
    dataManager = webkit_website_data_manager_new_ephemeral();
  } else {
    // The folder is private to the user: it holds cookies and local storage.
    if (g_mkdir_with_parents(dataDirectory->c_str(), 0700) != 0)
      log::debug("cannot create the data folder " + *dataDirectory);
    auto cacheDirectory = paths::webviewCacheDirectory(userValue("XDG_CACHE_HOME"), g_get_home_dir(),
                                                       context.configuration.identifier);
    // Private too: it holds what the pages loaded. WebKit would make it readable by all.
    if (cacheDirectory && g_mkdir_with_parents(cacheDirectory->c_str(), 0700) != 0)
      log::debug("cannot create the cache folder " + *cacheDirectory);
    dataManager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dataDirectory->c_str(),
        "base-cache-directory", cacheDirectory ? cacheDirectory->c_str() : dataDirectory->c_str(), nullptr));
  }
  WebKitWebContext* webContext = webkit_web_context_new_with_website_data_manager(dataManager);
  // An application shows its own few pages, served from memory: WebKit's
  // caches for browsing (pages and resources kept in memory for going
  // back, prefetching) would only hold memory.
  webkit_web_context_set_cache_model(webContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  refuseDownloads(webContext);
  return webContext;
}

}  // namespace shell::webview
