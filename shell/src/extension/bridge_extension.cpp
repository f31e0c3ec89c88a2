// The shell's web process extension: the web process's side of the command
// bridge. WebKit loads it into each web process of the application.
//
// For each new document of a page's main frame it defines the call function
// the shell's plumbing uses (call_function.hpp), when that document may call
// native code at all (on the page origin; on any origin once some remote
// content has a grant), and it hands the view's events to the plumbing.
//
// Only the main frame gets the function. A frame of the page's own origin
// reaches it through the top document, as it may reach anything there; a
// frame of any other origin cannot reach the top document at all.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include "call_function.hpp"
#include "channel/codec.hpp"
#include "engine_values.hpp"
#include "extension_state.hpp"
#ifdef SHELL_AUTOMATION
#include "crafted_messages.hpp"
#endif

namespace {

using namespace shell;
using namespace shell::extension;

void announce(WebKitWebPage* page, const char* name, GVariant* params) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, nullptr, nullptr);
}

// Defines the call function on the document's window: neither writable nor
// configurable, so no page script can put another function in its place.
void defineCallFunction(WebKitFrame* frame, WebKitScriptWorld* world, CallSite* site) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef js = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSObjectRef call = makeCallFunction(js, site);
  EngineString name(channel::kCallFunction);
  JSObjectSetProperty(js, JSContextGetGlobalObject(js), name.get(), call,
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete | kJSPropertyAttributeDontEnum,
                      nullptr);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (world != webkit_script_world_get_default() || !webkit_frame_is_main_frame(frame)) return;
  const ExtensionState& extension = extensionState();
  PageState& state = stateOf(page);
  state.document = channel::documentNumber(extension.process, ++state.serial);
  g_weak_ref_set(&state.mainFrame, frame);
  // From here the view answers only this document's requests.
  announce(page, channel::kDocument, channel::encodeDocument(state.document));
  const char* uri = webkit_frame_get_uri(frame);
  const std::string origin = originOf(uri);
  if (origin != extension.settings.pageOrigin && !extension.settings.remoteGrants) return;
  defineCallFunction(frame, world,
                     new CallSite{webkit_web_page_get_id(page), state.document, origin, uri != nullptr ? uri : ""});
#ifdef SHELL_AUTOMATION
  if (origin == extension.settings.pageOrigin) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef js = webkit_frame_get_javascript_context_for_script_world(frame, world);
    G_GNUC_END_IGNORE_DEPRECATIONS
    defineCraftedSender(js, new CallSite{webkit_web_page_get_id(page), state.document, origin, uri});
  }
#endif
}

// Events from native code: handed to the plumbing's receive() in the main
// frame's own world, as the one argument of a function call.
gboolean onMessageToPage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), channel::kEvents) != 0) return FALSE;
  auto text = channel::decodeEvents(webkit_user_message_get_parameters(message));
  if (!text) return TRUE;
  g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&stateOf(page).mainFrame));
  if (frame == nullptr) return TRUE;
  g_autoptr(JSCContext) js = webkit_frame_get_js_context(frame);
  g_autoptr(JSCValue) bridge = jsc_context_get_value(js, "__SHELL_BRIDGE__");
  if (!jsc_value_is_object(bridge)) return TRUE;
  g_autoptr(JSCValue) receive = jsc_value_object_get_property(bridge, "receive");
  if (jsc_value_is_function(receive)) {
    const std::string terminated(*text);
    g_autoptr(JSCValue) result = jsc_value_function_call(receive, G_TYPE_STRING, terminated.c_str(), G_TYPE_NONE);
  }
  jsc_context_clear_exception(js);
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onMessageToPage), nullptr);
  announce(page, channel::kReady, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto settings = channel::decodeSettings(const_cast<GVariant*>(data));
  if (!settings) {
    g_critical("the shell's web process extension got no settings: no page here can call native code");
    return;
  }
  ExtensionState& state = extensionState();
  state.settings = *std::move(settings);
  state.extension = extension;
  state.process = static_cast<std::uint32_t>(g_random_int_range(1, G_MAXINT32));
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
