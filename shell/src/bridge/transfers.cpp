/*
 * Holds binary data that crosses the bridge in chunks: uploads grow until they are taken whole,
 * and answers are pulled piece by piece. Both kinds share one id counter, one limit on their
 * number and one byte budget, held_. An upload is charged its full announced size at the start, so
 * later chunks need no budget check.
 */
#include "bridge/transfers.hpp"

#include <algorithm>

namespace shell::bridge {

bool Transfers::fits(std::size_t more, std::string& error) const {
  // Subtracting keeps a huge `more` from overflowing a sum. It relies on held_ never exceeding
  // kMaxHeldBytes, which holds because bytes are added only after this check.
  if (more > kMaxHeldBytes - held_) {
    error = "more binary data under way than a web view may have (" + std::to_string(kMaxHeldBytes) + " bytes)";
    return false;
  }
  return true;
}

std::optional<Transfers::Id> Transfers::upload(Id id, std::vector<std::uint8_t> chunk, std::size_t total,
                                              std::string& error) {
  if (chunk.size() > kChunkBytes) {
    error = "a chunk larger than " + std::to_string(kChunkBytes) + " bytes";
    return std::nullopt;
  }
  // Id 0 asks for a new upload; ids are incremented before use.
  if (id == 0) return start(std::move(chunk), total, error);
  auto it = uploads_.find(id);
  if (it == uploads_.end()) {
    error = "no such upload";
    return std::nullopt;
  }
  Upload& upload = it->second;
  // The stored bytes never exceed the total, so the difference cannot wrap. With 10 announced and
  // 8 stored, a chunk of 3 drops the whole upload and returns all 10 to the budget.
  if (chunk.size() > upload.total - upload.bytes.size()) {
    held_ -= upload.total;
    uploads_.erase(it);
    error = "an upload longer than it said it would be";
    return std::nullopt;
  }
  upload.bytes.insert(upload.bytes.end(), chunk.begin(), chunk.end());
  return id;
}

std::optional<Transfers::Id> Transfers::start(std::vector<std::uint8_t> chunk, std::size_t total,
                                              std::string& error) {
  if (total > kMaxBinaryBytes) {
    error = "more binary data than a request may carry";
    return std::nullopt;
  }
  if (chunk.size() > total) {
    error = "an upload longer than it said it would be";
    return std::nullopt;
  }
  if (!fits(total, error) || !roomForOneMore(error)) return std::nullopt;
  const Id id = ++lastId_;
  Upload& upload = uploads_[id];
  upload.total = total;
  upload.bytes.reserve(total);
  upload.bytes.insert(upload.bytes.end(), chunk.begin(), chunk.end());
  held_ += total;
  return id;
}

bool Transfers::roomForOneMore(std::string& error) const {
  if (uploads_.size() + answers_.size() < kMaxUnderWay) return true;
  error = "more binary transfers under way than a web view may have (" + std::to_string(kMaxUnderWay) + ")";
  return false;
}

std::optional<std::vector<std::uint8_t>> Transfers::takeUpload(Id id) {
  auto it = uploads_.find(id);
  // An incomplete upload stays where it is, so it can still be continued and taken later.
  if (it == uploads_.end() || it->second.bytes.size() != it->second.total) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(it->second.bytes);
  held_ -= it->second.total;
  uploads_.erase(it);
  return bytes;
}

std::optional<Transfers::Id> Transfers::offer(std::vector<std::uint8_t> bytes, std::string& error) {
  if (!fits(bytes.size(), error) || !roomForOneMore(error)) return std::nullopt;
  // The size is counted before the move below empties `bytes`.
  held_ += bytes.size();
  const Id id = ++lastId_;
  answers_.emplace(id, std::move(bytes));
  return id;
}

std::optional<std::vector<std::uint8_t>> Transfers::pull(Id id, std::size_t offset) {
  auto it = answers_.find(id);
  // Offsets have to fall on chunk boundaries. An answer of two chunks and one byte is read at 0,
  // kChunkBytes and twice kChunkBytes; the last read returns one byte.
  if (it == answers_.end() || offset % kChunkBytes != 0 || offset >= it->second.size()) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = it->second;
  const std::size_t end = std::min(bytes.size(), offset + kChunkBytes);
  std::vector<std::uint8_t> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(end));
  // Reading the final chunk discards the answer, so it has to be asked for last.
  if (end == bytes.size()) {
    held_ -= bytes.size();
    answers_.erase(it);
  }
  return chunk;
}

// lastId_ is left alone, so ids from before the clearing are not handed out again.
void Transfers::clear() {
  uploads_.clear();
  answers_.clear();
  held_ = 0;
}

}  // namespace shell::bridge
