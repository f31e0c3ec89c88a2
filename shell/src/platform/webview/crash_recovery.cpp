#include "webview/crash_recovery.hpp"

#include "core/callback_guard.hpp"
#include "core/log.hpp"

namespace shell::webview {
namespace {

struct Recovery {
  std::string pageAddress;
  CrashHistory history;
};

// A recovery that throws leaves the view as the crash left it (WebKit's
// own empty page): logged, and the rest of the application goes on.
void onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  // Only the application ends a web process on purpose, and then it decides what comes next.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  guarded("the crash recovery", OnThrow::Log, [&] {
    if (recovery->history.tooMany(CrashHistory::Clock::now())) {
      log::debug("the page's web process keeps crashing; showing the crashed page");
      recovery->history.forget();
      const std::string html = crashedPageHtml(recovery->pageAddress);
      webkit_web_view_load_alternate_html(view, html.c_str(), recovery->pageAddress.c_str(), nullptr);
      return;
    }
    log::debug("the page's web process crashed; loading the page again");
    webkit_web_view_load_uri(view, recovery->pageAddress.c_str());
  });
}

}  // namespace

bool CrashHistory::tooMany(Clock::time_point now) {
  while (!crashes_.empty() && now - crashes_.front() >= kWithin) crashes_.pop_front();
  crashes_.push_back(now);
  return crashes_.size() >= kMaxCrashes;
}

std::string crashedPageHtml(const std::string& pageAddress) {
  // The address is the shell's own, but it goes into an attribute escaped all the same.
  g_autofree gchar* address = g_markup_escape_text(pageAddress.c_str(), -1);
  std::string html = std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>Page stopped</title><style>"
         "body{margin:0;padding:24px;font:15px sans-serif;background:#f4f4f4;color:#222}"
         "h1{font-size:18px;margin:0 0 12px}"
         "button{margin-top:16px;padding:10px 18px;font:inherit;border:0;border-radius:4px;"
         "background:#b3261e;color:#fff;cursor:pointer}"
         "</style></head><body><h1>This page stopped working</h1>"
         "<p>Its web process ended three times within a short while, so it was not loaded again.</p>"
         "<form method=\"get\" action=\"") +
         address + "\"><button id=\"try-again\" type=\"submit\">Try again</button></form></body></html>";
  return html;
}

void recoverFromCrashes(WebKitWebView* view, const std::string& pageAddress) {
  auto* recovery = new Recovery{pageAddress, {}};
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(onTerminated), recovery,
                        [](gpointer data, GClosure*) { delete static_cast<Recovery*>(data); }, GConnectFlags{});
}

}  // namespace shell::webview
