#include "webview/navigation_guard.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "core/callback_guard.hpp"
#include "core/log.hpp"
#include "webview/helper_environment.hpp"
#include "webview/navigation_policy.hpp"

namespace shell::webview {
namespace {

struct Guard {
  std::string home;
  // Automation builds: the address the WebDriver session is loading, until
  // the top frame commits.
  std::string harnessAddress;
  // A button, key or touch has reached the view since the desktop's browser
  // was last given a link: each input opens one link at most.
  bool inputUnspent = false;
};

NavigationTrigger triggerOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationTrigger::Link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationTrigger::Form;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationTrigger::History;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationTrigger::Reload;
    default: return NavigationTrigger::Other;
  }
}

#ifdef SHELL_AUTOMATION
// A WebDriver session loads pages through the view's API, which makes the
// view report the new address before the action is decided; a page's own
// navigation changes it only when it commits. Such a load is the test
// harness's, not the page's, and goes through.
bool harnessLoad(WebKitWebView* view, WebKitNavigationAction* action, const std::string& url) {
  return webkit_web_view_is_controlled_by_automation(view) && !webkit_navigation_action_is_redirect(action) &&
         !onPageOrigin(url) && g_strcmp0(webkit_web_view_get_uri(view), url.c_str()) == 0;
}
#endif

NavigationRequest describeAction(WebKitWebView* view, WebKitPolicyDecision* decision, NavigationStage stage,
                                 Guard& guard) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  NavigationRequest request;
  request.stage = stage;
  request.url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  request.trigger = triggerOf(webkit_navigation_action_get_navigation_type(action));
  request.userGesture = webkit_navigation_action_is_user_gesture(action);
  request.activatedByInput = webkit_navigation_action_get_mouse_button(action) != 0;
  request.inputUnspent = guard.inputUnspent;
#ifdef SHELL_AUTOMATION
  if (stage == NavigationStage::Action && harnessLoad(view, action, request.url)) {
    guard.harnessAddress = request.url;
    request.fromHarness = true;
  }
#else
  (void)view;
#endif
  return request;
}

bool isAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition != nullptr && isAttachmentDisposition(disposition);
}

NavigationRequest describeResponse(WebKitPolicyDecision* decision, const Guard& guard) {
  auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  NavigationRequest request;
  request.stage = NavigationStage::Response;
  request.url = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(answer));
  request.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(answer);
  request.download = !webkit_response_policy_decision_is_mime_type_supported(answer) ||
                     isAttachment(webkit_response_policy_decision_get_response(answer));
  request.fromHarness = !guard.harnessAddress.empty() && request.url == guard.harnessAddress;
  request.home = guard.home;
  return request;
}

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
  g_autofree gchar* uri = static_cast<gchar*>(data);  // openInBrowser's copy
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
  guarded("opening in the browser", OnThrow::Log,
          [&] { log::debug(std::string("cannot open ") + uri + " in the browser: " + error->message); });
}

// Through GIO, which asks the desktop portal when the application is sandboxed.
void openInBrowser(WebKitWebView* view, const std::string& uri) {
  log::debug("opening in the desktop's browser: " + uri);
  g_autoptr(GdkAppLaunchContext) context = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view)));
  restoreUserEnvironment(G_APP_LAUNCH_CONTEXT(context));
  g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr, onLaunched,
                                          g_strdup(uri.c_str()));
}

NavigationRequest describe(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           Guard& guard) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return describeResponse(decision, guard);
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  return describeAction(view, decision, newWindow ? NavigationStage::NewWindow : NavigationStage::Action, guard);
}

// A data: address can be megabytes long.
std::string forLog(const std::string& url) {
  constexpr std::size_t kMax = 300;
  return url.size() <= kMax ? url : url.substr(0, kMax) + "…";
}

// A decision that throws before it is made is a refusal: the decision is
// ignored (returning FALSE would let WebKit's default handler allow it).
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  catching(
      [&] {
        auto& guard = *static_cast<Guard*>(data);
        const NavigationRequest request = describe(view, decision, type, guard);
        const NavigationVerdict verdict = decideNavigation(request);
        if (verdict == NavigationVerdict::Allow) return webkit_policy_decision_use(decision);
        log::debug("refused to load " + forLog(request.url));
        if (verdict == NavigationVerdict::OpenInBrowser) {
          guard.inputUnspent = false;
          openInBrowser(view, request.url);
        }
        webkit_policy_decision_ignore(decision);
      },
      [&](const std::string& what) {
        log::error("exception in the navigation policy, refusing: " + what);
        webkit_policy_decision_ignore(decision);
      });
  return TRUE;
}

// WebKit's own handler would show an error page under the failing address:
// a document other than the home one in the top frame that no policy
// decision saw. When this throws, WebKit's page is not shown either.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError*, gpointer data) {
  auto& guard = *static_cast<Guard*>(data);
  return guarded("the load-failed handler", OnThrow::Log, TRUE, [&]() -> gboolean {
    if (failingUri != nullptr && guard.harnessAddress == failingUri) guard.harnessAddress.clear();
    return failingUri == nullptr || !isHomeDocument(failingUri, guard.home);
  });
}

// The fail-safe, should anything reach the top frame past the decisions.
// When it throws, the page is sent home all the same.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& guard = *static_cast<Guard*>(data);
  const bool stays = guarded("the navigation guard's load-changed handler", OnThrow::Log, false, [&] {
    const char* uri = webkit_web_view_get_uri(view);
    const bool harness = !guard.harnessAddress.empty() && g_strcmp0(uri, guard.harnessAddress.c_str()) == 0;
    guard.harnessAddress.clear();
    if (harness || (uri != nullptr && isHomeDocument(uri, guard.home))) return true;
    log::debug("the top frame left the home document for " + forLog(uri ? uri : "nothing") + "; going home");
    return false;
  });
  if (!stays) webkit_web_view_load_uri(view, guard.home.c_str());
}

// Before WebKit sees the event, so that the link it activates finds it counted.
gboolean onInput(GtkWidget*, GdkEvent* event, gpointer data) {
  const GdkEventType type = event->type;
  if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN)
    static_cast<Guard*>(data)->inputUnspent = true;
  return FALSE;
}

GtkWidget* makeNoWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void cancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
  guarded("the download-started handler", OnThrow::Log, [&] {
    log::debug("download refused: " + forLog(webkit_uri_request_get_uri(webkit_download_get_request(download))));
  });
  webkit_download_cancel(download);
}

}  // namespace

void guardNavigation(WebKitWebView* view, std::string homeAddress) {
  auto* guard = new Guard{std::move(homeAddress), {}};
  g_object_set_data_full(G_OBJECT(view), "shell-navigation-guard", guard,
                         [](gpointer g) { delete static_cast<Guard*>(g); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), guard);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), guard);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), guard);
  g_signal_connect(view, "create", G_CALLBACK(makeNoWindow), nullptr);
  g_signal_connect(view, "event", G_CALLBACK(onInput), guard);
}

void refuseDownloads(WebKitWebContext* webContext) {
  g_signal_connect(webContext, "download-started", G_CALLBACK(cancelDownload), nullptr);
}

}  // namespace shell::webview
