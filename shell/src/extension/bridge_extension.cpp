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

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string refusal(const std::string& text) { return "{\"ok\":false,\"value\":" + jsonString(text) + "}"; }

void resolveWith(JSCValue* resolve, JSCValue* value) {
  g_autoptr(JSCValue) result = jsc_value_function_call(resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE);
}

// A promise already fulfilled with `answer` (answer JSON, as the view's).
JSCValue* answered(JSCContext* js, const std::string& answer) {
  return jsc_value_new_promise(
      js,
      [](JSCValue* resolve, JSCValue*, gpointer text) {
        g_autoptr(JSCValue) value = jsc_value_new_string(jsc_value_get_context(resolve), static_cast<const char*>(text));
        resolveWith(resolve, value);
      },
      const_cast<char*>(answer.c_str()));
}

// A call waiting for the view's reply: the promise's resolve function.
struct WaitingCall {
  explicit WaitingCall(JSCValue* r) : resolve(JSC_VALUE(g_object_ref(r))) {}
  WaitingCall(const WaitingCall&) = delete;
  WaitingCall& operator=(const WaitingCall&) = delete;
  ~WaitingCall() { g_object_unref(resolve); }
  JSCValue* resolve;
};

// A new ArrayBuffer of the page's holding a copy of `size` bytes at `data`.
// The engine keeps array buffers in a memory cage of its own: a buffer
// over memory from elsewhere (a mapping) would end the web process, so the
// bytes are copied in once.
JSCValue* arrayBufferWith(JSCContext* js, const void* data, gsize size) {
  g_autoptr(JSCValue) array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  void* into = jsc_value_typed_array_get_data(array, &length);
  if (into == nullptr || length != size) return nullptr;
  if (size > 0) memcpy(into, data, size);
  return jsc_value_typed_array_get_buffer(array);
}

// The bytes of a "bytes" reply as an ArrayBuffer of the page's, read from
// the message or from the sealed file it carries; null when the reply is
// not what it claims.
JSCValue* bytesOf(JSCContext* js, WebKitUserMessage* reply) {
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (!hasForm(params, kBytesType)) return nullptr;
  g_autoptr(GVariant) inlineBytes = nullptr;
  gint32 handle = -1;
  guint64 size = 0;
  g_variant_get(params, "(@ayht)", &inlineBytes, &handle, &size);
  if (handle < 0) {
    gsize length = 0;
    const void* data = g_variant_get_fixed_array(inlineBytes, &length, 1);
    return arrayBufferWith(js, data, length);
  }
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
  if (descriptors == nullptr) return nullptr;
  const int fd = g_unix_fd_list_get(descriptors, handle, nullptr);
  if (fd < 0) return nullptr;
  auto mapping = SealedMapping::map(fd, size);
  close(fd);
  return mapping ? arrayBufferWith(js, mapping->data(), mapping->size()) : nullptr;
}

void onReply(GObject* page, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WaitingCall> call(static_cast<WaitingCall*>(data));
  // No reply: the view dropped the request, whose document is gone.
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
  if (reply == nullptr) return;
  JSCContext* js = jsc_value_get_context(call->resolve);
  g_autoptr(JSCValue) value = nullptr;
  const std::string name = webkit_user_message_get_name(reply);
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (name == kAnswer && hasForm(params, kAnswerType)) {
    g_autoptr(GVariant) text = g_variant_get_child_value(params, 0);
    g_autoptr(GBytes) bytes = g_variant_get_data_as_bytes(text);
    value = jsc_value_new_string_from_bytes(js, bytes);
  } else if (name == kBytes) {
    value = bytesOf(js, reply);
  }
  if (value == nullptr) value = jsc_value_new_string(js, refusal("invalid answer from the native side").c_str());
  resolveWith(call->resolve, value);
  g_object_unref(reply);
}

// The bytes of a binary argument, and how many: an ArrayBuffer's or a
// typed array's own view. False for anything else.
bool binaryOf(JSCValue* value, const void*& data, gsize& size) {
  if (jsc_value_is_array_buffer(value)) {
    data = jsc_value_array_buffer_get_data(value, &size);
    return true;
  }
  if (jsc_value_is_typed_array(value)) {
    data = jsc_value_typed_array_get_data(value, &size);
    size = jsc_value_typed_array_get_size(value);
    return true;
  }
  return false;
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

// Sends one call to the view and returns the promise its reply settles.
JSCValue* send(WebKitWebPage* page, const CallSite* site, GBytes* name, GBytes* text, GVariant* binary,
               GUnixFDList* descriptors) {
  GVariant* params = g_variant_new("(tss@ay@ay@a(sayht))", site->document, site->origin.c_str(), site->uri.c_str(),
                                   g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, name, TRUE),
                                   g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE), binary);
  struct Sending {
    WebKitWebPage* page;
    WebKitUserMessage* message;
  } sending{page, descriptors != nullptr ? webkit_user_message_new_with_fd_list(kInvoke, params, descriptors)
                                        : webkit_user_message_new(kInvoke, params)};
  return jsc_value_new_promise(
      jsc_context_get_current(),
      [](JSCValue* resolve, JSCValue*, gpointer data) {
        auto* sending = static_cast<Sending*>(data);
        webkit_web_page_send_message_to_view(sending->page, sending->message, nullptr, onReply,
                                             new WaitingCall(resolve));
      },
      &sending);
}

// call(name, argumentsJson, [binaryName, bytes]...) -> Promise<answer JSON | ArrayBuffer>
JSCValue* onCall(GPtrArray* args, gpointer data) {
  const auto* site = static_cast<const CallSite*>(data);
  JSCContext* js = jsc_context_get_current();
  WebKitWebPage* page = webkit_web_extension_get_page(theExtension, site->pageId);
  // An old document's function (a reference kept past its document) does nothing.
  if (page == nullptr || stateOf(page).document != site->document)
    return jsc_value_new_promise(js, [](JSCValue*, JSCValue*, gpointer) {}, nullptr);
  const auto at = [&](guint i) { return static_cast<JSCValue*>(g_ptr_array_index(args, i)); };
  if (args->len < 2 || args->len % 2 != 0 || !jsc_value_is_string(at(0)) || !jsc_value_is_string(at(1)))
    return answered(js, refusal("invalid invoke request: malformed request"));
  g_autoptr(GBytes) name = jsc_value_to_string_as_bytes(at(0));
  g_autoptr(GBytes) text = jsc_value_to_string_as_bytes(at(1));
  if (g_bytes_get_size(name) + g_bytes_get_size(text) > settings.maxRequestBytes)
    return answered(js, refusal(settings.tooLarge));
  if ((args->len - 2) / 2 > settings.maxBinaryParts) return answered(js, refusal(settings.tooManyBinary));

  // Most calls carry no bytes: neither a descriptor list nor a builder is made for them.
  if (args->len == 2) return send(page, site, name, text, g_variant_new_array(G_VARIANT_TYPE("(sayht)"), nullptr, 0), nullptr);
  g_autoptr(GUnixFDList) descriptors = g_unix_fd_list_new();
  GVariantBuilder binary;
  g_variant_builder_init(&binary, G_VARIANT_TYPE("a(sayht)"));
  guint64 total = 0;
  for (guint i = 2; i + 1 < args->len; i += 2) {
    const void* bytes = nullptr;
    gsize size = 0;
    if (!jsc_value_is_string(at(i)) || !binaryOf(at(i + 1), bytes, size)) {
      g_variant_builder_clear(&binary);
      return answered(js, refusal("invalid invoke request: malformed binary arguments"));
    }
    total += size;
    if (total > settings.maxBinaryBytes) {
      g_variant_builder_clear(&binary);
      return answered(js, refusal(settings.tooMuchBinary));
    }
    g_autofree char* key = jsc_value_to_string(at(i));
    gint32 handle = -1;
    if (size > settings.inlineBytes) {
      const int fd = makeSealedFile(bytes, size);
      if (fd >= 0) handle = g_unix_fd_list_append(descriptors, fd, nullptr);
      if (fd >= 0) close(fd);
      if (handle < 0) {
        g_variant_builder_clear(&binary);
        return answered(js, refusal("the bridge failed: the bytes could not be handed over"));
      }
    }
    GVariant* inlined = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, handle < 0 ? bytes : nullptr,
                                                  handle < 0 ? size : 0, 1);
    g_variant_builder_add(&binary, "(s@ayht)", key, inlined, handle, static_cast<guint64>(size));
  }

  return send(page, site, name, text, g_variant_builder_end(&binary),
              g_unix_fd_list_get_length(descriptors) > 0 ? descriptors : nullptr);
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
  g_autoptr(JSCContext) js = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) global = jsc_context_get_global_object(js);
  g_autoptr(JSCValue) call = jsc_value_new_function_variadic(
      js, "call", G_CALLBACK(onCall), new CallSite{webkit_web_page_get_id(page), document, origin, uri != nullptr ? uri : ""},
      [](gpointer site) { delete static_cast<CallSite*>(site); }, JSC_TYPE_VALUE);
  // Neither writable nor configurable: no page script can put another function in its place.
  jsc_value_object_define_property_data(global, kCallFunction, static_cast<JSCValuePropertyFlags>(0), call);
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
