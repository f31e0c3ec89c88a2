/*
 * Gives page script a function that sends the view hand-built invoke messages, without the checks
 * and the encoder that ordinary calls go through. The script names a craft, whose maker builds the
 * parts and descriptors for the current document. onCraft packs them with the site's origin and
 * address and sends them, and onReply resolves the promise with text that tells an answer from a
 * refusal. A dropped message leaves the promise pending, so a test that expects one needs a time
 * limit of its own.
 */
#include "crafted_messages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channel/codec.hpp"
#include "channel/sealed_file.hpp"
#include "engine_values.hpp"
#include "extension_state.hpp"

namespace shell::extension {
namespace {

// A message's parts as a crafted sender chooses them: any handles, any
// announced sizes, any descriptors beside them.
struct Crafted {
  std::uint64_t document;
  GVariant* arguments;  // (ayht), floating
  GVariant* binary;     // a(s(ayht)), floating
  std::vector<int> descriptors;  // taken
};

// A handle of -1 goes with bytes carried inline; otherwise it is an index into the message's
// descriptor list. The size is only announced and never compared with the content: part("", 0,
// kFile - 1) announces 307199 bytes for a file of 307200.
GVariant* part(const std::string& inlined, gint32 handle, guint64 size) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inlined.data(), inlined.size(), 1);
  return g_variant_new("(@ayht)", bytes, handle, size);
}

GVariant* noBinary() { return g_variant_new_array(G_VARIANT_TYPE("(s(ayht))"), nullptr, 0); }

// release() hands the descriptor to the caller, which passes it on through Crafted::descriptors.
int sealed(std::size_t size) {
  const std::string bytes(size, ' ');
  return channel::makeSealedFile(bytes.data(), bytes.size()).release();
}

int unsealed(std::size_t size) {
  // Without MFD_ALLOW_SEALING the kernel lets no seal be added to this file later either.
  const int fd = memfd_create("crafted", MFD_CLOEXEC);
  const std::string bytes(size, ' ');
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {}
  return fd;
}

int pipeEnd() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  // With the write end closed, a read from the other end meets end of file instead of blocking.
  close(ends[1]);
  return ends[0];
}

constexpr std::size_t kFile = 300 * 1024;  // above what travels inside a message

using Maker = std::function<Crafted(std::uint64_t document)>;

// The map is built once, but a maker runs for each call, so every message gets fresh variants and
// descriptors.
const std::map<std::string, Maker>& crafts() {
  static const std::map<std::string, Maker> made = {
      {"well formed", [](std::uint64_t d) { return Crafted{d, part("{}", -1, 2), noBinary(), {}}; }},
      {"a million binary entries",
       [](std::uint64_t d) {
         g_auto(GVariantBuilder) entries = G_VARIANT_BUILDER_INIT(G_VARIANT_TYPE("a(s(ayht))"));
         // Sinking gives the autoptr a full reference, so the same entry can be added a million
         // times; the first add would otherwise take over the floating one.
         g_autoptr(GVariant) empty = g_variant_ref_sink(g_variant_new("(s@(ayht))", "", part("", -1, 0)));
         for (int i = 0; i < 1000000; ++i) g_variant_builder_add_value(&entries, empty);
         return Crafted{d, part("{}", -1, 2), g_variant_builder_end(&entries), {}};
       }},
      {"inline, announced smaller", [](std::uint64_t d) { return Crafted{d, part("{\"a\":1}", -1, 2), noBinary(), {}}; }},
      {"inline, announced larger", [](std::uint64_t d) { return Crafted{d, part("{}", -1, 100), noBinary(), {}}; }},
      {"70 MiB of binary bytes announced as none",
       [](std::uint64_t d) {
         g_auto(GVariantBuilder) entries = G_VARIANT_BUILDER_INIT(G_VARIANT_TYPE("a(s(ayht))"));
         // 70 << 20 is 73400320 bytes, carried inline while the announced size is 0.
         g_variant_builder_add(&entries, "(s@(ayht))", "b", part(std::string(70 << 20, 'x'), -1, 0));
         return Crafted{d, part("{}", -1, 2), g_variant_builder_end(&entries), {}};
       }},
      {"sealed, announced smaller",
       [](std::uint64_t d) { return Crafted{d, part("", 0, kFile - 1), noBinary(), {sealed(kFile)}}; }},
      {"sealed, announced larger",
       [](std::uint64_t d) { return Crafted{d, part("", 0, kFile + 1), noBinary(), {sealed(kFile)}}; }},
      {"descriptors beyond the handles used",
       [](std::uint64_t d) { return Crafted{d, part("{}", -1, 2), noBinary(), {sealed(kFile), sealed(kFile), pipeEnd()}}; }},
      {"a handle past the list's end",
       [](std::uint64_t d) { return Crafted{d, part("", 5, kFile), noBinary(), {sealed(kFile)}}; }},
      {"an unsealed memory file",
       [](std::uint64_t d) { return Crafted{d, part("", 0, kFile), noBinary(), {unsealed(kFile)}}; }},
      {"a pipe", [](std::uint64_t d) { return Crafted{d, part("", 0, kFile), noBinary(), {pipeEnd()}}; }},
      {"the next document's number",
       [](std::uint64_t d) { return Crafted{d + 1, part("{}", -1, 2), noBinary(), {}}; }},
      {"another process's document",
       [](std::uint64_t d) { return Crafted{d ^ (std::uint64_t{1} << 40), part("{}", -1, 2), noBinary(), {}}; }},
  };
  return made;
}

void onReply(GObject* page, GAsyncResult* result, gpointer data) {
  // Taking ownership first frees the waiting call on the early return as well.
  std::unique_ptr<WaitingCall> waiting(static_cast<WaitingCall*>(data));
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
  if (reply == nullptr) return;  // dropped: the promise never settles
  auto answer = channel::decodeAnswer(webkit_user_message_get_parameters(reply));
  // A reply that decodeAnswer cannot read also counts as answered; only a decoded refusal changes
  // the text.
  std::string text = "answered";
  if (answer && !answer->ok) text = "refused: " + std::string(answer->json);
  // A refusal resolves the promise too; rejection is kept for an unknown craft name.
  settleWith(waiting->context, waiting->resolve, stringValue(waiting->context, text));
}

JSValueRef onCraft(JSContextRef js, JSObjectRef function, JSObjectRef, size_t count, const JSValueRef args[],
                   JSValueRef*) {
  const auto* site = static_cast<const CallSite*>(JSObjectGetPrivate(function));
  WebKitWebPage* page = webkit_web_extension_get_page(extensionState().extension, site->pageId);
  if (page == nullptr || count < 1) return JSValueMakeUndefined(js);
  const Utf8 kind = utf8Of(js, args[0], 1024);
  auto craft = crafts().find(std::string(kind.view()));
  if (craft == crafts().end()) return rejectedWith(js, "no such crafted message");
  Crafted crafted = craft->second(site->document);
  // The name travels as a byte array: 19 is its length without the terminating NUL.
  GVariant* name = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "get_organization_id", 19, 1);
  // Origin, address and command name are the same for every craft, so a different outcome comes
  // from the document number, the parts or the descriptors.
  GVariant* fields[] = {g_variant_new_uint64(crafted.document), g_variant_new_string(site->origin.c_str()),
                        g_variant_new_string(site->uri.c_str()), name, crafted.arguments, crafted.binary};
  // The tuple takes over the floating fields, and the message then takes the floating tuple, so
  // nothing here is released by hand.
  GVariant* params = g_variant_new_tuple(fields, G_N_ELEMENTS(fields));
  g_autoptr(GUnixFDList) descriptors = g_unix_fd_list_new();
  for (int fd : crafted.descriptors) {
    channel::Descriptor owned(fd);
    // Appending duplicates the descriptor, so the original remains this loop's to close.
    if (owned) g_unix_fd_list_append(descriptors, owned.get(), nullptr);
  }
  JSObjectRef resolve = nullptr, reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(js, &resolve, &reject, nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new_with_fd_list(channel::kInvoke, params, descriptors),
                                       nullptr, onReply, new WaitingCall(js, resolve, reject));
  return promise;
}

}  // namespace

// Takes ownership of the site, which the class's finalizer deletes when the function object is
// collected. The caller must therefore pass a CallSite of its own, not the one given to the
// ordinary call function.
void defineCraftedSender(JSContextRef js, CallSite* site) {
  static const JSClassRef craftedSender = functionClassWithSite(onCraft);
  JSObjectRef sender = JSObjectMake(js, craftedSender, site);
  EngineString name("__SHELL_CRAFTED__");
  // Hidden from enumeration only: page script can still replace or delete this property.
  JSObjectSetProperty(js, JSContextGetGlobalObject(js), name.get(), sender, kJSPropertyAttributeDontEnum, nullptr);
}

}  // namespace shell::extension
