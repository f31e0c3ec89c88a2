#include "webview/navigation_policy.hpp"

#include <glib.h>

#include <array>

#include "bridge/message.hpp"
#include "shell/assets.hpp"

// What WebKitGTK 2.50 tells the embedder, found by logging every decision
// and load event for each kind of navigation in a real view:
//
// - A navigation-action decision has no frame flag, and `location = X` in
//   the top frame looks exactly like `<iframe src=X>` (same type, gesture,
//   frame name, request). So the action stage refuses only what no frame
//   may load, and the response stage keeps the top frame home.
// - http(s), data: and blob: documents always get a response decision
//   before they commit, and it says whether the document is the top
//   frame's (webkit_response_policy_decision_is_main_frame_main_resource).
//   A redirect is one more action (is_redirect), then one response for the
//   final address.
// - about:blank and about:srcdoc commit without any response decision, and
//   in the top frame they replace the page. A new iframe's first document
//   is about:blank already: refusing the about:blank action leaves it as it
//   is and its load event still fires. Refusing about:srcdoc would keep
//   srcdoc iframes empty, so it is allowed except after a link click or a
//   form, which never fill a srcdoc frame. A script setting the top
//   frame's location to about:srcdoc is the one escape that no decision can
//   tell apart; the guard's fail-safe loads the page again when it commits.
// - file: from a shell: page is blocked by WebKit before any decision; data:
//   in the top frame is stopped by WebKit after its response decision.
// - Addresses WebKit cannot load fail, and WebKit's own load-failed handler
//   then shows an error page under the failing address: a top-frame commit
//   with no decision at all. The guard keeps those error pages out.
// - A link dropped on the view (when drops are left to the page) is an
//   action without a gesture, like a script's: refused at its response.
// - load-changed and load-failed are about the top frame only. A load through
//   the view's API changes the view's "uri" at once; a page's own navigation
//   changes it only when it commits.
// - `<a download>` to the page origin or to a blob: becomes a download right
//   after its action, with no response decision: only the web context's
//   download-started can stop it.
// - window.open() never gets a new-window decision: WebKit asks "create"
//   straight away, which makes no window.
// - A link the user activates (a click, or Enter on it) is an action, or a
//   new-window decision for target _blank, with a user gesture and mouse
//   button 1. A script's a.click() or dispatched click on a link, in the
//   click's own handler or in a timer after it (WebKit counts a gesture for
//   about a second), has the gesture too but mouse button 0, in a frame of
//   any origin, for _self, _top and _blank alike. So the button tells the
//   link the input activated from the links a script clicks, and the view's
//   own button and key events count the inputs: one launch each at most.
// - Page-origin documents get a response decision before they commit, top
//   frame flagged, like http(s). Refusing it leaves the document in place:
//   `top.location` set to another page-origin address by a frame changes
//   nothing, where letting it through would show that file as the app.

namespace shell::webview {
namespace {

std::string schemeOf(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  g_autofree gchar* lower = g_ascii_strdown(uri.data(), static_cast<gssize>(colon));
  return lower;
}

// The path of a page-origin address without its query or fragment; the
// origin alone and "/" are index.html, as the page scheme answers them.
std::string_view documentPath(std::string_view uri) {
  std::string_view path = uri.substr(kPageOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  return path.empty() || path == "/" ? "/index.html" : path;
}

// Schemes whose documents always pass the response stage, where the top
// frame is told apart from the others.
bool answeredBeforeCommit(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "data", "blob"};
  const std::string scheme = schemeOf(uri);
  for (auto s : kSchemes)
    if (scheme == s) return true;
  return false;
}

// The link the user's input activated, while that input has opened nothing
// yet.
bool userClickedWebLink(const NavigationRequest& r) {
  return r.trigger == NavigationTrigger::Link && r.userGesture && r.activatedByInput && r.inputUnspent &&
         isWebAddress(r.url);
}

// How a srcdoc iframe loads (or goes back to, or reloads) its document.
bool mayFillSrcdocFrame(const NavigationRequest& r) {
  return r.url == "about:srcdoc" && r.trigger != NavigationTrigger::Link && r.trigger != NavigationTrigger::Form;
}

NavigationVerdict decideAction(const NavigationRequest& r) {
  if (onPageOrigin(r.url)) return NavigationVerdict::Allow;
  if (userClickedWebLink(r)) return NavigationVerdict::OpenInBrowser;
  if (r.fromHarness || answeredBeforeCommit(r.url) || mayFillSrcdocFrame(r)) return NavigationVerdict::Allow;
  return NavigationVerdict::Refuse;
}

NavigationVerdict decideResponse(const NavigationRequest& r) {
  if (r.download) return NavigationVerdict::Refuse;
  if (r.mainFrame && !isHomeDocument(r.url, r.home) && !r.fromHarness) return NavigationVerdict::Refuse;
  return NavigationVerdict::Allow;
}

}  // namespace

bool onPageOrigin(std::string_view uri) { return bridge::isOnOrigin(uri, kPageOrigin); }

bool isHomeDocument(std::string_view uri, std::string_view home) {
  return onPageOrigin(uri) && onPageOrigin(home) && documentPath(uri) == documentPath(home);
}

bool isWebAddress(std::string_view uri) {
  const std::string scheme = schemeOf(uri);
  return scheme == "http" || scheme == "https";
}

bool isAttachmentDisposition(std::string_view disposition) {
  std::string_view type = disposition.substr(0, disposition.find(';'));
  while (!type.empty() && g_ascii_isspace(type.front())) type.remove_prefix(1);
  while (!type.empty() && g_ascii_isspace(type.back())) type.remove_suffix(1);
  return type.size() == 10 && g_ascii_strncasecmp(type.data(), "attachment", 10) == 0;
}

NavigationVerdict decideNavigation(const NavigationRequest& request) {
  switch (request.stage) {
    case NavigationStage::Action:
      return decideAction(request);
    case NavigationStage::NewWindow:
      // A new window is never made; a web link the user clicked still opens.
      return userClickedWebLink(request) ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
    case NavigationStage::Response:
      return decideResponse(request);
  }
  return NavigationVerdict::Refuse;
}

}  // namespace shell::webview
