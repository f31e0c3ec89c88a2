/*
 * Parses a semantic version strictly and prints it back. The parser peels the text from the right:
 * first the build part after "+", then the pre-release part after "-", and what remains must be
 * exactly three numbers. Any part that breaks the rules makes the whole result empty; there is no
 * partial version.
 */
#include "shell/semver.hpp"

#include <charconv>

namespace shell {
namespace {

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::uint64_t> parseNumber(std::string_view s) {
  // "0" passes but "01" does not. An empty part, as in "1..3", fails in isDigits.
  if (!isDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // Digits alone can still exceed 64 bits; from_chars then reports an error and the version is
  // refused.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool isIdentifierChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Dot-separated non-empty identifiers; pre-release ones may not be numeric with a leading zero.
bool validIdentifiers(std::string_view s, bool preRelease) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!isIdentifierChar(c)) return false;
    if (preRelease && isDigits(part) && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
  SemanticVersion version;
  // "+" must be cut before "-" is looked for, because build identifiers may contain dashes:
  // "1.0.0+a-b" has build "a-b" and no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!validIdentifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.preRelease = std::string(text.substr(dash + 1));
    if (!validIdentifiers(version.preRelease, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto number = parseNumber(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return version;
}

std::string SemanticVersion::toString() const {
  std::string s = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!preRelease.empty()) s += '-' + preRelease;
  if (!build.empty()) s += '+' + build;
  return s;
}

}  // namespace shell
