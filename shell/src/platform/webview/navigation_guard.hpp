// The WebKit side of the navigation policy (navigation_policy.hpp): what
// keeps a window's web view an application rather than a browser.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell::webview {

// Puts every policy decision of `view` through decideNavigation, opens the
// web link each click or key press of the user activates in the desktop's
// browser, makes no new windows and shows no error page for an address
// other than the home document's. Should the top frame still commit another
// document, it loads `homeAddress` again.
void guardNavigation(WebKitWebView* view, std::string homeAddress);

// Cancels every download of the context as it starts: an application
// window saves nothing anywhere.
void refuseDownloads(WebKitWebContext* webContext);

}  // namespace shell::webview
