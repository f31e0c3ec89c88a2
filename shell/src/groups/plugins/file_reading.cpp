/*
 * Reads a whole regular file into memory under a byte limit. The path is opened without blocking,
 * the open descriptor is inspected, and the content is then read until end of file into a buffer
 * that never grows past one byte over the limit.
 */
#include "plugins/file_reading.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace shell::plugins {
namespace {

std::string systemError(int number) { return g_strerror(number); }

}  // namespace

Result<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // `c_str()` would end at the NUL and open a different, shorter path.
  if (path.find('\0') != std::string::npos) return failure(systemError(EINVAL));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failure(systemError(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  struct stat info {};
  if (fstat(fd, &info) != 0) return failure(systemError(errno));
  if (S_ISDIR(info.st_mode)) return failure(systemError(EISDIR));
  if (!S_ISREG(info.st_mode)) return failure("not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return failure(tooLarge);

  // The size from fstat is only a hint: the file may grow while it is read.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t length = 0;
  for (;;) {
    if (length == bytes.size()) {
      // With a limit of 100 and a reported size of 40, the buffer grows 41, 82, 101; filling the
      // 101st byte proves the file too large.
      if (length > maxBytes) return failure(tooLarge);
      bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
    }
    const ssize_t count = read(fd, bytes.data() + length, bytes.size() - length);
    if (count < 0) {
      if (errno == EINTR) continue;
      return failure(systemError(errno));
    }
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace shell::plugins
