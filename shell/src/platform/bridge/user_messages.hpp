// The user messages of the bridge as the application reads and writes
// them (their forms are in channel/channel.hpp): a request's parts, and the
// replies that settle the page's promise.
#pragma once

#include <gio/gunixfdlist.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/message.hpp"
#include "shell/result.hpp"

namespace shell::bridge {

// The bytes of an `ay` value, where they lie.
std::string_view viewOf(GVariant* bytes);

using Binary = std::vector<BinaryArgument>;

// The binary arguments of an "invoke" message: inline, or mapped from the
// sealed files its descriptor list carries; the refusal when they are not
// what the message claims or pass the limits.
Result<Binary> readBinary(GVariant* parts, GUnixFDList* descriptors);

// Bytes as a message carries them, inline (`ay`) or as a sealed file of
// `size` bytes at `handle` in its descriptor list, and what keeps them
// alive: nothing when a sealed file is not what the message claims.
using Part = std::pair<std::span<const std::uint8_t>, std::shared_ptr<const void>>;
std::optional<Part> inlinePart(GVariant* bytes);
std::optional<Part> mappedPart(GUnixFDList* descriptors, gint32 handle, guint64 size);
// Either of the two, as `handle` says (-1: inline).
std::optional<Part> carriedPart(GVariant* inlined, gint32 handle, guint64 size, GUnixFDList* descriptors);

// The reply that fulfils the page's promise with `bytes`: inline when they
// are few, else a sealed file the web process maps.
WebKitUserMessage* bytesReply(const std::vector<std::uint8_t>& bytes);
// The same for `size` bytes already in the sealed file `fd`, which it takes.
WebKitUserMessage* sealedBytesReply(int fd, std::size_t size);

// The reply that fulfils the page's promise with the value of JSON `text`,
// or, when not `ok`, rejects it with that value.
WebKitUserMessage* answerReply(bool ok, const std::string& text);

}  // namespace shell::bridge
