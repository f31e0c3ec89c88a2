// The web context that every web view of the application shares: where web
// data is kept, and (later) the schemes and automation that belong to the
// whole application rather than to one view.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.hpp"

namespace shell::webview {

// Creates the shared context for the application. The data folder follows
// `dataDirectory` of the first window when set, else the XDG data home with
// the identifier; with neither, web data is kept nowhere.
WebKitWebContext* createWebContext(const ApplicationContext& context);

}  // namespace shell::webview
