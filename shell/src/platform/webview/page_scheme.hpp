// The page scheme: the web views' window onto the compiled-in asset table.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/context.hpp"

namespace shell::webview {

// Registers the page scheme with `webContext` (once for every web view of
// the context), marked secure, and answers every request on it from the
// context's asset table: resolved and decompressed on a worker thread,
// finished on the main thread.
void registerPageScheme(WebKitWebContext* webContext, const ApplicationContext& context);

// The address a window opens for its configured `url`: the bare page origin
// for the start page "index.html" (or nothing), else the page under it.
std::string pageAddress(const std::string& url);

}  // namespace shell::webview
