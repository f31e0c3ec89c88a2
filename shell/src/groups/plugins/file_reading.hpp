// Reading a whole file that a page named or that the user keeps, bounded:
// the operation groups read files on the main thread, so neither a FIFO nor
// a file that grows while it is read may hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell::plugins {

// The bytes of the regular file at `path`, at most `maxBytes` of them. The
// failure is the reason alone: the system's error text, "not a regular
// file" or "larger than <maxBytes> bytes". The file is opened without
// blocking, and anything but a regular file is refused once it is open.
Result<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace shell::plugins
