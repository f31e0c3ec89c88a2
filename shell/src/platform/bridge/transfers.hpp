// Large binary data crosses between a web view's page and native code in
// chunks, so that no single message holds the main thread for long: the
// shell's private script world uploads a large argument a chunk at a time
// before it sends the request that names it, and pulls a large answer a
// chunk at a time after the request names it. This is the store of one web
// view for the pieces in between. It holds nothing longer than its
// document: the bridge clears it when the next document commits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/message.hpp"
#include "shell/result.hpp"

namespace shell::bridge {

class Transfers {
 public:
  // The bytes of one chunk, before base64. Small enough that a chunk's
  // decoding or encoding costs the main thread a few milliseconds, large
  // enough that a few MiB take a few messages.
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
  // What one web view may have under way, uploads and answers together:
  // two of the largest binary requests.
  static constexpr std::size_t kMaxHeldBytes = 2 * kMaxBinaryBytes;
  static constexpr std::size_t kMaxUnderWay = 16;

  using Id = std::uint64_t;

  // Adds a chunk to upload `id`, or starts a new upload of `total` bytes
  // when `id` is 0 (its room is taken at once, so that the chunks are not
  // copied again as it grows); the upload's id, or why the chunk is refused.
  // The chunk comes as the base64 text it crossed as, and is decoded into
  // its place.
  Result<Id> upload(Id id, std::string_view base64, std::size_t total);
  // The bytes of a finished upload, which is then gone; nothing when there
  // is no such upload or it is not complete.
  std::optional<std::vector<std::uint8_t>> takeUpload(Id id);

  // Keeps an answer's bytes to be pulled; its id, or the refusal when the
  // web view has too much under way.
  Result<Id> offer(std::vector<std::uint8_t> bytes);
  // The chunk of answer `id` that starts at `offset` (a multiple of
  // kChunkBytes), as base64 text; the answer is gone once its last chunk is
  // pulled. Nothing when there is no such answer or chunk.
  std::optional<std::string> pull(Id id, std::size_t offset);

  // Drops everything under way (the document is gone).
  void clear();
  std::size_t heldBytes() const { return held_; }

 private:
  struct Upload {
    std::size_t total = 0;
    std::vector<std::uint8_t> bytes;
  };
  // Opens an upload of `total` bytes, its room taken; the refusal when it
  // would pass the bounds.
  Result<Id> start(std::size_t total);
  // Whether one more transfer of `bytes` stays within the web view's bounds
  // (bytes held, transfers under way); the refusal when it would not.
  Result<void> roomFor(std::size_t bytes) const;

  Id lastId_ = 0;
  std::size_t held_ = 0;  // what uploads will hold once complete, and the answers
  std::map<Id, Upload> uploads_;
  std::map<Id, std::vector<std::uint8_t>> answers_;
};

}  // namespace shell::bridge
