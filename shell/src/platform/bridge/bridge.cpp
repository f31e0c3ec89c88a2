#include "bridge/bridge.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "background/background_work.hpp"
#include "bridge/event_queue.hpp"
#include "bridge/extension_folder.hpp"
#include "bridge/user_messages.hpp"
#include "channel/codec.hpp"
#include "channel/sealed_file.hpp"
#include "core/glib_ownership.hpp"
#include "core/callback_guard.hpp"
#include "core/log.hpp"
#include "shell/assets.hpp"
#include "shell/fatal.hpp"

namespace shell {
std::string_view bridgePlumbing();  // embedded from js/bridge.js
}

namespace shell::bridge {
namespace {

WebKitUserScript* pageScript(std::string_view source) {
  const std::string text(source);
  return webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// Takes `script`: the manager keeps a reference of its own.
void addScript(WebKitUserContentManager* manager, WebKitUserScript* script) {
  g_autoptr(WebKitUserScript) taken = script;
  webkit_user_content_manager_add_script(manager, taken);
}

bool grantsRemoteContent(const AccessControlSet& acl) {
  return std::any_of(acl.allowed.begin(), acl.allowed.end(), [](const CommandAccess& access) {
    return std::any_of(access.grants.begin(), access.grants.end(),
                       [](const CommandGrant& grant) { return grant.remoteUrl.has_value(); });
  });
}

// A request from what its message carried. Work away from the main thread
// reads large arguments where they came, so the message's bytes stay
// theirs until then.
Result<Request> requestOf(channel::InvokeMessage&& invoke) {
  const std::string_view argsText = invoke.arguments.text();
  Result<Request> request = makeRequest(Frame{std::move(invoke.origin), std::move(invoke.uri)}, invoke.name, argsText);
  if (!request) return request;
  request->textOwner = std::move(invoke.arguments.owner);
  for (channel::NamedBytes& part : invoke.binary)
    request->binary.push_back(BinaryArgument{std::move(part.name), part.bytes.bytes, std::move(part.bytes.owner)});
  return request;
}

}  // namespace

// What a web view's page has under way: requests received and not yet
// answered (or forgotten), their bytes, and the room their answers hold.
struct UnderWay {
  std::size_t count = 0;
  std::size_t bytes = 0;
  std::size_t answerBytes = 0;
};

// One request that has not been answered yet: the message to reply to.
struct Bridge::Pending {
  explicit Pending(WebKitUserMessage* m) : message(addReference(m)) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { release(); }

  bool waiting() const { return message != nullptr; }
  // The answer to the page: bytes as bytes, anything else as answer text.
  void answer(bool ok, Json&& value) {
    if (!waiting()) return;
    if (ok && value.is_binary()) return send(bytesReply(value.get_binary()));
    send(answerReply(ok, encodeAnswer(value)));
  }
  void reject(const std::string& text) { answer(false, Json(text)); }
  void send(WebKitUserMessage* reply) {
    if (!waiting()) return;
    if (reply == nullptr) reply = answerReply(false, encodeAnswer(Json(channel::refusalText(
                                                          channel::Refusal::NotHandedOver, kChannelLimits))));
    // The events emitted while the request ran reach the page before its answer.
    if (auto queue = events.lock()) queue->flush();
    webkit_user_message_send_reply(message.get(), reply);
    release();
  }
  // Ends the request, answered or not (its document is gone): what it
  // counted under way is given back, and work for its answer may stop.
  void release() {
    if (!waiting()) return;
    message.reset();
    for (const auto& room : rooms) room->wanted = false;
    rooms.clear();
    if (auto counted = underWay.lock()) {
      counted->count -= 1;
      counted->bytes -= bytes;
      counted->answerBytes -= answerBytes;
    }
    underWay.reset();
  }
  // Counts the request as under way until it is answered or forgotten.
  void count(const std::shared_ptr<UnderWay>& counter, std::size_t size) {
    underWay = counter;
    bytes = size;
    counter->count += 1;
    counter->bytes += size;
  }
  // Room for `size` bytes of answer, held until the request ends.
  std::shared_ptr<const AnswerRoom> reserve(std::size_t size) {
    auto counted = underWay.lock();
    if (!waiting() || !counted || size > kMaxAnswerBytesUnderWay - counted->answerBytes) return nullptr;
    counted->answerBytes += size;
    answerBytes += size;
    rooms.push_back(std::make_shared<AnswerRoom>());
    return rooms.back();
  }

  GObjectPtr<WebKitUserMessage> message;
  std::string name;
  guint64 document = 0;
  std::weak_ptr<UnderWay> underWay;
  std::size_t bytes = 0;
  std::size_t answerBytes = 0;
  std::vector<std::shared_ptr<AnswerRoom>> rooms;
  std::weak_ptr<EventQueue> events;  // sent before the answer
};

// Settles `pending` with the answer. Bytes too many to go inside the reply
// are written to their sealed file on a worker, so that the main thread
// does not copy a large image's pixels (64 MiB) into it; they hold room
// under the page's answer bound until then, unless their command took it.
void Bridge::settle(const std::shared_ptr<Pending>& pending, bool ok, Json&& value) {
  if (!ok || !value.is_binary() || value.get_binary().size() <= kInlineBinaryBytes)
    return pending->answer(ok, std::move(value));
  const std::size_t size = value.get_binary().size();
  // The room its command took when it has one, so that a document that
  // goes stops the write as it stopped the copy.
  std::shared_ptr<const AnswerRoom> room =
      pending->answerBytes >= size && !pending->rooms.empty() ? pending->rooms.back() : pending->reserve(size);
  if (!room) return pending->reject(tooMuchAnsweringMessage());
  struct Sealed {
    Json bytes;  // freed once they are in the file, or once nobody waits
    channel::Descriptor file;
  };
  auto sealed = std::make_shared<Sealed>(Sealed{std::move(value), {}});
  runInBackground(
      [sealed, room, size] {
        if (room->wanted) sealed->file = channel::makeSealedFile(sealed->bytes.get_binary().data(), size);
        sealed->bytes = nullptr;
      },
      [pending, sealed, size] {
        if (!pending->waiting()) return;
        pending->send(sealed->file ? bytesReply(std::move(sealed->file), size) : nullptr);
      });
}

struct Bridge::Binding {
  Bridge* bridge = nullptr;
  std::string windowLabel;
  std::string webviewLabel;
  WebKitWebView* view = nullptr;  // weak: cleared when the view goes away
  // Whether the extension runs in the view's web process.
  bool extensionReady = false;
  // The number of the main frame's current document in each web process
  // that has held the view's page, as the extensions number them (the
  // high half is the process's), with the count of commits it began
  // after. Only the requests of a process's current document that began
  // after the view's last commit are answered: a commit ends every
  // document before it, whichever process held it, and WebKit reports the
  // commit before the new document's window exists. The most recent few
  // processes are kept.
  struct Document {
    guint64 number;
    guint64 commits;
  };
  std::vector<Document> documents;
  guint64 commits = 0;
  // The requests of the view's page that are still unanswered; a handler
  // that keeps its responder keeps its entry alive.
  std::vector<std::weak_ptr<Pending>> pending;
  // Events on their way to the page; shared with its pending requests,
  // which send them before their answers.
  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>(view);
  std::shared_ptr<UnderWay> underWay = std::make_shared<UnderWay>();

  void remember(const std::shared_ptr<Pending>& request) {
    std::erase_if(pending, [](const auto& entry) { return entry.expired(); });
    pending.push_back(request);
  }
  static constexpr std::size_t kProcessesKept = 8;

  bool isCurrent(guint64 document) const {
    return std::any_of(documents.begin(), documents.end(),
                       [&](const Document& known) { return known.number == document && known.commits == commits; });
  }
  // `document` is its process's current one: the requests of the
  // process's earlier documents get no answer.
  void documentStarted(guint64 document) {
    std::erase_if(documents, [&](const Document& known) {
      return channel::processOf(known.number) == channel::processOf(document);
    });
    documents.push_back({document, commits});
    if (documents.size() > kProcessesKept) documents.erase(documents.begin());
    forget([&](const Pending& request) {
      return channel::processOf(request.document) == channel::processOf(document) && request.document != document;
    });
  }
  void forget(const std::function<bool(const Pending&)>& gone) {
    std::erase_if(pending, [&](const auto& entry) {
      auto request = entry.lock();
      if (request && !gone(*request)) return false;
      if (request) request->release();
      return true;
    });
  }
};

Bridge::Bridge(const ApplicationContext& context, CommandHandler handler, PluginTable plugins)
    : context_(context), handler_(std::move(handler)), plugins_(std::move(plugins)) {}

Result<void> Bridge::serve(WebKitWebContext* webContext) {
  Result<std::string> folder = findExtensionFolder();
  if (!folder) return failure(folder.error());
  extensionFolder_ = *folder;
  webkit_web_context_set_web_extensions_directory(webContext, extensionFolder_.c_str());
  const channel::Settings settings{std::string(kPageOrigin), grantsRemoteContent(context_.accessControl),
                                    kChannelLimits};
  webkit_web_context_set_web_extensions_initialization_user_data(webContext, channel::encodeSettings(settings));
  return {};
}

WebKitUserContentManager* Bridge::createContentManager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  addScript(manager, pageScript(bridgePlumbing()));
  for (std::string_view source : context_.pageApiScripts) addScript(manager, pageScript(source));
  return manager;
}

void Bridge::attach(WebKitWebView* view, const std::string& windowLabel, const std::string& webviewLabel) {
  auto* binding = new Binding;
  binding->bridge = this;
  binding->windowLabel = windowLabel;
  binding->webviewLabel = webviewLabel;
  binding->view = view;
  bindings_.push_back(binding);
  // Cleared as the view is disposed, before its data goes.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&binding->view));
  g_object_set_data_full(G_OBJECT(view), "shell-bridge-binding", binding, [](gpointer data) {
    auto* gone = static_cast<Binding*>(data);
    gone->forget([](const Pending&) { return true; });
    std::erase(gone->bridge->bindings_, gone);
    delete gone;
  });
  g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), binding);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), binding);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), binding);
  g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), binding);
}

// What a document made is dropped as it goes. Should that throw, what is
// left waits for the next document or the view's end, where it goes too:
// nothing is worth ending the program for.
void Bridge::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  // The old document is gone once the new one commits: not when a load
  // merely starts, which may end in a refusal, a download or a 204.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // The extension says so as the web process starts, before any load: a
  // document without it could never call native code.
  if (!binding->extensionReady)
    fatal("the bridge's web process extension did not load: " + binding->bridge->extensionFolder_ + "/" +
          kExtensionFile);
  guarded("the bridge's load-changed handler", OnThrow::Log, [&] {
    // Every request made before the commit is an old document's, even one
    // still being parsed: none of them has an effect now.
    ++binding->commits;
    binding->forget([](const Pending&) { return true; });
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
// rejected now, so that no reply waits for a handler that may never
// answer, and nothing a slow handler says later reaches anyone.
void Bridge::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  guarded("the bridge's web-process-terminated handler", OnThrow::Log, [&] {
    auto pending = std::exchange(binding->pending, {});
    binding->extensionReady = false;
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

// Only the shell's extension sends these: page script has no way to send
// a user message. What a request says of its sender is what the web
// process knows natively.
gboolean Bridge::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  if (binding->view == nullptr) return FALSE;  // the view is going away
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (name == channel::kReady) {
    binding->extensionReady = true;
    return TRUE;
  }
  if (name == channel::kDocument) {
    if (auto document = channel::decodeDocument(params)) binding->documentStarted(*document);
    return TRUE;
  }
  if (name != channel::kInvoke) return FALSE;
  return guarded("the bridge's message handler", OnThrow::Log, TRUE, [&] {
    // From here the page has an answer whatever happens: a throw while its
    // message is read is its rejection (routing answers for itself).
    auto pending = std::make_shared<Pending>(message);
    answering(*pending, [&] { receive(*binding, message, pending); });
    return TRUE;
  });
}

// Decode, check the document, admit, route.
void Bridge::receive(Binding& binding, WebKitUserMessage* message, const std::shared_ptr<Pending>& pending) {
  GVariant* params = webkit_user_message_get_parameters(message);
  const std::optional<guint64> document = channel::invokeDocument(params);
  auto decoded = channel::decodeInvoke(params, webkit_user_message_get_fd_list(message), kChannelLimits);
  // A request of a document that is gone has no effect and no answer.
  if (document && !binding.isCurrent(*document)) return pending->release();
  if (const auto* refusal = std::get_if<channel::Refusal>(&decoded))
    return pending->reject(channel::refusalText(*refusal, kChannelLimits));
  channel::InvokeMessage& invoke = std::get<channel::InvokeMessage>(decoded);
  pending->document = invoke.document;
  // What the page has under way is bounded before anything is copied or parsed.
  if (binding.underWay->count >= kMaxRequestsUnderWay) return pending->reject(tooManyUnderWayMessage());
  if (invoke.size > kMaxBytesUnderWay - std::min(binding.underWay->bytes, kMaxBytesUnderWay))
    return pending->reject(tooMuchUnderWayMessage());
  pending->count(binding.underWay, invoke.size);
  Result<Request> request = requestOf(std::move(invoke));
  if (!request) return pending->reject(request.error());

  const char* viewUri = webkit_web_view_get_uri(binding.view);
  Caller caller{callerOrigin(request->frame, viewUri != nullptr ? viewUri : ""), binding.windowLabel,
                binding.webviewLabel};
  pending->name = request->name;
  pending->events = binding.events;
  binding.remember(pending);
  Responder responder([pending](bool ok, Json&& answer) { settle(pending, ok, std::move(answer)); },
                      "Command " + request->name + " did not answer",
                      [weak = std::weak_ptr<Pending>(pending)](std::size_t size) -> std::shared_ptr<const AnswerRoom> {
                        auto request = weak.lock();
                        return request ? request->reserve(size) : nullptr;
                      });
  Bridge& bridge = *binding.bridge;
  // Work done away from the main thread comes back to a request whose
  // document may be gone by then (its pending entry released): it ends there.
  route(bridge.context_.accessControl, bridge.plugins_, bridge.handler_, *std::move(request), caller,
        std::move(responder), [pending](std::function<void()> work, std::function<void()> then) {
          runInBackground(std::move(work), [pending, then = std::move(then)] {
            if (pending->waiting()) then();
          });
        });
}

}  // namespace shell::bridge
