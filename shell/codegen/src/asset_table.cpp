/*
 * Packs the files of a page folder as brotli streams and writes them out as C++ constants. The
 * folder is listed first and sorted by key; then the files are read, compressed and, if they are
 * scripts or style sheets at the top level, hashed for a content security policy. The second half
 * turns that table into array definitions and one expression that refers to them by name, so the
 * definitions must precede the expression in the generated source.
 */
#include "codegen/asset_table.hpp"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "codegen/cpp.hpp"
#include "codegen/reflect.hpp"

namespace codegen {
namespace {

constexpr int kBrotliQuality = 11;
constexpr int kBrotliWindowBits = 22;

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + file.string());
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw ConfigError("cannot read " + file.string());
  return bytes;
}

// The length test comes first because the subtraction would wrap around for a suffix longer than
// the text.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The hash kind of a file directly in the page folder, if it has one.
std::optional<shell::HashKind> hashKindOf(std::string_view key) {
  // The search starts after the leading slash, so "/app.js" goes on to the suffix tests, while
  // "/js/app.js" has a slash at index 3 and gets no hash.
  if (key.find('/', 1) != std::string_view::npos) return std::nullopt;
  if (endsWith(key, ".js") || endsWith(key, ".mjs")) return shell::HashKind::Script;
  if (endsWith(key, ".css")) return shell::HashKind::Style;
  return std::nullopt;
}

// A string_view expression of exactly `bytes`, embedded NULs included.
std::string viewExpression(std::string_view bytes) {
  return "std::string_view{" + cppStringLiteral(bytes) + ", " + std::to_string(bytes.size()) + "u}";
}

std::string hashKindExpression(shell::HashKind kind) {
  return kind == shell::HashKind::Script ? "shell::HashKind::Script" : "shell::HashKind::Style";
}

std::string hashListDefinition(const std::string& name, const std::vector<PackedHash>& hashes) {
  std::string out = "constexpr shell::CspHash " + name + "[" + std::to_string(hashes.size()) + "] = {\n";
  for (const auto& hash : hashes)
    out += "    {" + hashKindExpression(hash.kind) + ", " + viewExpression(hash.source) + "},\n";
  return out + "};\n";
}

}  // namespace

std::vector<std::uint8_t> compressAsset(std::span<const std::uint8_t> bytes) {
  std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
  std::vector<std::uint8_t> out(size);
  // `size` goes in as the buffer's capacity and comes back as the stream's length, to which the
  // buffer is then cut.
  if (!BrotliEncoderCompress(kBrotliQuality, kBrotliWindowBits, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                             &size, out.data()))
    throw ConfigError("brotli could not compress " + std::to_string(bytes.size()) + " bytes");
  out.resize(size);
  return out;
}

// The single quotes belong to the policy syntax; the 32 digest bytes become 44 base64 characters
// between them.
std::string cspHashSource(std::span<const std::uint8_t> bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return source;
}

PackedAssets packAssets(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    throw ConfigError("the page folder " + folder.string() + " is not a folder");

  PackedAssets table;
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  std::filesystem::recursive_directory_iterator walk(folder, error), end;
  // Advancing with an error code avoids the exception that ++ would throw. A failure also ends the
  // loop, so the check after it tells a broken listing from a finished one.
  for (; !error && walk != end; walk.increment(error)) {
    if (!walk->is_regular_file(error)) continue;
    std::string key = "/";
    // For the folder `dist`, the file `dist/js/app.js` gets the key "/js/app.js", with forward
    // slashes on every platform.
    key += walk->path().lexically_relative(folder).generic_string();
    files.emplace_back(std::move(key), walk->path());
  }
  if (error) throw ConfigError("cannot list the page folder " + folder.string() + ": " + error.message());
  // Directory order is unspecified; sorting keeps the array numbers the same from run to run.
  std::sort(files.begin(), files.end());

  for (const auto& [key, file] : files) {
    const std::vector<std::uint8_t> bytes = readBytes(file);
    table.assets.push_back({key, compressAsset(bytes)});
    // The hash covers the original bytes, not the stream, because a browser checks the decoded
    // text.
    if (auto kind = hashKindOf(key)) table.globalHashes.push_back({*kind, cspHashSource(bytes)});
  }
  return table;
}

AssetTableSource assetTableSource(const PackedAssets& table, std::string_view prefix) {
  const std::string name(prefix);
  AssetTableSource source;
  std::string& out = source.definitions;

  out += "// The page: " + std::to_string(table.assets.size()) + " files, each one brotli stream.\n";
  for (std::size_t i = 0; i < table.assets.size(); ++i) {
    const auto& asset = table.assets[i];
    // Written as an escaped literal, a key with a line break in it cannot end the generated
    // comment early.
    out += "// " + cppStringLiteral(asset.key) + "\n";
    out += "constexpr std::uint8_t " + name + "Data" + std::to_string(i) + "[" + std::to_string(asset.brotli.size()) +
           "] = {\n" + cppByteList(asset.brotli) + "};\n";
  }
  // An empty list is written as "{}" without an array, since C++ has no arrays of length zero.
  std::string assets = "{}";
  if (!table.assets.empty()) {
    assets = name + "s";
    out += "constexpr shell::StoredAsset " + assets + "[" + std::to_string(table.assets.size()) + "] = {\n";
    for (std::size_t i = 0; i < table.assets.size(); ++i)
      out += "    {" + viewExpression(table.assets[i].key) + ", " + name + "Data" + std::to_string(i) + "},\n";
    out += "};\n";
  }

  std::string globalHashes = "{}";
  if (!table.globalHashes.empty()) {
    globalHashes = name + "Hashes";
    out += hashListDefinition(globalHashes, table.globalHashes);
  }

  std::string documents = "{}";
  if (!table.documents.empty()) {
    documents = name + "Documents";
    std::vector<std::string> lists;
    for (std::size_t i = 0; i < table.documents.size(); ++i) {
      const auto& hashes = table.documents[i].hashes;
      // An empty list still takes its place, so that lists[i] belongs to documents[i] in the table
      // below.
      if (hashes.empty()) {
        lists.push_back("{}");
        continue;
      }
      lists.push_back(name + "Document" + std::to_string(i) + "Hashes");
      out += hashListDefinition(lists.back(), hashes);
    }
    out += "constexpr shell::DocumentHashes " + documents + "[" + std::to_string(table.documents.size()) + "] = {\n";
    for (std::size_t i = 0; i < table.documents.size(); ++i)
      out += "    {" + viewExpression(table.documents[i].key) + ", " + lists[i] + "},\n";
    out += "};\n";
  }

  source.expression =
      "shell::AssetTable{.assets = " + assets + ", .globalHashes = " + globalHashes + ", .documents = " + documents + "}";
  return source;
}

}  // namespace codegen
