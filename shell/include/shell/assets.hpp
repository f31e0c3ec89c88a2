// The application's page, compiled in: a read-only table of files, each
// stored as a brotli stream, and the content-security-policy hashes of its
// scripts and styles. The build step emits the table as static data; the web
// view reads it through the page scheme, never from the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace shell {

// Where the page lives: the scheme the shell answers and the origin of every
// page it serves.
inline constexpr std::string_view kPageScheme = "shell";
inline constexpr std::string_view kPageOrigin = "shell://localhost";

// One file of the page, keyed "/<path relative to the page folder>".
struct StoredAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;  // one complete brotli stream (RFC 7932)
};

enum class HashKind { Script, Style };

// A content-security-policy source naming one script or style by its hash:
// "'sha256-<base64 of the SHA-256 of the file>'".
struct CspHash {
  HashKind kind;
  std::string_view source;
};

// The hashes that belong to one HTML document (its inline scripts and styles).
struct DocumentHashes {
  std::string_view key;  // the document's asset key
  std::span<const CspHash> hashes;
};

struct AssetTable {
  std::span<const StoredAsset> assets;        // sorted by key
  std::span<const CspHash> globalHashes;      // the page's script and style files
  std::span<const DocumentHashes> documents;  // sorted by key
};

}  // namespace shell
