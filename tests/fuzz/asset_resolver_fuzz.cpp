// Feeds the page scheme's resolver: the input is "<request URL>\n<bytes>".
// The URL is resolved against a small asset table whose files hold the
// bytes (as brotli streams, and once as a stream that is not one); the
// bytes also go through the UTF-8 repair and content sniffing on their own.
// Checks: the repair always gives well-formed UTF-8, leaves well-formed text
// as it is and changes nothing when applied again; a stored file comes back
// as stored; an answer is a 200 with the configured headers, the origin and
// a content type (HTML served as well-formed UTF-8), or a 500 that was
// logged as an error.
#include <brotli/encode.h>

#include <map>

#include "assets/asset_resolver.hpp"
#include "fuzz_check.hpp"

using namespace shell;
using namespace shell::assets;

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  FUZZ_CHECK(ok);
  out.resize(size);
  return out;
}

void checkRepair(std::string_view bytes) {
  const std::string repaired = lossyUtf8(bytes);
  FUZZ_CHECK(isWellFormedUtf8(repaired));
  FUZZ_CHECK(repaired.size() <= 3 * bytes.size());
  if (isWellFormedUtf8(bytes)) FUZZ_CHECK(repaired == bytes);
  FUZZ_CHECK(lossyUtf8(repaired) == repaired);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzzText(data, size);
  const std::string_view url = takeUntil(rest, '\n');
  const std::string_view bytes = rest;
  checkRepair(fuzzText(data, size));

  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  for (std::string_view path : {"a.svg", "x.js", "index.html", "noextension", "a.b.json", ""}) {
    const std::string_view type = contentType(raw, path);
    FUZZ_CHECK(!type.empty());
    if (path.ends_with(".svg")) FUZZ_CHECK(type == "image/svg+xml");
  }

  static const std::vector<std::uint8_t> index = compress("<!DOCTYPE html><title>index</title>\xff");
  const std::vector<std::uint8_t> stored = compress(bytes);
  // Sorted by key; without an index page every time in two, so that a
  // request can miss every fallback.
  std::vector<StoredAsset> assets = {{"/a.html", stored}, {"/dir/index.html", stored}, {"/img.svg", stored}};
  if (size % 2 == 0) assets.push_back({"/index.html", index});
  assets.push_back({"/main.js", stored});
  assets.push_back({"/raw", raw});
  const AssetTable table{assets, {}, {}};
  const auto looked = lookup(table, "/main.js");
  FUZZ_CHECK(looked && std::string_view(reinterpret_cast<const char*>(looked->data()), looked->size()) == bytes);

  SecuritySettings security;
  security.responseHeaders = std::map<std::string, std::string>{{"X-Frame-Options", "DENY"}, {"Z-Last", "1"}};
  std::vector<LogLine> trace;
  const Response response = resolveRequest(table, url, security, &trace);
  FUZZ_CHECK(response.headers.size() >= 2);
  const Header& origin = response.headers[response.headers.size() - 2];
  FUZZ_CHECK(origin.name == "Access-Control-Allow-Origin" && origin.value == kPageOrigin);
  const Header& type = response.headers.back();
  FUZZ_CHECK(type.name == "Content-Type" && !type.value.empty());
  if (response.status == 200) {
    FUZZ_CHECK(response.headers.size() == 4 && response.headers[0].name == "X-Frame-Options");
    FUZZ_CHECK(trace.empty() || trace.back().level == LogLine::Level::Debug);
    const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    if (type.value == "text/html") FUZZ_CHECK(isWellFormedUtf8(body) || body == bytes);
  } else {
    FUZZ_CHECK(response.status == 500 && !trace.empty() && trace.back().level == LogLine::Level::Error);
    FUZZ_CHECK(response.headers.size() == 2 && type.value == "text/plain");
  }
  return 0;
}
