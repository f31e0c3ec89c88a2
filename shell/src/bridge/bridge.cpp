/*
 * Carries JSON text between pages in WebKit views and native command code. A content manager
 * injects the page scripts and owns a binding that ties one view and its labels to the bridge. A
 * page's message is decoded, given a local or remote origin and passed to route() with a responder
 * that settles the promise, possibly later. Events go the other way, through deliver(). The order
 * is createContentManager(), then the view, then attach(); until then messages are dropped and
 * events find no view.
 */
#include "bridge/bridge.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>

#include "shell/assets.hpp"
#include "core/log.hpp"
#include "shell/fatal.hpp"

namespace shell {
std::string_view bridgePlumbing();  // embedded from js/bridge.js
}

namespace shell::bridge {
namespace {

// Has to match the detail after `::` in the signal name that createContentManager() connects to,
// or requests reach no callback.
constexpr const char* kHandlerName = "shellInvoke";
constexpr std::string_view kTokenPlaceholder = "@SHELL_BRIDGE_TOKEN@";

// Copies the view because WebKit wants a null-terminated string, which a string_view does not
// promise. The null lists mean no URL filter, so a top-level document of another origin gets the
// script too. The caller owns the result.
WebKitUserScript* topFrameScript(std::string_view source) {
  const std::string text(source);
  return webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// Settles the page's promise with `text`, in the JavaScript context the request came from.
void replyWith(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
  JSCValue* value = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Runs in the page's own world with the message as its one argument; the
// plumbing's object is frozen and cannot be replaced by the page.
constexpr std::string_view kReceiveBody =
    "const bridge = window.__SHELL_BRIDGE__;\n"
    "if (bridge && typeof bridge.receive === \"function\") bridge.receive(message);";

// Gets no user data, so it does not depend on the bridge still existing when the call ends.
void onDelivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    // A page that is loading or gone misses the event, as it would have
    // missed it a moment later.
    log::debug(std::string("an event was not delivered: ") + error->message);
    g_error_free(error);
  }
}

}  // namespace

// Freed with the content manager it is attached to; bindings_ only lists it. The freeing goes
// through `bridge`, so the bridge has to outlive the content managers it made.
struct Bridge::Binding {
  Bridge* bridge;
  std::string windowLabel;
  std::string webviewLabel;
  WebKitWebView* view = nullptr;  // weak: cleared when the view goes away
};

// Turns 32 random bytes into 64 hex digits, two per byte: 10 gives "0a". The bytes are unsigned so
// that 255 prints as "ff" and is not sign-extended.
std::string randomToken() {
  unsigned char bytes[32];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    fatal("no randomness for the bridge token");
  std::string token;
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

Bridge::Bridge(const ApplicationContext& context, CommandHandler handler, PluginTable plugins)
    : context_(context), handler_(std::move(handler)), plugins_(std::move(plugins)), token_(randomToken()) {
  plumbingSource_ = std::string(bridgePlumbing());
  // The embedded script has to contain the placeholder: without it find() gives npos and replace()
  // throws std::out_of_range. Only the first occurrence is filled in.
  plumbingSource_.replace(plumbingSource_.find(kTokenPlaceholder), kTokenPlaceholder.size(), token_);
}

WebKitUserContentManager* Bridge::createContentManager(const std::string& windowLabel,
                                                       const std::string& webviewLabel) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* plumbing = topFrameScript(plumbingSource_);
  webkit_user_content_manager_add_script(manager, plumbing);
  webkit_user_script_unref(plumbing);
  for (std::string_view source : context_.pageApiScripts) {
    WebKitUserScript* script = topFrameScript(source);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  auto* binding = new Binding{this, windowLabel, webviewLabel};
  bindings_.push_back(binding);
  g_object_set_data_full(G_OBJECT(manager), "shell-bridge-binding", binding, [](gpointer data) {
    auto* gone = static_cast<Binding*>(data);
    std::erase(gone->bridge->bindings_, gone);
    delete gone;
  });
  // Connected before the handler is registered, so that no message can arrive without a listener.
  g_signal_connect(manager, "script-message-with-reply-received::shellInvoke", G_CALLBACK(onMessage), binding);
  // The null world name means the page's own world, so the page's scripts can post here directly
  // as well.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  return manager;
}

void Bridge::attach(WebKitUserContentManager* contentManager, WebKitWebView* view) {
  auto* binding = static_cast<Binding*>(g_object_get_data(G_OBJECT(contentManager), "shell-bridge-binding"));
  binding->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&binding->view));
  g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), binding);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), binding);
}

void Bridge::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  // A view's first load comes through here too, so the callback has to accept a label that holds
  // nothing yet.
  if (event == WEBKIT_LOAD_STARTED && binding->bridge->pageGone_) binding->bridge->pageGone_(binding->webviewLabel);
}

void Bridge::onViewDestroyed(GtkWidget*, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  if (binding->bridge->pageGone_) binding->bridge->pageGone_(binding->webviewLabel);
}

// True means that a live view with this label was found and the call was started, not that the
// page received the event.
bool Bridge::deliver(const std::string& webviewLabel, const std::string& message) {
  auto it = std::find_if(bindings_.begin(), bindings_.end(),
                         [&](const Binding* b) { return b->view != nullptr && b->webviewLabel == webviewLabel; });
  if (it == bindings_.end()) return false;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The text travels as an argument and not as part of the script, so it needs no escaping.
  g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(message.c_str()));
  const std::string body(kReceiveBody);
  webkit_web_view_call_async_javascript_function((*it)->view, body.c_str(), static_cast<gssize>(body.size()),
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                 onDelivered, nullptr);
  return true;
}

gboolean Bridge::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  JSCContext* js = jsc_value_get_context(value);
  if (binding->view == nullptr) return FALSE;  // the view is going away: WebKit drops the request
  if (!jsc_value_is_string(value)) {
    replyWith(reply, js, encodeAnswer(false, "invalid invoke request: not a JSON text"));
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  Decoded decoded = decodeRequest(text);
  if (!decoded.request) {
    replyWith(reply, js, encodeAnswer(false, decoded.error));
    return TRUE;
  }

  // Local only for the top-level document on the page origin, proven by the
  // token that only that document's plumbing holds: a frame of another
  // origin posts to the same handler, but without the token.
  const char* uri = webkit_web_view_get_uri(binding->view);
  const std::string pageUrl = uri != nullptr ? uri : "";
  // Both tests are needed: the plumbing, token included, is also injected into top-level documents
  // of other origins.
  const bool local = decoded.request->token == binding->bridge->token_ && isOnOrigin(pageUrl, kPageOrigin);
  Caller caller{local ? Origin::localContent() : Origin::remote(pageUrl), binding->windowLabel,
                binding->webviewLabel};

  // The answer may come after this function has returned, so the reply and the context are kept
  // alive here. The callback below gives both references back and so must run exactly once.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  Responder responder(
      [reply, js](bool ok, const Json& answer) {
        replyWith(reply, js, encodeAnswer(ok, answer));
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      },
      "Command " + decoded.request->name + " did not answer");
  Bridge& bridge = *binding->bridge;
  route(bridge.context_.accessControl, bridge.plugins_, bridge.handler_, std::move(*decoded.request), caller,
        std::move(responder));
  return TRUE;
}

}  // namespace shell::bridge
