// The compiled-in page: packing the files of the page folder into an asset
// table (brotli streams and content-security-policy hashes) and writing that
// table as C++ constants.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace codegen {

struct PackedAsset {
  std::string key;                  // "/<path relative to the page folder>", '/' separators
  std::vector<std::uint8_t> brotli;  // the file's bytes, one complete brotli stream
};

struct PackedHash {
  shell::HashKind kind;
  std::string source;  // "'sha256-<base64>'"
};

struct PackedDocumentHashes {
  std::string key;
  std::vector<PackedHash> hashes;
};

struct PackedAssets {
  std::vector<PackedAsset> assets;  // sorted by key
  std::vector<PackedHash> globalHashes;
  std::vector<PackedDocumentHashes> documents;  // sorted by key
};

// The bytes as one brotli stream: quality 11, a 4 MiB (2^22) window.
std::vector<std::uint8_t> compressAsset(std::span<const std::uint8_t> bytes);

// The content-security-policy source for bytes: "'sha256-" + base64 (with
// padding) of their SHA-256 + "'".
std::string cspHashSource(std::span<const std::uint8_t> bytes);

// Packs every regular file under `folder` (recursively; folders themselves
// are not entries), sorted by key. Every .js and .mjs file directly in the
// folder gets a script hash and every .css file there a style hash, in key
// order. Throws ConfigError when the folder cannot be read.
PackedAssets packAssets(const std::filesystem::path& folder);

// C++ text for a packed table: `definitions`, to be placed in an unnamed
// namespace at namespace scope, define static arrays whose names start with
// `prefix`; `expression` is a shell::AssetTable referring to them.
// Identical tables give identical text.
struct AssetTableSource {
  std::string definitions;
  std::string expression;
};
AssetTableSource assetTableSource(const PackedAssets& table, std::string_view prefix = "kAsset");

}  // namespace codegen
