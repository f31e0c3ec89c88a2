#include "bridge/bridge.hpp"

#include <algorithm>
#include <memory>

#include "background/background_work.hpp"
#include "bridge/event_queue.hpp"
#include "bridge/posted.hpp"
#include "core/callback_guard.hpp"
#include "core/log.hpp"
#include "shell/assets.hpp"

namespace shell {
std::string_view bridgePlumbing();  // embedded from js/bridge.js
std::string_view bridgeWorld();     // embedded from js/bridge_world.js
}

namespace shell::bridge {
namespace {

constexpr const char* kHandlerName = "shellInvoke";

WebKitUserScript* pageScript(std::string_view source) {
  const std::string text(source);
  return webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

WebKitUserScript* privateScript(const std::string& source) {
  return webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPrivateWorld, nullptr,
                                          nullptr);
}

// Takes `script`: the manager keeps a reference of its own.
void addScript(WebKitUserContentManager* manager, WebKitUserScript* script) {
  g_autoptr(WebKitUserScript) taken = script;
  webkit_user_content_manager_add_script(manager, taken);
}

// Settles the page's promise with `text`, in the JavaScript context the request came from.
void replyWith(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
  g_autoptr(JSCValue) value = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
}

void replace(std::string& text, std::string_view placeholder, std::string_view value) {
  const auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

bool grantsRemoteContent(const AccessControlSet& acl) {
  return std::any_of(acl.allowed.begin(), acl.allowed.end(), [](const CommandAccess& access) {
    return std::any_of(access.grants.begin(), access.grants.end(),
                       [](const CommandGrant& grant) { return grant.remoteUrl.has_value(); });
  });
}

}  // namespace

std::string privateWorldSource(std::string_view templateText, const AccessControlSet& acl) {
  std::string source(templateText);
  replace(source, "@SHELL_MAX_REQUEST_BYTES@", std::to_string(kMaxRequestBytes));
  replace(source, "@SHELL_MAX_BINARY_BYTES@", std::to_string(kMaxBinaryBytes));
  replace(source, "@SHELL_MAX_BINARY_PARTS@", std::to_string(kMaxBinaryParts));
  replace(source, "@SHELL_CHUNK_BYTES@", std::to_string(Transfers::kChunkBytes));
  replace(source, "@SHELL_REMOTE_GRANTS@", grantsRemoteContent(acl) ? "true" : "false");
  replace(source, "@SHELL_PAGE_ORIGIN@", kPageOrigin);
  replace(source, "@SHELL_TOO_LARGE@", tooLargeMessage());
  replace(source, "@SHELL_NOT_ALLOWED@", notAllowedMessage("{}"));
  return source;
}

// One request that has not been answered yet: the page's reply channel.
struct Bridge::Pending {
  Pending(WebKitScriptMessageReply* r, JSCContext* j) : reply(webkit_script_message_reply_ref(r)), js(j) {
    g_object_ref(js);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { release(); }

  // The answer to the page: bytes as bytes, anything else as answer text.
  void answer(bool ok, Json&& value);
  void reject(const std::string& message) { send(encodeAnswer(false, message)); }
  void send(const std::string& text) {
    if (reply == nullptr) return;
    flushEvents();
    replyWith(reply, js, text);
    release();
  }
  // The events emitted while the request ran reach the page before its answer.
  void flushEvents() {
    if (auto queue = events.lock()) queue->flush();
  }
  void release() {
    if (reply == nullptr) return;
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
    reply = nullptr;
  }

  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string name;
  std::weak_ptr<Transfers> transfers;  // where a large answer waits to be pulled
  std::weak_ptr<EventQueue> events;    // sent before the answer
};

struct Bridge::Binding {
  Bridge* bridge;
  std::string windowLabel;
  std::string webviewLabel;
  WebKitWebView* view = nullptr;  // weak: cleared when the view goes away
  // The requests of the view's page that are still unanswered; a handler
  // that keeps its responder keeps its entry alive.
  std::vector<std::weak_ptr<Pending>> pending;
  // Large binary data on its way in or out, for the current document.
  std::shared_ptr<Transfers> transfers = std::make_shared<Transfers>();
  // Events on their way to the page; shared with its pending requests,
  // which send them before their answers.
  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>(view);

  void remember(const std::shared_ptr<Pending>& request) {
    std::erase_if(pending, [](const auto& entry) { return entry.expired(); });
    pending.push_back(request);
  }
};

Bridge::Bridge(const ApplicationContext& context, CommandHandler handler, PluginTable plugins)
    : context_(context),
      handler_(std::move(handler)),
      plugins_(std::move(plugins)),
      privateSource_(privateWorldSource(bridgeWorld(), context.accessControl)) {}

WebKitUserContentManager* Bridge::createContentManager(const std::string& windowLabel,
                                                       const std::string& webviewLabel) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  addScript(manager, privateScript(privateSource_));
  addScript(manager, pageScript(bridgePlumbing()));
  for (std::string_view source : context_.pageApiScripts) addScript(manager, pageScript(source));
  auto* binding = new Binding{this, windowLabel, webviewLabel, nullptr, {}};
  bindings_.push_back(binding);
  g_object_set_data_full(G_OBJECT(manager), "shell-bridge-binding", binding, [](gpointer data) {
    auto* gone = static_cast<Binding*>(data);
    std::erase(gone->bridge->bindings_, gone);
    delete gone;
  });
  g_signal_connect(manager, "script-message-with-reply-received::shellInvoke", G_CALLBACK(onMessage), binding);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kPrivateWorld);
  return manager;
}

void Bridge::attach(WebKitUserContentManager* contentManager, WebKitWebView* view) {
  auto* binding = static_cast<Binding*>(g_object_get_data(G_OBJECT(contentManager), "shell-bridge-binding"));
  binding->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&binding->view));
  g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), binding);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), binding);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), binding);
}

// What a document made is dropped as it goes. Should that throw, what is
// left waits for the next document or the view's end, where it goes too:
// nothing is worth ending the program for.
void Bridge::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  // The old document is gone once the new one commits: not when a load
  // merely starts, which may end in a refusal, a download or a 204.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded("the bridge's load-changed handler", OnThrow::Log, [&] {
    binding->transfers->clear();
    // Events for the old document's listeners have no one to reach.
    binding->events->drop();
    if (binding->bridge->pageGone_) binding->bridge->pageGone_(binding->webviewLabel);
  });
}

void Bridge::onViewDestroyed(GtkWidget*, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  guarded("the bridge's destroy handler", OnThrow::Log, [&] {
    if (binding->bridge->pageGone_) binding->bridge->pageGone_(binding->webviewLabel);
  });
}

// The page is gone with its process: every request it left unanswered is
// rejected now, so that no reply channel waits for a handler that may
// never answer, and nothing a slow handler says later reaches anyone.
void Bridge::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  guarded("the bridge's web-process-terminated handler", OnThrow::Log, [&] {
    auto pending = std::move(binding->pending);
    binding->pending.clear();
    binding->transfers->clear();
    binding->events->drop();
    for (const auto& entry : pending)
      if (auto request = entry.lock())
        request->reject("Command " + request->name + " was not answered: the page's web process ended");
    if (binding->bridge->pageGone_) binding->bridge->pageGone_(binding->webviewLabel);
  });
}

bool Bridge::deliver(const std::string& webviewLabel, const std::string& message) {
  auto it = std::find_if(bindings_.begin(), bindings_.end(),
                         [&](const Binding* b) { return b->view != nullptr && b->webviewLabel == webviewLabel; });
  if (it == bindings_.end()) return false;
  (*it)->events->push(message);
  return true;
}

void Bridge::Pending::answer(bool ok, Json&& value) {
  if (reply == nullptr) return;
  auto store = transfers.lock();
  if (!ok || !value.is_binary() || store == nullptr) return send(encodeAnswer(ok, value));
  Result<GObjectPtr<JSCValue>> bytes = bytesReply(js, std::move(value.get_binary()), *store);
  if (!bytes) return send(encodeAnswer(false, bytes.error()));
  flushEvents();
  webkit_script_message_reply_return_value(reply, bytes->get());
  release();
}

// Only the shell's private world can post here (the handler exists in no
// other world), and it posts only what passed its own size and origin
// checks. Still, nothing is parsed beyond the short head until the access
// check has admitted the request.
gboolean Bridge::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  if (binding->view == nullptr) return FALSE;  // the view is going away: WebKit drops the request
  return guarded("the bridge's message handler", OnThrow::Log, FALSE, [&] {
    // From here the page has an answer whatever happens: a throw while its
    // post is read is its rejection (routing answers for itself).
    auto pending = std::make_shared<Pending>(reply, jsc_value_get_context(value));
    answering(*pending, [&] { receive(*binding, value, pending); });
    return TRUE;
  });
}

void Bridge::receive(Binding& binding, JSCValue* value, const std::shared_ptr<Pending>& pending) {
  // Most posts are a request's text; only arrays are anything else.
  if (!jsc_value_is_string(value) && answerTransfer(value, pending->reply, *binding.transfers)) {
    pending->release();
    return;
  }
  Result<Posted> posted = readRequest(value, *binding.transfers);
  if (!posted) return pending->reject(posted.error());
  Result<Request> request = decodeRequest(textOf(posted->text.get()));
  if (!request) return pending->reject(request.error());
  request->binary = std::move(posted->binary);

  const char* uri = webkit_web_view_get_uri(binding.view);
  Caller caller{callerOrigin(request->frame, uri != nullptr ? uri : ""), binding.windowLabel, binding.webviewLabel};
  pending->name = request->name;
  pending->transfers = binding.transfers;
  pending->events = binding.events;
  binding.remember(pending);
  Responder responder([pending](bool ok, Json&& answer) { pending->answer(ok, std::move(answer)); },
                      "Command " + request->name + " did not answer");
  Bridge& bridge = *binding.bridge;
  route(bridge.context_.accessControl, bridge.plugins_, bridge.handler_, *std::move(request), caller,
        std::move(responder), [](std::function<void()> work, std::function<void()> then) {
          runInBackground(std::move(work), std::move(then));
        });
}

}  // namespace shell::bridge
