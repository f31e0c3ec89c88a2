/*
 * Makes and maps the sealed memory files that carry large bytes. makeSealedFile fills a file and
 * then seals it; SealedMapping::map checks seals and size before it maps, and the destructor
 * unmaps unless the mapping was moved or released.
 */
#include "channel/sealed_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace shell::channel {
namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

Descriptor makeSealedFile(const void* data, std::size_t size) {
  Descriptor file(memfd_create("shell-bridge-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return file;
  // The bytes go in first, because F_SEAL_WRITE stops later writes; F_SEAL_SEAL then fixes the set
  // of seals.
  if (!writeAll(file.get(), static_cast<const char*>(data), size) ||
      fcntl(file.get(), F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0)
    return Descriptor();
  return file;
}

std::optional<SealedMapping> SealedMapping::map(int fd, std::size_t size) {
  // Only a memory file answers for seals; any other descriptor is refused here.
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSeals) != kSeals) return std::nullopt;
  struct stat status {};
  // The size must match exactly, or reads past the file's end could fault. Zero is refused, as
  // mmap cannot map an empty range.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
      static_cast<std::size_t>(status.st_size) != size || size == 0)
    return std::nullopt;
  // A write-sealed file cannot be mapped shared and writable, so the mapping is private.
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  return SealedMapping(data, size);
}

SealedMapping::~SealedMapping() {
  if (data_ != nullptr) unmapSealed(data_, size_);
}

void unmapSealed(void* data, std::size_t size) { munmap(data, size); }

}  // namespace shell::channel
