/*
 * Turns a request URL into a complete response out of a table of Brotli-compressed assets.
 * resolveRequest reduces the URL to a key, tries lookup on it and then on the fallback keys, and
 * stops at the first that yields bytes. HTML is then passed through lossyUtf8, and contentType
 * picks a type from the final bytes and the path asked for. No result is kept between calls, so
 * each request decompresses its asset anew.
 */
#include "assets/asset_resolver.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/log.hpp"

namespace shell::assets {
namespace {

// U+FFFD encoded as UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Gives the whole output or nothing: a stream that is broken, cut short or followed by extra bytes
// yields no partial result.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // The first guess is four times the input: 100 bytes get a buffer of 400. The floor of 256 also
  // keeps the size above zero, which the doubling below needs in order to grow.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size() * 4, 256));
  std::size_t availableIn = stream.size();
  const std::uint8_t* nextIn = stream.data();
  std::size_t written = 0;
  for (;;) {
    // Both are worked out again on each pass, because resize may move the buffer; only the offset
    // `written` stays valid across it.
    std::size_t availableOut = out.size() - written;
    std::uint8_t* nextOut = out.data() + written;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    written = out.size() - availableOut;
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder keeps its state and its place in the input, so the next pass carries on
        // where this one stopped.
        out.resize(out.size() * 2);
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availableIn != 0) return std::nullopt;  // bytes after the end of the stream
        out.resize(written);
        return out;
      // The whole stream was handed over at the start, so there is no more input to give.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    return std::nullopt;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes the byte XX; a "%" not followed by two hex digits stays.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, which is "/". The result is not decoded again: "%2541"
        // becomes "%41".
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The asset key for a requested path: exactly one leading "/".
std::string keyFor(std::string_view requested) {
  std::string key = requested.starts_with('/') ? "" : "/";
  key += requested;
  return key;
}

// Signatures at the start of the bytes. A mask byte 0xDF compares an ASCII
// letter without regard to case; 0x00 skips the byte.
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: every byte compared exactly
  std::string_view type;
};

// `offset` must not exceed bytes.size(), or the unsigned subtraction would wrap round and let the
// loop read past the end.
bool matchesAt(std::span<const std::uint8_t> bytes, std::size_t offset, const Signature& signature) {
  if (bytes.size() - offset < signature.pattern.size()) return false;
  for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
    const auto mask = signature.mask.empty() ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(signature.mask[i]);
    // Only the input byte is masked, so a pattern must be stored with its masked-out bits already
    // clear: "d" (0x64) & 0xDF is 0x44, which matches "D" but could not match a "d" in the
    // pattern.
    if ((bytes[offset + i] & mask) != static_cast<std::uint8_t>(signature.pattern[i])) return false;
  }
  return true;
}

// The HTML patterns of the WHATWG MIME Sniffing standard; each must be
// followed by a byte that ends a tag (space or ">"), the comment too.
constexpr std::string_view kHtmlTags[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                                          "<DIV",           "<FONT", "<TABLE", "<A",     "<STYLE",  "<TITLE",
                                          "<B",             "<BODY", "<BR",   "<P",     "<!--"};

bool isHtml(std::span<const std::uint8_t> bytes) {
  std::size_t start = 0;
  auto whitespace = [](std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; };
  while (start < bytes.size() && whitespace(bytes[start])) ++start;
  for (std::string_view tag : kHtmlTags) {
    // Letters get the mask that ignores case, while "<", "!", "-" and digits must match exactly.
    // The string has to outlive the matchesAt call, since Signature only views it.
    std::string mask(tag.size(), '\xFF');
    for (std::size_t i = 0; i < tag.size(); ++i)
      if (tag[i] >= 'A' && tag[i] <= 'Z') mask[i] = '\xDF';
    if (!matchesAt(bytes, start, {tag, mask, ""})) continue;
    // Without this test "<B" would match the start of any longer tag name. Input that ends right
    // after the tag does not count as HTML.
    const std::size_t end = start + tag.size();
    if (end < bytes.size() && (bytes[end] == 0x20 || bytes[end] == 0x3E)) return true;
  }
  return false;
}

using namespace std::string_view_literals;

// Patterns and masks holding zero bytes need the `sv` suffix: a plain literal would be cut at the
// first zero. In the RIFF entry the four zero mask bytes skip the size field, and the pattern is
// zero there to agree.
const Signature kBinarySignatures[] = {
    {"%PDF-", "", "application/pdf"},
    {"\xFE\xFF", "", "text/plain"},  // UTF-16 big-endian byte order mark
    {"\xFF\xFE", "", "text/plain"},  // UTF-16 little-endian byte order mark
    {"\xEF\xBB\xBF", "", "text/plain"},  // UTF-8 byte order mark
    {"GIF87a", "", "image/gif"},
    {"GIF89a", "", "image/gif"},
    {"RIFF\0\0\0\0WEBPVP"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\r\n\x1A\n", "", "image/png"},
    {"\xFF\xD8\xFF", "", "image/jpeg"},
    {"wOFF", "", "font/woff"},
    {"wOF2", "", "font/woff2"},
    {"\0asm"sv, "", "application/wasm"},
};

// HTML may follow leading whitespace, but the other signatures must start at byte 0.
std::optional<std::string_view> sniff(std::span<const std::uint8_t> bytes) {
  if (isHtml(bytes)) return "text/html";
  for (const Signature& signature : kBinarySignatures)
    if (matchesAt(bytes, 0, signature)) return signature.type;
  return std::nullopt;
}

struct Extension {
  std::string_view extension;
  std::string_view type;
};

// Compared exactly, case included. Formats recognised by their signature, such as PNG, need no
// entry here.
constexpr Extension kExtensions[] = {
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

// Sends each message to the log and, if the caller gave one, to the trace. The trace is not owned
// and must outlive this object.
class Resolution {
 public:
  explicit Resolution(std::vector<LogLine>* trace) : trace_(trace) {}

  void debug(std::string message) {
    // Logging comes first because the message may be moved into the trace next.
    log::debug(message);
    if (trace_ != nullptr) trace_->push_back({LogLine::Level::Debug, std::move(message)});
  }

  void error(std::string message) {
    log::error(message);
    if (trace_ != nullptr) trace_->push_back({LogLine::Level::Error, std::move(message)});
  }

 private:
  std::vector<LogLine>* trace_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> lookup(const AssetTable& table, std::string_view key) {
  // The first asset with the key wins if there are duplicates.
  auto found = std::find_if(table.assets.begin(), table.assets.end(),
                            [&](const StoredAsset& asset) { return asset.key == key; });
  if (found == table.assets.end()) return std::nullopt;
  return decompress(found->brotli);
}

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out += bytes[i++];
      continue;
    }
    // The bytes a well-formed sequence needs after its lead, and the range
    // its first continuation byte must fall in (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    std::size_t needed = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      // Reached by stray continuation bytes and by leads that no well-formed sequence has: 0xC0,
      // 0xC1 and 0xF5 upwards.
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    std::size_t seen = 0;
    // Stops at the first byte out of range without consuming it: E2 82 41 accepts 82, breaks at
    // 41, gives one U+FFFD and then "A".
    while (seen < needed && next < bytes.size()) {
      const auto b = static_cast<std::uint8_t>(bytes[next]);
      if (b < lower || b > upper) break;
      // The narrowed range holds for the first continuation byte only; later ones may be 0x80 to
      // 0xBF.
      lower = 0x80;
      upper = 0xBF;
      ++next;
      ++seen;
    }
    if (seen == needed)
      out += bytes.substr(i, next - i);
    else
      out += kReplacementCharacter;  // the byte that broke the sequence starts the next one
    // `next` is at least i + 1, so the loop moves forward even when no continuation byte was
    // accepted.
    i = next;
  }
  return out;
}

std::string_view contentType(std::span<const std::uint8_t> bytes, std::string_view requestedPath) {
  // A stylesheet that starts with a UTF-8 byte order mark sniffs as text/plain, is passed over
  // here and gets text/css from its extension.
  if (!requestedPath.ends_with(".svg"))
    if (auto sniffed = sniff(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
  const std::size_t dot = requestedPath.rfind('.');
  // With no dot the whole path is compared as if it were the extension.
  const std::string_view extension = dot == std::string_view::npos ? requestedPath : requestedPath.substr(dot + 1);
  for (const Extension& known : kExtensions)
    if (known.extension == extension) return known.type;
  return "text/html";
}

Response resolveRequest(const AssetTable& table, std::string_view url, const SecuritySettings& security,
                        std::vector<LogLine>* trace) {
  Resolution resolution(trace);

  // Cut before decoding, so an encoded "%3F" stays part of the path instead of starting a query.
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (url.starts_with(kPageOrigin) && url.size() > kPageOrigin.size()) path = url.substr(kPageOrigin.size());
  // "/docs/" becomes "/docs", and "/" becomes the empty path, which stands for index.html.
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = lossyUtf8(percentDecode(path));
  // The leading slash is dropped so that log lines and fallback names are built without it; keyFor
  // puts it back for the lookup.
  const std::string requested =
      decoded.empty() ? std::string("index.html") : decoded.substr(decoded.starts_with('/') ? 1 : 0);

  std::string key = keyFor(requested);
  std::optional<std::vector<std::uint8_t>> bytes = lookup(table, key);
  // For "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
  const std::array<std::string, 3> fallbacks = {requested + ".html", requested + "/index.html", "index.html"};
  for (const std::string& target : fallbacks) {
    if (bytes) break;
    resolution.debug("Asset `" + requested + "` not found; fallback to " + target);
    // `key` follows each attempt, so after a hit it names the asset really served, which the
    // ".html" test below relies on.
    key = keyFor(target);
    bytes = lookup(table, key);
  }

  const Header allowOrigin{"Access-Control-Allow-Origin", std::string(kPageOrigin)};
  Response response;
  if (!bytes) {
    const std::string message = "asset not found: " + requested;
    resolution.error(message);
    response.status = 500;
    response.headers = {allowOrigin, {"Content-Type", "text/plain"}};
    response.body.assign(message.begin(), message.end());
    return response;
  }

  // Judged by the key found, not the path asked for: "docs" served from "/docs.html" is treated as
  // HTML too.
  if (key.ends_with(".html")) {
    const std::string text =
        lossyUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    bytes->assign(text.begin(), text.end());
  }

  response.status = 200;
  if (security.responseHeaders)
    for (const auto& [name, value] : *security.responseHeaders) response.headers.push_back({name, value});
  response.headers.push_back(allowOrigin);
  // The type is worked out from the requested path, not from `key`, and has to be read before the
  // bytes are moved into the body.
  response.headers.push_back({"Content-Type", std::string(contentType(*bytes, requested))});
  response.body = std::move(*bytes);
  return response;
}

}  // namespace shell::assets
