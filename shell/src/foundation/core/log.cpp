/*
 * Writes prefixed lines to standard error, but only when the environment asks for this domain; the
 * public functions differ just in the level they pass on.
 */
#include "core/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace shell::log {
namespace {

constexpr std::string_view kDomain = "shell";

bool domainRequested(std::string_view list) {
  // G_MESSAGES_DEBUG is a list of domains separated by blanks or commas.
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(" ,", start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view word = list.substr(start, end - start);
    if (word == "all" || word == kDomain) return true;
    // For "gtk,shell" the first word ends at 3, so the next starts at 4. At the last word `end` is
    // the list's size, and this step ends the loop.
    start = end + 1;
  }
  return false;
}

void write(std::string_view level, std::string_view message) {
  if (!enabled()) return;
  std::string line = std::string(kDomain) + "-" + std::string(level) + ": " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

bool enabled() {
  // Read once, on the first call; later changes to the variable have no effect.
  static const bool requested = [] {
    const char* value = std::getenv("G_MESSAGES_DEBUG");
    return value != nullptr && domainRequested(value);
  }();
  return requested;
}

void debug(std::string_view message) { write("DEBUG", message); }
void error(std::string_view message) { write("ERROR", message); }

}  // namespace shell::log
