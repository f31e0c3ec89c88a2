#include "bridge/user_messages.hpp"

#include <unistd.h>

#include "bridge/message.hpp"
#include "channel/channel.hpp"
#include "channel/sealed_file.hpp"

namespace shell::bridge {

std::string_view viewOf(GVariant* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
  return data != nullptr ? std::string_view(data, size) : std::string_view();
}

Result<Binary> readBinary(GVariant* parts, GUnixFDList* descriptors) {
  if (g_variant_n_children(parts) > kMaxBinaryParts) return failure(tooManyBinaryMessage());
  Binary binary;
  std::size_t total = 0;
  GVariantIter iter;
  g_variant_iter_init(&iter, parts);
  const char* name = nullptr;
  GVariant* inlined = nullptr;
  gint32 handle = -1;
  guint64 size = 0;
  while (g_variant_iter_loop(&iter, "(&s@ayht)", &name, &inlined, &handle, &size)) {
    if (size > kMaxBinaryBytes) return failure(tooMuchBinaryMessage());
    total += size;
    if (total > kMaxBinaryBytes) return failure(tooMuchBinaryMessage());
    auto part = carriedPart(inlined, handle, size, descriptors);
    if (!part) return failure("invalid invoke request: malformed binary arguments");
    binary.push_back(BinaryArgument{name, part->first, std::move(part->second)});
  }
  return binary;
}

std::optional<Part> inlinePart(GVariant* bytes) {
  const std::string_view view = viewOf(bytes);
  std::shared_ptr<const void> owner(g_variant_ref(bytes), [](const void* owned) {
    g_variant_unref(static_cast<GVariant*>(const_cast<void*>(owned)));
  });
  return Part{{reinterpret_cast<const std::uint8_t*>(view.data()), view.size()}, std::move(owner)};
}

std::optional<Part> carriedPart(GVariant* inlined, gint32 handle, guint64 size, GUnixFDList* descriptors) {
  return handle < 0 ? inlinePart(inlined) : mappedPart(descriptors, handle, size);
}

std::optional<Part> mappedPart(GUnixFDList* descriptors, gint32 handle, guint64 size) {
  const int fd = descriptors != nullptr ? g_unix_fd_list_get(descriptors, handle, nullptr) : -1;
  auto mapping = fd >= 0 ? channel::SealedMapping::map(fd, size) : std::nullopt;
  if (fd >= 0) close(fd);
  if (!mapping) return std::nullopt;
  auto owner = std::make_shared<const channel::SealedMapping>(std::move(*mapping));
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(owner->data()), owner->size());
  return Part{bytes, std::move(owner)};
}

WebKitUserMessage* sealedBytesReply(int fd, std::size_t size) {
  g_autoptr(GUnixFDList) descriptors = g_unix_fd_list_new_from_array(&fd, 1);  // takes fd
  GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  return webkit_user_message_new_with_fd_list(channel::kBytes,
                                              g_variant_new("(@ayht)", none, 0, static_cast<guint64>(size)), descriptors);
}

WebKitUserMessage* bytesReply(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > kInlineBinaryBytes) {
    const int fd = channel::makeSealedFile(bytes.data(), bytes.size());
    if (fd >= 0) return sealedBytesReply(fd, bytes.size());
  }
  GVariant* inlined = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  return webkit_user_message_new(channel::kBytes,
                                 g_variant_new("(@ayht)", inlined, -1, static_cast<guint64>(bytes.size())));
}

WebKitUserMessage* answerReply(bool ok, const std::string& text) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
  return webkit_user_message_new(channel::kAnswer, g_variant_new("(b@ay)", ok, bytes));
}

}  // namespace shell::bridge
