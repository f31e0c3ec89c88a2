#include "webview/app_behaviour.hpp"

#include <string>

#include "webview/context_menu.hpp"
#include "webview/crash_recovery.hpp"
#include "webview/drop_events.hpp"
#include "webview/navigation_guard.hpp"
#include "webview/webview.hpp"

namespace shell::webview {
namespace {

MenuReport menuReport([[maybe_unused]] events::Hub& events, [[maybe_unused]] const std::string& label) {
#ifdef SHELL_AUTOMATION
  // End-to-end tests learn what a real right-click offered and kept: the
  // menu itself is drawn by GTK, out of WebDriver's reach.
  return [&events, label](const std::vector<std::string>& offered, const std::vector<std::string>& kept) {
    (void)events.emitTo(label, "shell-automation/context-menu", Json{{"offered", offered}, {"kept", kept}});
  };
#else
  return nullptr;
#endif
}

}  // namespace

void installAppBehaviour(WebKitWebView* view, const WindowSettings& settings, const std::string& homeAddress,
                         events::Hub& events) {
  guardNavigation(view, homeAddress);
  recoverFromCrashes(view, homeAddress);
  trimContextMenus(view, devtoolsEnabled(settings), menuReport(events, settings.label));
  if (!settings.dragDropEnabled) return;  // the page's own drag and drop, still without navigating
  reportDrops(view, [&events, label = settings.label](std::string_view event, const Json& payload) {
    events.emitAppTo(label, event, payload);
  });
}

}  // namespace shell::webview
