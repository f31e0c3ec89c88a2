// Remote control of the application by a WebDriver server (WebKitWebDriver),
// for end-to-end tests. Compiled in only when the shell is built with
// SHELL_AUTOMATION; a release build offers none of it and closes WebKit's
// remote-inspector ports instead.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/context.hpp"

namespace shell::automation {

// Whether web views must be created as controlled by automation: in an
// automation build started by a WebDriver server (which names its
// inspector port in WEBKIT_INSPECTOR_SERVER). Always false in a release build.
bool requested();

// Lets a WebDriver session drive the application: allows automation on the
// web context and, when the session asks for a browsing context, hands it
// the web view `mainWebview` returns. The session reports the package's
// name and version as its browser name and version.
void allow(WebKitWebContext* webContext, const PackageDetails& package, std::function<WebKitWebView*()> mainWebview);

// In a release build, makes sure that WebKit opens no remote-inspector port:
// WebKit would open one in any program started with WEBKIT_INSPECTOR_SERVER
// or WEBKIT_INSPECTOR_HTTP_SERVER set, and every local user could then
// inspect the page and use the bridge as the page. Call before GTK and
// WebKit start.
void closeInspectorPorts();

}  // namespace shell::automation
