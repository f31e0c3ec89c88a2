// The shell's web process extension: the web process's side of the command
// bridge. WebKit loads it into each web process of the application.
//
// For each new document of a page's main frame it defines the call function
// the shell's plumbing uses, when that document may call native code at all
// (on the page origin; on any origin once some remote content has a grant).
// Each call becomes one user message to the page's view carrying what this
// process knows natively about the sender: which document of the page made
// the call, and the main frame's origin and address. Nothing page script
// says about itself travels as identity, and what cannot pass (too large,
// too many bytes) is refused here, so it never leaves the web process.
//
// Only the main frame gets the function. A frame of the page's own origin
// reaches it through the top document, as it may reach anything there; a
// frame of any other origin cannot reach the top document at all.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>

#include "channel/channel.hpp"
#include "channel/sealed_file.hpp"

namespace {

using namespace shell::channel;

struct Settings {
  std::string pageOrigin;
  bool remoteGrants = false;
  guint64 maxRequestBytes = 0;
  guint64 maxBinaryBytes = 0;
  guint64 maxBinaryParts = 0;
  guint64 inlineBytes = 0;
  std::string tooLarge;
  std::string tooMuchBinary;
  std::string tooManyBinary;
};

Settings settings;
WebKitWebExtension* theExtension = nullptr;
// Random for each web process: the high half of its documents' numbers, so
// that the view tells the documents of one process from another's (a
// navigation may try a page in a new process before it is refused).
guint64 processToken = 0;

// What the extension keeps of a page: the number of its main frame's
// current document (it grows with each new one), and the main frame, where
// events go.
struct PageState {
  PageState() { g_weak_ref_init(&mainFrame, nullptr); }
  PageState(const PageState&) = delete;
  PageState& operator=(const PageState&) = delete;
  ~PageState() { g_weak_ref_clear(&mainFrame); }
  guint64 document = 0;
  GWeakRef mainFrame;
};

PageState& stateOf(WebKitWebPage* page) {
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), "shell-bridge"));
  if (state == nullptr) {
    state = new PageState;
    g_object_set_data_full(G_OBJECT(page), "shell-bridge", state,
                           [](gpointer gone) { delete static_cast<PageState*>(gone); });
  }
  return *state;
}

// The origin of a document at `uri`, as the web serialises it; "null" for
// an address without a host (data:, about:blank).
std::string originOf(const char* uri) {
  if (uri == nullptr) return "null";
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const char* host = parsed != nullptr ? g_uri_get_host(parsed) : nullptr;
  if (host == nullptr || *host == '\0') return "null";
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
  origin += std::string(host).find(':') != std::string::npos ? "[" + std::string(host) + "]" : std::string(host);
  if (g_uri_get_port(parsed) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed));
  return origin;
}

// The calls are served through JavaScriptCore's C API rather than its GLib
// wrapper: a call is the bridge's hot path, and the wrapper makes a GObject
// of every value it touches (the arguments, the promise, its functions),
// which measured as a fifth of the web process's time a call.

// The engine's string of UTF-8 `text` (of `size` bytes, not terminated);
// the caller releases it.
JSStringRef engineString(const char* text, gsize size) {
  g_autofree char* terminated = g_strndup(text, size);
  return JSStringCreateWithUTF8CString(terminated);
}

// A JavaScript string of UTF-8 `text` (of `size` bytes, not terminated).
JSValueRef stringValue(JSContextRef js, const char* text, gsize size) {
  JSStringRef string = engineString(text, size);
  JSValueRef value = JSValueMakeString(js, string);
  JSStringRelease(string);
  return value;
}

// The UTF-8 bytes of a JavaScript string, or null when it is not
// well-formed Unicode (a lone surrogate) or longer than `limit` bytes.
// A UTF-16 unit is at least one byte in UTF-8, so an over-long string is
// refused before it is converted.
GBytes* utf8Of(JSContextRef js, JSValueRef value, guint64 limit, bool& tooLong) {
  JSStringRef string = JSValueToStringCopy(js, value, nullptr);
  if (string == nullptr) return nullptr;
  const size_t units = JSStringGetLength(string);
  tooLong = units > limit;
  GBytes* bytes = nullptr;
  if (!tooLong && units == 0) {
    bytes = g_bytes_new(nullptr, 0);
  } else if (!tooLong) {
    glong written = 0;
    char* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(JSStringGetCharactersPtr(string)),
                                 static_cast<glong>(units), nullptr, &written, nullptr);
    if (text != nullptr) bytes = g_bytes_new_take(text, static_cast<gsize>(written));
  }
  JSStringRelease(string);
  return bytes;
}

// Settles a promise through its resolve or reject function with `value`.
void settleWith(JSContextRef js, JSObjectRef settle, JSValueRef value) {
  JSObjectCallAsFunction(js, settle, nullptr, 1, &value, nullptr);
}

// A promise already rejected with the refusal `text`.
JSValueRef refused(JSContextRef js, const std::string& text) {
  JSObjectRef resolve = nullptr, reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(js, &resolve, &reject, nullptr);
  if (promise == nullptr) return JSValueMakeUndefined(js);
  settleWith(js, reject, stringValue(js, text.data(), text.size()));
  return promise;
}

// A promise that never settles: what a call of a document that is gone gets.
JSValueRef unanswered(JSContextRef js) {
  JSObjectRef resolve = nullptr, reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(js, &resolve, &reject, nullptr);
  return promise != nullptr ? promise : JSValueMakeUndefined(js);
}

// A call waiting for the view's reply: the promise's functions, kept from
// the collector, and its document's context, kept alive until then.
struct WaitingCall {
  WaitingCall(JSContextRef js, JSObjectRef yes, JSObjectRef no)
      : context(JSGlobalContextRetain(JSContextGetGlobalContext(js))), resolve(yes), reject(no) {
    JSValueProtect(context, resolve);
    JSValueProtect(context, reject);
  }
  WaitingCall(const WaitingCall&) = delete;
  WaitingCall& operator=(const WaitingCall&) = delete;
  ~WaitingCall() {
    JSValueUnprotect(context, resolve);
    JSValueUnprotect(context, reject);
    JSGlobalContextRelease(context);
  }
  JSGlobalContextRef context;
  JSObjectRef resolve;
  JSObjectRef reject;
};

// A new Uint8Array of the page's holding a copy of `size` bytes at `data`.
// The engine keeps array buffers in a memory cage of its own: a buffer
// over memory from elsewhere (a mapping) would end the web process, so the
// bytes are copied in once.
JSValueRef bytesWith(JSContextRef js, const void* data, gsize size) {
  JSObjectRef array = JSObjectMakeTypedArray(js, kJSTypedArrayTypeUint8Array, size, nullptr);
  if (array == nullptr) return nullptr;
  void* into = JSObjectGetTypedArrayBytesPtr(js, array, nullptr);
  if (into == nullptr && size > 0) return nullptr;
  if (size > 0) memcpy(into, data, size);
  return array;
}

// The bytes of a "bytes" reply as a Uint8Array of the page's, read from
// the message or from the sealed file it carries; null when the reply is
// not what it claims.
JSValueRef bytesOf(JSContextRef js, WebKitUserMessage* reply) {
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (!hasForm(params, kBytesType)) return nullptr;
  g_autoptr(GVariant) inlineBytes = nullptr;
  gint32 handle = -1;
  guint64 size = 0;
  g_variant_get(params, "(@ayht)", &inlineBytes, &handle, &size);
  if (handle < 0) {
    gsize length = 0;
    const void* data = g_variant_get_fixed_array(inlineBytes, &length, 1);
    return bytesWith(js, data, length);
  }
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
  if (descriptors == nullptr) return nullptr;
  const int fd = g_unix_fd_list_get(descriptors, handle, nullptr);
  if (fd < 0) return nullptr;
  auto mapping = SealedMapping::map(fd, size);
  close(fd);
  return mapping ? bytesWith(js, mapping->data(), mapping->size()) : nullptr;
}

void onReply(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WaitingCall> call(static_cast<WaitingCall*>(data));
  // No reply: the view dropped the request, whose document is gone.
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
  if (reply == nullptr) return;
  JSContextRef js = call->context;
  JSValueRef value = nullptr;
  gboolean ok = TRUE;
  const char* name = webkit_user_message_get_name(reply);
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (g_strcmp0(name, kAnswer) == 0 && hasForm(params, kAnswerType)) {
    g_autoptr(GVariant) succeeded = g_variant_get_child_value(params, 0);
    g_autoptr(GVariant) text = g_variant_get_child_value(params, 1);
    ok = g_variant_get_boolean(succeeded);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(text, &size, 1));
    // Parsed natively: what the page did to its JSON object changes nothing here.
    JSStringRef string = engineString(bytes, size);
    value = JSValueMakeFromJSONString(js, string);
    JSStringRelease(string);
  } else if (g_strcmp0(name, kBytes) == 0) {
    value = bytesOf(js, reply);
  }
  if (value == nullptr) {
    static const char kInvalid[] = "invalid answer from the native side";
    ok = FALSE;
    value = stringValue(js, kInvalid, sizeof kInvalid - 1);
  }
  settleWith(js, ok ? call->resolve : call->reject, value);
  g_object_unref(reply);
}

// The bytes of a binary argument, and how many: an ArrayBuffer's, or the
// part of its buffer a typed array shows. False for anything else.
bool binaryOf(JSContextRef js, JSValueRef value, const void*& data, gsize& size) {
  const JSTypedArrayType type = JSValueGetTypedArrayType(js, value, nullptr);
  if (type == kJSTypedArrayTypeNone) return false;
  JSObjectRef object = JSValueToObject(js, value, nullptr);
  if (type == kJSTypedArrayTypeArrayBuffer) {
    data = JSObjectGetArrayBufferBytesPtr(js, object, nullptr);
    size = JSObjectGetArrayBufferByteLength(js, object, nullptr);
    return data != nullptr || size == 0;
  }
  JSObjectRef buffer = JSObjectGetTypedArrayBuffer(js, object, nullptr);
  if (buffer == nullptr) return false;
  const auto* start = static_cast<const char*>(JSObjectGetArrayBufferBytesPtr(js, buffer, nullptr));
  size = JSObjectGetTypedArrayByteLength(js, object, nullptr);
  data = start != nullptr ? start + JSObjectGetTypedArrayByteOffset(js, object, nullptr) : nullptr;
  return data != nullptr || size == 0;
}

// The document a call function belongs to: its page, its number, and its
// origin and address as the frame had them when the document began. The
// frame's address moves as soon as a navigation starts, even one that is
// then refused; a document's origin never changes.
struct CallSite {
  guint64 pageId;
  guint64 document;
  std::string origin;
  std::string uri;
};

// Bytes above the threshold go as a sealed file, appended to `descriptors`
// (made when first needed): its handle there, or -1 when none could be made.
gint32 sealedHandle(const void* bytes, gsize size, GUnixFDList*& descriptors) {
  const int fd = makeSealedFile(bytes, size);
  if (fd < 0) return -1;
  if (descriptors == nullptr) descriptors = g_unix_fd_list_new();
  const gint32 handle = g_unix_fd_list_append(descriptors, fd, nullptr);
  close(fd);
  return handle;
}

// The arguments' JSON as the message carries it, (bytes, handle, size):
// inline, or in a sealed file, so that the view's main thread never copies
// a large text out of the message. Null when no file could be made.
GVariant* argumentsPart(GBytes* text, GUnixFDList*& descriptors) {
  const gsize size = g_bytes_get_size(text);
  gint32 handle = -1;
  GVariant* inlined = nullptr;
  if (size > settings.inlineBytes) {
    handle = sealedHandle(g_bytes_get_data(text, nullptr), size, descriptors);
    if (handle < 0) return nullptr;
    inlined = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  } else {
    inlined = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE);
  }
  GVariant* parts[] = {inlined, g_variant_new_handle(handle), g_variant_new_uint64(size)};
  return g_variant_new_tuple(parts, G_N_ELEMENTS(parts));
}

// Sends one call to the view and returns the promise its reply settles.
JSValueRef send(JSContextRef js, WebKitWebPage* page, const CallSite* site, GBytes* name, GBytes* text,
                GVariant* binary, GUnixFDList* descriptors) {
  g_variant_ref_sink(binary);
  GVariant* arguments = argumentsPart(text, descriptors);
  JSObjectRef resolve = nullptr, reject = nullptr;
  JSObjectRef promise = arguments != nullptr ? JSObjectMakeDeferredPromise(js, &resolve, &reject, nullptr) : nullptr;
  if (promise == nullptr) {
    g_variant_unref(binary);
    if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
    if (descriptors != nullptr) g_object_unref(descriptors);
    return arguments != nullptr ? JSValueMakeUndefined(js)
                                : refused(js, "the bridge failed: the bytes could not be handed over");
  }
  // Built from its parts, not from a format string: this is every call's message.
  GVariant* parts[] = {g_variant_new_uint64(site->document), g_variant_new_string(site->origin.c_str()),
                       g_variant_new_string(site->uri.c_str()),
                       g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, name, TRUE), arguments, binary};
  GVariant* params = g_variant_new_tuple(parts, G_N_ELEMENTS(parts));
  g_variant_unref(binary);
  WebKitUserMessage* message = descriptors != nullptr ? webkit_user_message_new_with_fd_list(kInvoke, params, descriptors)
                                                      : webkit_user_message_new(kInvoke, params);
  if (descriptors != nullptr) g_object_unref(descriptors);
  webkit_web_page_send_message_to_view(page, message, nullptr, onReply, new WaitingCall(js, resolve, reject));
  return promise;
}

// call(name, argumentsJson, [binaryName, bytes]...) -> Promise<answer | Uint8Array>
JSValueRef onCall(JSContextRef js, JSObjectRef function, JSObjectRef, size_t count, const JSValueRef args[],
                  JSValueRef*) {
  const auto* site = static_cast<const CallSite*>(JSObjectGetPrivate(function));
  WebKitWebPage* page = site != nullptr ? webkit_web_extension_get_page(theExtension, site->pageId) : nullptr;
  // An old document's function (a reference kept past its document) does nothing.
  if (page == nullptr || stateOf(page).document != site->document)
    return unanswered(js);
  if (count < 2 || count % 2 != 0 || !JSValueIsString(js, args[0]) || !JSValueIsString(js, args[1]))
    return refused(js, "invalid invoke request: malformed request");
  bool tooLong = false;
  g_autoptr(GBytes) name = utf8Of(js, args[0], settings.maxRequestBytes, tooLong);
  if (tooLong) return refused(js, settings.tooLarge);
  if (name == nullptr) return refused(js, "invalid invoke request: the command name is not well-formed Unicode");
  const guint64 room = settings.maxRequestBytes - g_bytes_get_size(name);
  g_autoptr(GBytes) text = utf8Of(js, args[1], room, tooLong);
  if (tooLong || (text != nullptr && g_bytes_get_size(text) > room)) return refused(js, settings.tooLarge);
  if (text == nullptr) return refused(js, "invalid invoke request: the arguments are not well-formed Unicode");
  if ((count - 2) / 2 > settings.maxBinaryParts) return refused(js, settings.tooManyBinary);

  // Most calls carry no bytes: neither a descriptor list nor a builder is made for them.
  static const GVariantType* const kPart = G_VARIANT_TYPE("(sayht)");
  if (count == 2) return send(js, page, site, name, text, g_variant_new_array(kPart, nullptr, 0), nullptr);
  GUnixFDList* descriptors = nullptr;  // handed to send(), which lets it go
  GVariantBuilder binary;
  g_variant_builder_init(&binary, G_VARIANT_TYPE("a(sayht)"));
  guint64 total = 0;
  for (size_t i = 2; i + 1 < count; i += 2) {
    const void* bytes = nullptr;
    gsize size = 0;
    g_autoptr(GBytes) key = JSValueIsString(js, args[i]) ? utf8Of(js, args[i], settings.maxRequestBytes, tooLong) : nullptr;
    const char* refusal = nullptr;
    if (key == nullptr || !binaryOf(js, args[i + 1], bytes, size))
      refusal = "invalid invoke request: malformed binary arguments";
    else if ((total += size) > settings.maxBinaryBytes)
      refusal = settings.tooMuchBinary.c_str();
    gint32 handle = -1;
    if (refusal == nullptr && size > settings.inlineBytes && (handle = sealedHandle(bytes, size, descriptors)) < 0)
      refusal = "the bridge failed: the bytes could not be handed over";
    if (refusal != nullptr) {
      g_variant_builder_clear(&binary);
      if (descriptors != nullptr) g_object_unref(descriptors);
      return refused(js, refusal);
    }
    GVariant* inlined = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, handle < 0 ? bytes : nullptr,
                                                  handle < 0 ? size : 0, 1);
    g_autofree char* keyText = g_strndup(static_cast<const char*>(g_bytes_get_data(key, nullptr)), g_bytes_get_size(key));
    g_variant_builder_add(&binary, "(s@ayht)", keyText, inlined, handle, static_cast<guint64>(size));
  }

  return send(js, page, site, name, text, g_variant_builder_end(&binary), descriptors);
}

// The class of the call functions: callable, each holding its CallSite.
JSClassRef callFunctionClass() {
  static JSClassRef shared = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "Function";
    definition.callAsFunction = onCall;
    definition.finalize = [](JSObjectRef function) { delete static_cast<CallSite*>(JSObjectGetPrivate(function)); };
    return JSClassCreate(&definition);
  }();
  return shared;
}

void announce(WebKitWebPage* page, const char* name, GVariant* params) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, nullptr, nullptr);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (world != webkit_script_world_get_default() || !webkit_frame_is_main_frame(frame)) return;
  PageState& state = stateOf(page);
  const guint64 document = processToken << 32 | ((state.document + 1) & 0xffffffffu);
  state.document = document;
  g_weak_ref_set(&state.mainFrame, frame);
  // From here the view answers only this document's requests.
  announce(page, kDocument, g_variant_new(kDocumentType, document));
  const char* uri = webkit_frame_get_uri(frame);
  const std::string origin = originOf(uri);
  if (origin != settings.pageOrigin && !settings.remoteGrants) return;
  // The context as JavaScriptCore's C API sees it, which the calls are served through.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef js = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto* site = new CallSite{webkit_web_page_get_id(page), document, origin, uri != nullptr ? uri : ""};
  JSObjectRef call = JSObjectMake(js, callFunctionClass(), site);
  JSStringRef name = JSStringCreateWithUTF8CString(kCallFunction);
  // Neither writable nor configurable: no page script can put another function in its place.
  JSObjectSetProperty(js, JSContextGetGlobalObject(js), name, call,
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete | kJSPropertyAttributeDontEnum,
                      nullptr);
  JSStringRelease(name);
}

// Events from native code: handed to the plumbing's receive() in the main
// frame's own world, as the one argument of a function call.
gboolean onMessageToPage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEvents) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!hasForm(params, kEventsType)) return TRUE;
  const char* text = nullptr;
  g_variant_get(params, "(&s)", &text);
  g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&stateOf(page).mainFrame));
  if (frame == nullptr) return TRUE;
  g_autoptr(JSCContext) js = webkit_frame_get_js_context(frame);
  g_autoptr(JSCValue) bridge = jsc_context_get_value(js, "__SHELL_BRIDGE__");
  if (!jsc_value_is_object(bridge)) return TRUE;
  g_autoptr(JSCValue) receive = jsc_value_object_get_property(bridge, "receive");
  if (jsc_value_is_function(receive)) {
    g_autoptr(JSCValue) result = jsc_value_function_call(receive, G_TYPE_STRING, text, G_TYPE_NONE);
  }
  jsc_context_clear_exception(js);
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onMessageToPage), nullptr);
  announce(page, kReady, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* values = const_cast<GVariant*>(data);
  if (!hasForm(values, kSettingsType)) {
    g_critical("the shell's web process extension got no settings: no page here can call native code");
    return;
  }
  const char *origin = nullptr, *tooLarge = nullptr, *tooMuch = nullptr, *tooMany = nullptr;
  gboolean remote = FALSE;
  g_variant_get(values, "(&sbtttt&s&s&s)", &origin, &remote, &settings.maxRequestBytes, &settings.maxBinaryBytes,
                &settings.maxBinaryParts, &settings.inlineBytes, &tooLarge, &tooMuch, &tooMany);
  settings.pageOrigin = origin;
  settings.remoteGrants = remote;
  settings.tooLarge = tooLarge;
  settings.tooMuchBinary = tooMuch;
  settings.tooManyBinary = tooMany;
  theExtension = extension;
  processToken = static_cast<guint32>(g_random_int_range(1, G_MAXINT32));
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
