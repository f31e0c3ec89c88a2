#include "webview/webview.hpp"

namespace shell::webview {

bool devtoolsEnabled(const WindowSettings& settings) {
#ifdef NDEBUG
  return settings.devtools.value_or(false);
#else
  return settings.devtools.value_or(true);
#endif
}

WebKitWebView* createWebview(const WindowSettings& settings, WebKitWebContext* webContext,
                             WebKitUserContentManager* contentManager, bool controlledByAutomation) {
  g_autoptr(WebKitSettings) webSettings = webkit_settings_new();
  webkit_settings_set_enable_javascript(webSettings, !settings.javascriptDisabled);
  webkit_settings_set_enable_developer_extras(webSettings, devtoolsEnabled(settings));
  if (settings.userAgent) webkit_settings_set_user_agent(webSettings, settings.userAgent->c_str());
  // No back-forward cache: a document taken from it would come back with
  // its page-side handles, while everything native it held (listeners,
  // resources) was released when the next document committed. An app's
  // page is local and reloads at once instead.
  webkit_settings_set_enable_page_cache(webSettings, FALSE);
  if (!kPagesDrawnByGpu)
    webkit_settings_set_hardware_acceleration_policy(webSettings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "user-content-manager",
                                            contentManager, "settings",
                                            webSettings, "is-controlled-by-automation", controlledByAutomation,
                                            nullptr));

  if (settings.backgroundColor) {
    const Rgba& c = *settings.backgroundColor;
    GdkRGBA color{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view, &color);
  } else if (settings.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

}  // namespace shell::webview
