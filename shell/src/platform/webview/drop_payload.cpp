/*
 * Sorts dropped URIs into decoded local paths and untouched addresses, then builds the JSON
 * payloads, the items' one extending the position's.
 */
#include "webview/drop_payload.hpp"

#include <glib.h>

namespace shell::webview {
namespace {

// The local path a file: URI names, or nothing.
std::string localPath(const std::string& uri) {
  g_autofree gchar* host = nullptr;
  g_autofree gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  if (path != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0) && g_path_is_absolute(path))
    return path;
  return {};
}

}  // namespace

DroppedItems sortDroppedUris(const std::vector<std::string>& uris) {
  DroppedItems items;
  for (const auto& uri : uris) {
    if (uri.empty()) continue;
    std::string path = localPath(uri);
    // An empty path is localPath's sign for "not local".
    if (path.empty()) {
      items.urls.push_back(uri);
    } else {
      items.paths.push_back(std::move(path));
    }
  }
  return items;
}

nlohmann::json positionPayload(int x, int y) { return {{"position", {{"x", x}, {"y", y}}}}; }

nlohmann::json itemsPayload(const DroppedItems& items, int x, int y) {
  nlohmann::json payload = positionPayload(x, y);
  // An empty vector becomes [], not null, so the page can iterate both lists.
  payload["paths"] = items.paths;
  payload["urls"] = items.urls;
  return payload;
}

}  // namespace shell::webview
