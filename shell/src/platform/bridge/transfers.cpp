#include "bridge/transfers.hpp"

#include <algorithm>

namespace shell::bridge {

bool Transfers::fits(std::size_t more, std::string& error) const {
  if (more > kMaxHeldBytes - held_) {
    error = "more binary data under way than a web view may have (" + std::to_string(kMaxHeldBytes) + " bytes)";
    return false;
  }
  return true;
}

namespace {

// The bytes a base64 text of this length decodes to, at most.
std::size_t decodedLength(std::string_view base64) { return base64.size() / 4 * 3; }

std::string chunkTooLarge() { return "a chunk larger than " + std::to_string(Transfers::kChunkBytes) + " bytes"; }

}  // namespace

std::optional<Transfers::Id> Transfers::upload(Id id, std::string_view base64, std::size_t total,
                                              std::string& error) {
  if (decodedLength(base64) > kChunkBytes + 2) {
    error = chunkTooLarge();
    return std::nullopt;
  }
  if (id == 0 && !(id = start(total, error))) return std::nullopt;
  auto it = uploads_.find(id);
  if (it == uploads_.end()) {
    error = "no such upload";
    return std::nullopt;
  }
  // Whatever is wrong with a chunk ends its upload, and gives back its room.
  Upload& upload = it->second;
  const auto drop = [&](std::string reason) {
    held_ -= upload.total;
    uploads_.erase(it);
    error = std::move(reason);
    return std::nullopt;
  };
  if (decodedLength(base64) > upload.total - upload.bytes.size() + 2) return drop("an upload longer than it said it would be");
  const std::size_t before = upload.bytes.size();
  if (!appendBase64(base64, upload.bytes)) return drop("malformed upload");
  if (upload.bytes.size() - before > kChunkBytes) return drop(chunkTooLarge());
  if (upload.bytes.size() > upload.total) return drop("an upload longer than it said it would be");
  return id;
}

Transfers::Id Transfers::start(std::size_t total, std::string& error) {
  if (total > kMaxBinaryBytes) {
    error = "more binary data than a request may carry";
    return 0;
  }
  if (!fits(total, error) || !roomForOneMore(error)) return 0;
  const Id id = ++lastId_;
  Upload& upload = uploads_[id];
  upload.total = total;
  upload.bytes.reserve(total);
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
  if (it == uploads_.end() || it->second.bytes.size() != it->second.total) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(it->second.bytes);
  held_ -= it->second.total;
  uploads_.erase(it);
  return bytes;
}

std::optional<Transfers::Id> Transfers::offer(std::vector<std::uint8_t> bytes, std::string& error) {
  if (!fits(bytes.size(), error) || !roomForOneMore(error)) return std::nullopt;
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
  if (end == bytes.size()) {
    held_ -= bytes.size();
    answers_.erase(it);
  }
  return chunk;
}

void Transfers::clear() {
  uploads_.clear();
  answers_.clear();
  held_ = 0;
}

}  // namespace shell::bridge
