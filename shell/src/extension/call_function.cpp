#include "call_function.hpp"

#include <limits>
#include <memory>
#include <vector>

#include "channel/codec.hpp"
#include "engine_values.hpp"
#include "extension_state.hpp"

namespace shell::extension {
namespace {

using channel::Refusal;

JSValueRef refused(JSContextRef js, Refusal refusal) {
  return rejectedWith(js, channel::refusalText(refusal, extensionState().settings.limits));
}

// The value a reply settles the promise with, and whether it fulfils it;
// null when the reply is not one the view writes.
JSValueRef valueOf(JSContextRef js, WebKitUserMessage* reply, bool& ok) {
  const std::string_view name = webkit_user_message_get_name(reply);
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (name == channel::kAnswer) {
    auto answer = channel::decodeAnswer(params);
    if (!answer) return nullptr;
    ok = answer->ok;
    // Parsed natively: what the page did to its JSON object changes nothing here.
    EngineString text(answer->json);
    return JSValueMakeFromJSONString(js, text.get());
  }
  if (name != channel::kBytes) return nullptr;
  auto bytes = channel::decodeBytes(params, webkit_user_message_get_fd_list(reply),
                                    std::numeric_limits<std::uint64_t>::max());
  return bytes ? uint8ArrayWith(js, bytes->bytes.data(), bytes->bytes.size()) : nullptr;
}

void onReply(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WaitingCall> call(static_cast<WaitingCall*>(data));
  // No reply: the view dropped the request, whose document is gone.
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
  if (reply == nullptr) return;
  JSContextRef js = call->context;
  bool ok = true;
  JSValueRef value = valueOf(js, reply, ok);
  if (value == nullptr) {
    ok = false;
    value = stringValue(js, "invalid answer from the native side");
  }
  settleWith(js, ok ? call->resolve : call->reject, value);
}

// Sends one call to the view and returns the promise its reply settles.
JSValueRef send(JSContextRef js, WebKitWebPage* page, const CallSite& site, const Utf8& name, const Utf8& text,
                const std::vector<channel::OutgoingBinary>& binary) {
  JSObjectRef resolve = nullptr, reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(js, &resolve, &reject, nullptr);
  if (promise == nullptr) return JSValueMakeUndefined(js);
  channel::PartWriter writer(extensionState().settings.limits.inlineBytes);
  GVariant* params = channel::encodeInvoke(writer, site.document, site.origin, site.uri, name.bytes.get(),
                                           text.bytes.get(), binary);
  if (params == nullptr) {
    settleWith(js, reject, stringValue(js, channel::refusalText(Refusal::NotHandedOver, extensionState().settings.limits)));
    return promise;
  }
  // The message and its parameters are floating: sending takes them.
  WebKitUserMessage* message = writer.descriptors() != nullptr
                                   ? webkit_user_message_new_with_fd_list(channel::kInvoke, params, writer.descriptors())
                                   : webkit_user_message_new(channel::kInvoke, params);
  webkit_web_page_send_message_to_view(page, message, nullptr, onReply, new WaitingCall(js, resolve, reject));
  return promise;
}

// The binary arguments of a call, [name, bytes]... from `args`, their names
// counted against `room`; the refusal when they do not pass.
std::optional<Refusal> binaryArguments(JSContextRef js, std::size_t count, const JSValueRef args[],
                                       std::uint64_t room, std::vector<channel::OutgoingBinary>& binary) {
  const channel::Limits& limits = extensionState().settings.limits;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    if (!JSValueIsString(js, args[i])) return Refusal::BadBinary;
    Utf8 key = utf8Of(js, args[i], room);
    if (key.tooLong) return Refusal::TooLarge;
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (!key.bytes || key.view().find('\0') != std::string_view::npos || !binaryOf(js, args[i + 1], bytes, size))
      return Refusal::BadBinary;
    if (size > limits.binaryBytes - total) return Refusal::TooMuchBinary;
    total += size;
    room -= key.size();
    binary.push_back({std::string(key.view()), bytes, size});
  }
  return std::nullopt;
}

// call(name, argumentsJson, [binaryName, bytes]...) -> Promise<answer | Uint8Array>
JSValueRef onCall(JSContextRef js, JSObjectRef function, JSObjectRef, size_t count, const JSValueRef args[],
                  JSValueRef*) {
  const auto* site = static_cast<const CallSite*>(JSObjectGetPrivate(function));
  const ExtensionState& state = extensionState();
  WebKitWebPage* page = site != nullptr ? webkit_web_extension_get_page(state.extension, site->pageId) : nullptr;
  // An old document's function (a reference kept past its document) does nothing.
  if (page == nullptr || stateOf(page).document != site->document) return neverSettled(js);
  if (count < 2 || count % 2 != 0 || !JSValueIsString(js, args[0]) || !JSValueIsString(js, args[1]))
    return refused(js, Refusal::Malformed);
  const channel::Limits& limits = state.settings.limits;
  if ((count - 2) / 2 > limits.binaryParts) return refused(js, Refusal::TooManyBinary);
  // The name, the arguments and the binary arguments' names share one size
  // limit, in UTF-8 bytes.
  std::uint64_t room = limits.requestBytes;
  const Utf8 name = utf8Of(js, args[0], room);
  if (name.tooLong) return refused(js, Refusal::TooLarge);
  if (!name.bytes) return refused(js, Refusal::NameNotUnicode);
  if (name.view().find('\0') != std::string_view::npos) return refused(js, Refusal::NameHasNul);
  room -= name.size();
  const Utf8 text = utf8Of(js, args[1], room);
  if (text.tooLong) return refused(js, Refusal::TooLarge);
  if (!text.bytes) return refused(js, Refusal::ArgumentsNotUnicode);
  room -= text.size();
  std::vector<channel::OutgoingBinary> binary;
  if (auto refusal = binaryArguments(js, count - 2, args + 2, room, binary)) return refused(js, *refusal);
  return send(js, page, *site, name, text, binary);
}

}  // namespace

JSClassRef functionClassWithSite(JSObjectCallAsFunctionCallback call) {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "Function";
  definition.callAsFunction = call;
  definition.finalize = [](JSObjectRef function) { delete static_cast<CallSite*>(JSObjectGetPrivate(function)); };
  return JSClassCreate(&definition);
}

JSObjectRef makeCallFunction(JSContextRef js, CallSite* site) {
  static const JSClassRef callFunction = functionClassWithSite(onCall);
  return JSObjectMake(js, callFunction, site);
}

}  // namespace shell::extension
