// The replies that settle a page's promise, as WebKit user messages (their
// forms are the channel's, channel/codec.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "channel/descriptor.hpp"

namespace shell::bridge {

// Fulfils the page's promise with the value of JSON `text`, or, when not
// `ok`, rejects it with that value.
WebKitUserMessage* answerReply(bool ok, std::string_view text);

// Fulfils the page's promise with `bytes`: inside the reply when they are
// few, else in a sealed file the web process maps; null when no file could
// be made.
WebKitUserMessage* bytesReply(const std::vector<std::uint8_t>& bytes);
// The same for `size` bytes already in the sealed file `file`.
WebKitUserMessage* bytesReply(channel::Descriptor file, std::size_t size);

}  // namespace shell::bridge
