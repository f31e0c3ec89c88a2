// Answering the page scheme from the compiled-in asset table: finding the
// asset a request URL names, decompressing it and choosing its content type.
// Pure functions: nothing here reads the disk or touches GTK, so the scheme
// handler only has to hand the URL in and the response back to WebKit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"
#include "shell/configuration.hpp"

namespace shell::assets {

// The bytes of the asset stored under `key` ("/index.html"), decompressed.
// Empty when no asset has that key or its stream does not decompress.
std::optional<std::vector<std::uint8_t>> lookup(const AssetTable& table, std::string_view key);

// `bytes` read as UTF-8; every maximal ill-formed subsequence becomes U+FFFD.
std::string lossyUtf8(std::string_view bytes);

// The content type of an asset served for `requestedPath`. The bytes decide
// when they carry a recognised signature (HTML, common image, font and
// document formats), except that a path ending in ".svg" is never sniffed
// and a plain-text signature (a byte order mark) never wins. Otherwise the
// extension of the requested path decides, and an unknown one means HTML.
std::string_view contentType(std::span<const std::uint8_t> bytes, std::string_view requestedPath);

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct Response {
  std::uint16_t status = 200;
  std::vector<Header> headers;  // in the order they are to be sent
  std::vector<std::uint8_t> body;
};

// A line the resolver wrote to the shell's log.
struct LogLine {
  enum class Level { Debug, Error };
  Level level;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

// The response to a request for `url` on the page scheme.
//
// The path after the page origin (any other origin resolves like the root)
// is cut at "?" or "#", loses one trailing "/" and is percent-decoded; the
// empty path means "index.html". A path that names no asset falls back, in
// turn, to "<path>.html", "<path>/index.html" and "index.html", each step
// logged at debug level. When all of them miss, the answer is a 500 with a
// plain-text message, logged as an error.
//
// A hit is a 200 whose headers are the configured response headers (in
// their configured order), then Access-Control-Allow-Origin (the page
// origin) and Content-Type. HTML documents are served as UTF-8 text, with
// ill-formed bytes replaced; everything else byte for byte. The content-
// security policy is not applied here: documents are served as stored and
// no policy header is added.
//
// Every line logged is also appended to `trace` when one is given.
Response resolveRequest(const AssetTable& table, std::string_view url, const SecuritySettings& security = {},
                        std::vector<LogLine>* trace = nullptr);

}  // namespace shell::assets
