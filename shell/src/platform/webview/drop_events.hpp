// Files and links dropped on a window from other programs, reported to its
// page (see drop_payload.hpp for the events) instead of being handed to the
// web view, which would offer them to the page's own drag and drop.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace shell::webview {

using DropEmitter = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// Takes over the drags on `view` that come from elsewhere and carry a URI
// list (files from a file manager, links from a browser) and tells `emit`
// about them. Drags that start in the page itself, or that carry no URI
// list (plain text, say), stay with WebKit.
void reportDrops(WebKitWebView* view, DropEmitter emit);

}  // namespace shell::webview
