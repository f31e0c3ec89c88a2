// Semantic versions (major.minor.patch, optional pre-release and build parts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string preRelease;  // without the leading "-"; empty when absent
  std::string build;       // without the leading "+"; empty when absent

  bool operator==(const SemanticVersion&) const = default;
  std::string toString() const;
};

// Parses a version by the Semantic Versioning 2.0.0 grammar: numeric parts
// without leading zeros, dot-separated identifiers of [0-9A-Za-z-] after "-"
// and "+", numeric pre-release identifiers without leading zeros.
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

}  // namespace shell
