// What an application window lets its web view load: the top frame holds
// the window's home document only, each link the user clicks opens once in
// the desktop's browser, and nothing is downloaded. Pure decisions over
// plain data; the WebKit glue is navigation_guard.{hpp,cpp}.
#pragma once

#include <string>
#include <string_view>

namespace shell::webview {

// Whether `uri` is a document on the page origin: the origin alone, or
// followed by "/", "?" or "#" (so "shell://localhost.evil" is not).
bool onPageOrigin(std::string_view uri);

// Whether `uri` addresses the same document of the page origin as `home`,
// whatever its query or fragment: the origin alone, "/" and "/index.html"
// are one document.
bool isHomeDocument(std::string_view uri, std::string_view home);

// Whether `uri` is an http or https address: what the desktop's browser is
// given when the user clicks a link to it.
bool isWebAddress(std::string_view uri);

// Whether a Content-Disposition value asks for the document to be saved
// rather than shown (its type is "attachment", in any case).
bool isAttachmentDisposition(std::string_view disposition);

enum class NavigationStage {
  Action,     // a frame is about to load `url` (WebKit cannot say which frame)
  NewWindow,  // a page asks for `url` in a new window
  Response,   // the answer for a frame's document has arrived, nothing is shown yet
};

// What started an action, as WebKit tells it.
enum class NavigationTrigger { Link, Form, History, Reload, Other };

struct NavigationRequest {
  NavigationStage stage = NavigationStage::Action;
  std::string url;
  NavigationTrigger trigger = NavigationTrigger::Other;  // actions only
  bool userGesture = false;  // actions: the user's own input started it
  // Actions: the user's own click or key activated the link itself (WebKit
  // names the mouse button), not a script's click() during or after it.
  bool activatedByInput = false;
  // Actions: an input event has reached the view since the last link the
  // desktop's browser was given.
  bool inputUnspent = false;
  bool mainFrame = false;    // responses: the document is the top frame's
  std::string home{};        // responses: the address of the window's home document
  bool download = false;     // responses: an attachment, or a type the view cannot show
  bool fromHarness = false;  // automation builds: the WebDriver session's own load
};

enum class NavigationVerdict { Allow, Refuse, OpenInBrowser };

NavigationVerdict decideNavigation(const NavigationRequest& request);

}  // namespace shell::webview
