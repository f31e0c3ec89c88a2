/*
 * Turns the outcome of a page's request into a WebKit user message: text answers go through the
 * channel's encoder, while binary ones go through a part writer whose result decides the message's
 * form.
 */
#include "bridge/user_messages.hpp"

#include <utility>

#include "bridge/message.hpp"
#include "channel/codec.hpp"

namespace shell::bridge {
namespace {

// The caller's argument has already written the part when this body runs, so the writer's
// descriptor list is settled before it is read. A null part becomes a null reply.
WebKitUserMessage* partReply(channel::PartWriter& writer, GVariant* part) {
  if (part == nullptr) return nullptr;
  return writer.descriptors() != nullptr
             ? webkit_user_message_new_with_fd_list(channel::kBytes, part, writer.descriptors())
             : webkit_user_message_new(channel::kBytes, part);
}

}  // namespace

WebKitUserMessage* answerReply(bool ok, std::string_view text) {
  return webkit_user_message_new(channel::kAnswer, channel::encodeAnswer(ok, text));
}

WebKitUserMessage* bytesReply(const std::vector<std::uint8_t>& bytes) {
  channel::PartWriter writer(kInlineBinaryBytes);
  return partReply(writer, writer.part(bytes.data(), bytes.size()));
}

WebKitUserMessage* bytesReply(channel::Descriptor file, std::size_t size) {
  channel::PartWriter writer(kInlineBinaryBytes);
  return partReply(writer, writer.part(std::move(file), size));
}

}  // namespace shell::bridge
