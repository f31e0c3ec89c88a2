// Large bytes cross between the web process and the application as a
// sealed memory file whose descriptor travels with the message: the
// receiver maps it instead of copying it through the message channel.
// Sealed, its size and contents can no longer change, so the receiver may
// trust what it maps for as long as it holds the mapping.
#pragma once

#include <cstddef>
#include <optional>

#include "channel/descriptor.hpp"

namespace shell::channel {

// A new sealed memory file holding a copy of `size` bytes at `data` (its
// descriptor, close-on-exec); none when one cannot be made.
Descriptor makeSealedFile(const void* data, std::size_t size);

// A private, copy-on-write view of a sealed file's bytes: writing to it
// changes the view only.
class SealedMapping {
 public:
  // Maps `fd` when it is a memory file sealed against shrinking, growing
  // and writing, of exactly `size` bytes; nothing otherwise.
  static std::optional<SealedMapping> map(int fd, std::size_t size);

  SealedMapping(SealedMapping&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
  SealedMapping(const SealedMapping&) = delete;
  SealedMapping& operator=(const SealedMapping&) = delete;
  SealedMapping& operator=(SealedMapping&&) = delete;
  ~SealedMapping();

  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Gives up the mapping: the caller unmaps it (unmapSealed) when done.
  void* release() {
    void* data = data_;
    data_ = nullptr;
    return data;
  }

 private:
  SealedMapping(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_;
  std::size_t size_;
};

void unmapSealed(void* data, std::size_t size);

}  // namespace shell::channel
