// What the shell's private script world posts to the native handler, read
// from the engine's values. It posts:
//
//   "<request text>"                          a request (see message.hpp)
//   ["request", text, name, part, ...]        a request with binary
//                                             arguments, or a long one; a
//                                             part is the bytes as base64,
//                                             or the id of an upload that
//                                             holds them; a long text is
//                                             the id of the upload of its
//                                             UTF-8 bytes
//   ["upload", id, base64, total]             a chunk of a large argument of
//                                             `total` bytes (id 0 starts an
//                                             upload); answered with its id
//   ["pull", id, offset]                      a chunk of a large answer;
//                                             answered with it as base64
//
// The engine's script messages carry no binary type: bytes cross as base64
// text, a chunk at a time when they are large (see transfers.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "bridge/message.hpp"
#include "bridge/transfers.hpp"
#include "core/glib_ownership.hpp"
#include "shell/result.hpp"

namespace shell::bridge {

// The bytes as text (what the engine gives a string as: UTF-8).
inline std::string_view textOf(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data != nullptr ? std::string_view(data, size) : std::string_view();
}

// A posted request: its text, and the bytes of its binary arguments.
struct Posted {
  GBytesPtr text;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> binary;
};

// Reads a request, taking its binary arguments' uploads from `transfers`;
// the refusal when the post is not a request.
Result<Posted> readRequest(JSCValue* value, Transfers& transfers);

// Answers an "upload" or "pull" post through `reply` and returns true; false
// (nothing answered) for any other post.
bool answerTransfer(JSCValue* value, WebKitScriptMessageReply* reply, Transfers& transfers);

// The reply to a request whose answer is bytes: [base64] when they fit in
// one chunk, otherwise [id, size] of an answer kept in `transfers` to be
// pulled; the refusal when the web view has too much under way.
Result<GObjectPtr<JSCValue>> bytesReply(JSCContext* js, std::vector<std::uint8_t> bytes, Transfers& transfers);

}  // namespace shell::bridge
