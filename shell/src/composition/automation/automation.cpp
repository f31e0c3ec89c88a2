/*
 * Connects WebKit's automation signals to the shell when SHELL_AUTOMATION is defined; otherwise
 * the same functions are stubs, except that the inspector variables are removed from the
 * environment. allow() attaches one Session to the web context. When an automation session starts,
 * its handler reports the stored name and version and passes the same Session on to the handler
 * that supplies the web view.
 */
#include "automation/automation.hpp"

#include <glib.h>

#include <string>

#include "core/callback_guard.hpp"
#include "core/log.hpp"

namespace shell::automation {

#ifdef SHELL_AUTOMATION

namespace {

struct Session {
  std::string name;
  SemanticVersion version;
  std::function<WebKitWebView*()> mainWebview;
};

// A session that gets no web view fails on its own; the application goes on.
WebKitWebView* onCreateWebview(WebKitAutomationSession*, gpointer data) {
  // An exception must not unwind into the GLib C frames that call this handler.
  return guarded("the automation session's create-web-view handler", OnThrow::Log, nullptr, [&] {
    WebKitWebView* view = static_cast<Session*>(data)->mainWebview();
    log::debug(view != nullptr ? "automation: the session drives the main web view"
                               : "automation: no main web view to hand to the session");
    return view;
  });
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto* state = static_cast<Session*>(data);
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->name.c_str());
  webkit_application_info_set_version(info, state->version.major, state->version.minor, state->version.patch);
  webkit_automation_session_set_application_info(session, info);
  // Each automation session borrows the one Session made in allow(), so neither handler may delete
  // it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebview), data);
}

}  // namespace

// Presence alone decides: a variable set to an empty value also gives true.
bool requested() { return g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr; }

void allow(WebKitWebContext* webContext, const PackageDetails& package, std::function<WebKitWebView*()> mainWebview) {
  webkit_web_context_set_automation_allowed(webContext, TRUE);
  // Lives as long as the web context, which lives as long as the process.
  auto* session = new Session{package.name, package.version, std::move(mainWebview)};
  g_signal_connect(webContext, "automation-started", G_CALLBACK(onAutomationStarted), session);
}

void closeInspectorPorts() {}

#else

bool requested() { return false; }

void allow(WebKitWebContext*, const PackageDetails&, std::function<WebKitWebView*()>) {}

void closeInspectorPorts() {
  // Changing the environment is not thread-safe, so this must run before other threads exist.
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

#endif

}  // namespace shell::automation
