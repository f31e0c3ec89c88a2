/*
 * Builds and reads the bridge's GVariant messages. The encoders return floating values; PartWriter
 * puts small bytes inline and larger ones in sealed files, whose duplicated descriptors gather in
 * one list that has to travel with the message. The decoders test the form first, then counts and
 * announced sizes, and touch a part's bytes last. decodeInvoke and decodeBytes move the
 * descriptors into a Handles before anything else. A Carried holds its own reference to its bytes,
 * while the results of decodeAnswer and decodeEvents point into the parameters.
 */
#include "channel/codec.hpp"

#include <utility>

#include "channel/sealed_file.hpp"

namespace shell::channel {
namespace {

constexpr const char* kDocumentType = "(t)";
// The command name travels as plain bytes, not as a string, so a NUL or malformed UTF-8 in it
// arrives intact and decodeInvoke can refuse each with its own reason.
constexpr const char* kInvokeType = "(tssay(ayht)a(s(ayht)))";
constexpr const char* kPartType = "(ayht)";
constexpr const char* kAnswerType = "(bay)";
constexpr const char* kEventsType = "(s)";
constexpr const char* kSettingsType = "(sbtttt)";

bool hasForm(GVariant* params, const char* type) {
  return params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(type));
}

// A child of a container, owned by the caller.
struct Child {
  Child(GVariant* container, gsize index) : value(g_variant_get_child_value(container, index)) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { g_variant_unref(value); }
  GVariant* value;
};

// GLib gives a null pointer for an empty array, which becomes an empty view. The view borrows from
// `array` and is good only while that value is held.
std::string_view bytesOf(GVariant* array) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(array, &size, 1));
  return data != nullptr ? std::string_view(data, size) : std::string_view();
}

std::string stringOf(GVariant* string) {
  gsize length = 0;
  const char* text = g_variant_get_string(string, &length);
  return std::string(text, length);
}

// The descriptors a message carried, all taken out of it at once, so that
// none stays open beyond the decoding however the message is made: each
// may be claimed by one part, and a list with any left unclaimed is not
// one either end writes.
class Handles {
 public:
  // Stealing empties the list and makes this object the owner, so the descriptors close with it on
  // early returns as well.
  explicit Handles(GUnixFDList* list) {
    if (list == nullptr) return;
    gint count = 0;
    gint* fds = g_unix_fd_list_steal_fds(list, &count);
    for (gint i = 0; i < count; ++i) fds_.emplace_back(fds[i]);
    g_free(fds);
    claimed_.assign(fds_.size(), false);
  }
  std::size_t count() const { return fds_.size(); }
  // The descriptor at `handle`, once; nothing past the end or claimed before.
  const Descriptor* claim(gint32 handle) {
    // A handle is an index into the list: with two descriptors, 0 and 1 can each be claimed once,
    // while 2, -2 or a second 0 give null.
    if (handle < 0 || static_cast<std::size_t>(handle) >= fds_.size() || claimed_[handle]) return nullptr;
    claimed_[handle] = true;
    return &fds_[handle];
  }
  bool allClaimed() const {
    for (bool claimed : claimed_)
      if (!claimed) return false;
    return true;
  }

 private:
  std::vector<Descriptor> fds_;
  std::vector<bool> claimed_;
};

// The size a part announces, read without touching its bytes.
std::uint64_t announcedSize(GVariant* part) {
  Child size(part, 2);
  return g_variant_get_uint64(size.value);
}

std::shared_ptr<const void> holding(GVariant* value) {
  return std::shared_ptr<const void>(g_variant_ref(value), [](const void* held) {
    g_variant_unref(static_cast<GVariant*>(const_cast<void*>(held)));
  });
}

// A part's bytes, when they are exactly what it announces: inline, or a
// sealed memory file of that size at a handle no other part claimed.
std::optional<Carried> readPart(GVariant* part, Handles& handles) {
  Child inlined(part, 0);
  Child handleValue(part, 1);
  const std::uint64_t size = announcedSize(part);
  const gint32 handle = g_variant_get_handle(handleValue.value);
  const std::string_view inside = bytesOf(inlined.value);
  // Only -1 means inline; any other negative handle fails in claim(). An announced size of 5 with
  // 4 bytes inline is refused.
  if (handle == -1) {
    if (inside.size() != size) return std::nullopt;
    return Carried{{reinterpret_cast<const std::uint8_t*>(inside.data()), inside.size()}, holding(inlined.value)};
  }
  const Descriptor* file = handles.claim(handle);
  if (file == nullptr || !inside.empty()) return std::nullopt;
  auto mapping = SealedMapping::map(file->get(), size);
  if (!mapping) return std::nullopt;
  // On the heap the mapping can be shared by copies of the Carried. It stays valid after Handles
  // closes the descriptor.
  auto owner = std::make_shared<const SealedMapping>(std::move(*mapping));
  return Carried{{static_cast<const std::uint8_t*>(owner->data()), owner->size()}, owner};
}

bool isUnicode(std::string_view text) { return g_utf8_validate_len(text.data(), text.size(), nullptr); }

}  // namespace

std::uint64_t documentNumber(std::uint32_t process, std::uint32_t serial) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Process 1 and
  // serial 2 give 0x100000002, from which processOf gets 1 back.
  return static_cast<std::uint64_t>(process) << 32 | serial;
}

std::uint32_t processOf(std::uint64_t document) { return static_cast<std::uint32_t>(document >> 32); }

// A part from its three values, built without a format string: every
// call's message has one.
static GVariant* partOf(GVariant* inlined, gint32 handle, std::size_t size) {
  GVariant* fields[] = {inlined, g_variant_new_handle(handle), g_variant_new_uint64(size)};
  return g_variant_new_tuple(fields, G_N_ELEMENTS(fields));
}

GVariant* PartWriter::part(const void* data, std::size_t size) {
  // The limit itself is still inline: with inlineBytes_ at 100, 100 bytes are copied into the
  // message and 101 go to a sealed file. Empty data therefore stays inline, as it must, because
  // SealedMapping::map refuses a size of 0.
  if (size <= inlineBytes_) return partOf(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1), -1, size);
  Descriptor file = makeSealedFile(data, size);
  return file ? part(std::move(file), size) : nullptr;
}

GVariant* PartWriter::part(GBytes* bytes) {
  const gsize size = g_bytes_get_size(bytes);
  if (size > inlineBytes_) return part(g_bytes_get_data(bytes, nullptr), size);
  return partOf(g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE), -1, size);
}

GVariant* PartWriter::part(Descriptor file, std::size_t size) {
  if (!descriptors_) descriptors_.reset(g_unix_fd_list_new());
  // Handles count up from 0 in the order of appending. `file` closes its own descriptor on return,
  // which leaves the list's duplicate open.
  const gint32 handle = g_unix_fd_list_append(descriptors_.get(), file.get(), nullptr);  // a duplicate
  if (handle < 0) return nullptr;
  return partOf(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1), handle, size);
}

GVariant* encodeDocument(std::uint64_t document) { return g_variant_new(kDocumentType, document); }

std::optional<std::uint64_t> decodeDocument(GVariant* params) {
  if (!hasForm(params, kDocumentType)) return std::nullopt;
  Child number(params, 0);
  return g_variant_get_uint64(number.value);
}

GVariant* encodeInvoke(PartWriter& writer, std::uint64_t document, const std::string& origin, const std::string& uri,
                       GBytes* name, GBytes* arguments, const std::vector<OutgoingBinary>& binary) {
  g_autoptr(GVariant) argumentsPart = writer.part(arguments);
  if (argumentsPart == nullptr) return nullptr;
  // Sinking makes this reference the one g_autoptr drops, and the tuple below takes another. Left
  // floating, the tuple would adopt the only reference, and the release on return would free a
  // value it still uses.
  g_variant_ref_sink(argumentsPart);
  // Most calls carry no bytes: no builder is made for them.
  GVariant* none = binary.empty() ? g_variant_new_array(G_VARIANT_TYPE("(s(ayht))"), nullptr, 0) : nullptr;
  g_auto(GVariantBuilder) parts = G_VARIANT_BUILDER_INIT(G_VARIANT_TYPE("a(s(ayht))"));
  for (const OutgoingBinary& each : binary) {
    GVariant* bytes = writer.part(each.data, each.size);
    if (bytes == nullptr) return nullptr;
    g_variant_builder_add(&parts, "(s@(ayht))", each.name.c_str(), bytes);
  }
  // Built from its parts, not through a format string: this is every call's message.
  GVariant* fields[] = {g_variant_new_uint64(document), g_variant_new_string(origin.c_str()),
                        g_variant_new_string(uri.c_str()),
                        g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, name, TRUE), argumentsPart,
                        none != nullptr ? none : g_variant_builder_end(&parts)};
  return g_variant_new_tuple(fields, G_N_ELEMENTS(fields));
}

std::optional<std::uint64_t> invokeDocument(GVariant* params) {
  if (!hasForm(params, kInvokeType)) return std::nullopt;
  Child number(params, 0);
  return g_variant_get_uint64(number.value);
}

Decoded<InvokeMessage> decodeInvoke(GVariant* params, GUnixFDList* descriptors, const Limits& limits) {
  // Comes before the form check so that the descriptors of a malformed message are closed too.
  Handles handles(descriptors);
  if (!hasForm(params, kInvokeType)) return Refusal::Malformed;
  Child binary(params, 5);
  // Counts first: a list of a million parts costs no more than one of nine.
  const gsize binaryCount = g_variant_n_children(binary.value);
  if (binaryCount > limits.binaryParts) return Refusal::TooManyBinary;
  // At most one descriptor for the arguments and one for each binary argument: three binary
  // arguments allow four.
  if (handles.count() > binaryCount + 1) return Refusal::Malformed;

  Child arguments(params, 4), name(params, 3);
  const std::string_view nameBytes = bytesOf(name.value);
  const std::uint64_t argumentsSize = announcedSize(arguments.value);
  // Subtracting after the first test cannot wrap, whereas adding two announced sizes could. With a
  // limit of 100 and arguments of 90, a name of 11 bytes is refused because 11 > 10.
  if (argumentsSize > limits.requestBytes || nameBytes.size() > limits.requestBytes - argumentsSize)
    return Refusal::TooLarge;
  // Tested before isUnicode, which also fails on a NUL and would hide this reason behind the
  // other.
  if (nameBytes.find('\0') != std::string_view::npos) return Refusal::NameHasNul;
  if (!isUnicode(nameBytes)) return Refusal::NameNotUnicode;

  InvokeMessage message;
  std::uint64_t requestBytes = nameBytes.size() + argumentsSize;
  std::uint64_t binaryBytes = 0;
  for (gsize i = 0; i < binaryCount; ++i) {
    Child entry(binary.value, i);
    Child entryName(entry.value, 0);
    std::string named = stringOf(entryName.value);
    if ((requestBytes += named.size()) > limits.requestBytes) return Refusal::TooLarge;
    Child part(entry.value, 1);
    const std::uint64_t size = announcedSize(part.value);
    // binaryBytes stays within the limit, so the subtraction cannot wrap. With a limit of 1000 and
    // 600 taken, a part announcing 500 is refused before its file is mapped.
    if (size > limits.binaryBytes - binaryBytes) return Refusal::TooMuchBinary;
    binaryBytes += size;
    auto bytes = readPart(part.value, handles);
    if (!bytes) return Refusal::Malformed;
    message.binary.push_back({std::move(named), *std::move(bytes)});
  }
  auto text = readPart(arguments.value, handles);
  // Leftover descriptors can be told only now, after the last part has claimed its handle.
  if (!text || !handles.allClaimed()) return Refusal::Malformed;

  Child document(params, 0), origin(params, 1), uri(params, 2);
  message.document = g_variant_get_uint64(document.value);
  message.origin = stringOf(origin.value);
  message.uri = stringOf(uri.value);
  message.name = std::string(nameBytes);
  message.arguments = *std::move(text);
  // A 4-byte name, 20 bytes of arguments and one binary argument of 1000 bytes under a 3-byte name
  // give 1027; origin and uri are not counted.
  message.size = requestBytes + binaryBytes;
  return message;
}

GVariant* encodeAnswer(bool ok, std::string_view json) {
  GVariant* text = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, json.data(), json.size(), 1);
  return g_variant_new("(b@ay)", ok, text);
}

std::optional<Answer> decodeAnswer(GVariant* params) {
  if (!hasForm(params, kAnswerType)) return std::nullopt;
  Child ok(params, 0), json(params, 1);
  // The text lies in the parameters, which outlive the children.
  return Answer{g_variant_get_boolean(ok.value) != FALSE, bytesOf(json.value)};
}

std::optional<Carried> decodeBytes(GVariant* params, GUnixFDList* descriptors, std::uint64_t limit) {
  Handles handles(descriptors);
  // The form is tested first because announcedSize reads child 2, and the limit before readPart
  // maps a file.
  if (!hasForm(params, kPartType) || announcedSize(params) > limit) return std::nullopt;
  auto bytes = readPart(params, handles);
  if (!bytes || !handles.allClaimed()) return std::nullopt;
  return bytes;
}

GVariant* encodeEvents(const std::string& text) { return g_variant_new(kEventsType, text.c_str()); }

// The view points into `params`, which keeps the string after the child reference is dropped, so
// the caller must hold `params` while using it.
std::optional<std::string_view> decodeEvents(GVariant* params) {
  if (!hasForm(params, kEventsType)) return std::nullopt;
  Child text(params, 0);
  gsize length = 0;
  const char* data = g_variant_get_string(text.value, &length);
  return std::string_view(data, length);
}

GVariant* encodeSettings(const Settings& settings) {
  const Limits& limits = settings.limits;
  return g_variant_new(kSettingsType, settings.pageOrigin.c_str(), static_cast<gboolean>(settings.remoteGrants),
                       static_cast<guint64>(limits.requestBytes), static_cast<guint64>(limits.binaryBytes),
                       static_cast<guint64>(limits.binaryParts), static_cast<guint64>(limits.inlineBytes));
}

std::optional<Settings> decodeSettings(GVariant* params) {
  if (!hasForm(params, kSettingsType)) return std::nullopt;
  const char* origin = nullptr;
  gboolean remote = FALSE;
  guint64 request = 0, binaryBytes = 0, binaryParts = 0, inlineBytes = 0;
  g_variant_get(params, "(&sbtttt)", &origin, &remote, &request, &binaryBytes, &binaryParts, &inlineBytes);
  // `origin` is borrowed from `params` and copied here. The four limits share one type and go by
  // position, so reordering them in Limits or in the format alone would swap them unnoticed.
  return Settings{origin, remote != FALSE, Limits{request, binaryBytes, binaryParts, inlineBytes}};
}

}  // namespace shell::channel
