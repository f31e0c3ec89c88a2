/*
 * Keeps large binary data between script messages, as uploads that grow chunk by chunk and answers
 * handed out the same way. Both draw on one byte count, held_, and one id counter. An upload is
 * charged its declared total at its start and released when taken or dropped; an answer is charged
 * when offered and released with its last chunk.
 */
#include "bridge/transfers.hpp"

#include <algorithm>

namespace shell::bridge {

Result<void> Transfers::roomFor(std::size_t bytes) const {
  // Subtracting instead of adding keeps a huge size from wrapping around; it relies on held_ never
  // passing kMaxHeldBytes.
  if (bytes > kMaxHeldBytes - held_)
    return failure("more binary data under way than a web view may have (" + std::to_string(kMaxHeldBytes) +
                   " bytes)");
  if (uploads_.size() + answers_.size() >= kMaxUnderWay)
    return failure("more binary transfers under way than a web view may have (" + std::to_string(kMaxUnderWay) +
                   ")");
  return {};
}

namespace {

// The bytes a base64 text of this length decodes to, at most.
std::size_t decodedLength(std::string_view base64) { return base64.size() / 4 * 3; }

std::string chunkTooLarge() { return "a chunk larger than " + std::to_string(Transfers::kChunkBytes) + " bytes"; }

}  // namespace

Result<Transfers::Id> Transfers::upload(Id id, std::string_view base64, std::size_t total) {
  if (decodedLength(base64) > kChunkBytes + 2) return failure(chunkTooLarge());
  if (id == 0) {
    Result<Id> started = start(total);
    if (!started) return started;
    id = *started;
  }
  auto it = uploads_.find(id);
  if (it == uploads_.end()) return failure("no such upload");
  // Whatever is wrong with a chunk ends its upload, and gives back its room.
  Upload& upload = it->second;
  // After the erase both the iterator and the upload reference dangle, so each use returns at
  // once.
  const auto drop = [&](std::string reason) {
    held_ -= upload.total;
    uploads_.erase(it);
    return failure(std::move(reason));
  };
  // The subtraction cannot wrap, as the last check below keeps the stored bytes within the total.
  // Two bytes of slack allow for padding: a total of 5 arrives as eight characters, estimated at
  // 6.
  if (decodedLength(base64) > upload.total - upload.bytes.size() + 2) return drop("an upload longer than it said it would be");
  const std::size_t before = upload.bytes.size();
  if (!appendBase64(base64, upload.bytes)) return drop("malformed upload");
  if (upload.bytes.size() - before > kChunkBytes) return drop(chunkTooLarge());
  if (upload.bytes.size() > upload.total) return drop("an upload longer than it said it would be");
  return id;
}

Result<Transfers::Id> Transfers::start(std::size_t total) {
  if (total > kMaxBinaryBytes) return failure("more binary data than a request may carry");
  if (auto room = roomFor(total); !room) return failure(room.error());
  const Id id = ++lastId_;
  Upload& upload = uploads_[id];
  upload.total = total;
  upload.bytes.reserve(total);
  held_ += total;
  return id;
}

std::optional<std::vector<std::uint8_t>> Transfers::takeUpload(Id id) {
  auto it = uploads_.find(id);
  // An unfinished upload stays in place and can still grow; a finished one can be taken once.
  if (it == uploads_.end() || it->second.bytes.size() != it->second.total) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(it->second.bytes);
  held_ -= it->second.total;
  uploads_.erase(it);
  return bytes;
}

Result<Transfers::Id> Transfers::offer(std::vector<std::uint8_t> bytes) {
  if (auto room = roomFor(bytes.size()); !room) return failure(room.error());
  held_ += bytes.size();
  const Id id = ++lastId_;
  answers_.emplace(id, std::move(bytes));
  return id;
}

std::optional<std::string> Transfers::pull(Id id, std::size_t offset) {
  auto it = answers_.find(id);
  if (it == answers_.end() || offset % kChunkBytes != 0 || offset >= it->second.size()) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = it->second;
  const std::size_t end = std::min(bytes.size(), offset + kChunkBytes);
  std::string chunk = encodeBase64(std::span(bytes).subspan(offset, end - offset));
  // Serving the final chunk frees the answer, so it has to be pulled last and cannot be asked for
  // twice.
  if (end == bytes.size()) {
    held_ -= bytes.size();
    answers_.erase(it);
  }
  return chunk;
}

void Transfers::clear() {
  uploads_.clear();
  answers_.clear();
  // lastId_ is not reset, so an id from before the clear does not name a later transfer.
  held_ = 0;
}

}  // namespace shell::bridge
