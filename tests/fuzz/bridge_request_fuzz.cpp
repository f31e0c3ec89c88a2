// Feeds the text the shell's private script world posts for a request,
// "<[origin, url, name]>\n<arguments>", to decodeRequest; its arguments to the
// nesting pre-scan and decodeArguments (with a binary argument beside them);
// the whole input to the strict base64 decoder and encoder.
// Checks: a decoded request keeps its arguments in place and its caller's
// origin is local only on the page origin; the pre-scan never counts less
// nesting than the parsed value has, and only deep or invalid text is
// refused; answers are always JSON; base64 decodes only canonical text and
// round-trips; a refused decode leaves what was there.
#include <algorithm>
#include <vector>

#include "bridge/message.hpp"
#include "fuzz_check.hpp"
#include "shell/assets.hpp"

using namespace shell;
using namespace shell::bridge;

namespace {

// The deepest nesting of arrays and objects in a parsed value.
std::size_t depthOf(const Json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const Json& item : value) deepest = std::max(deepest, depthOf(item));
  return deepest + 1;
}

void checkAnswer(bool ok, const Json& value) {
  const Json answer = Json::parse(encodeAnswer(ok, value), nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(answer.is_object() && answer.size() == 2);
  FUZZ_CHECK(answer["ok"] == ok && answer.contains("value"));
}

void checkBase64(std::string_view text) {
  if (auto bytes = decodeBase64(text)) {
    FUZZ_CHECK(encodeBase64(*bytes) == text);  // canonical only: one text per byte string
  }
  std::vector<std::uint8_t> kept = {1, 2, 3};
  if (!appendBase64(text, kept)) FUZZ_CHECK((kept == std::vector<std::uint8_t>{1, 2, 3}));
  const std::vector<std::uint8_t> raw(text.begin(), text.end());
  const std::string encoded = encodeBase64(raw);
  FUZZ_CHECK(encoded.size() % 4 == 0);
  const auto back = decodeBase64(encoded);
  FUZZ_CHECK(back && *back == raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzText(data, size);
  const auto newline = text.find('\n');
  const std::string_view args = newline == std::string_view::npos ? text : text.substr(newline + 1);

  Result<Request> decoded = decodeRequest(text);
  if (decoded) {
    FUZZ_CHECK(newline != std::string_view::npos);
    FUZZ_CHECK(decoded->argsText.data() == text.data() + newline + 1);
    FUZZ_CHECK(decoded->argsText.size() == args.size());
    const Frame& frame = decoded->frame;
    for (std::string_view top : {std::string_view(frame.url), std::string_view(kPageOrigin), std::string_view("https://example.com/")}) {
      const Origin origin = callerOrigin(frame, top);
      if (origin.local)
        FUZZ_CHECK(frame.origin == kPageOrigin && isOnOrigin(top, kPageOrigin) && origin.url.empty());
      else
        FUZZ_CHECK(origin.url == frame.url);
    }
    // Bytes that came beside the text join the arguments object.
    Request& request = *decoded;
    request.binary.emplace_back("bytes", std::vector<std::uint8_t>(data, data + std::min<std::size_t>(size, 16)));
    const Result<Json> withBinary = decodeArguments(request);
    if (withBinary) FUZZ_CHECK(withBinary->is_object() && withBinary->at("bytes").is_binary());
    else FUZZ_CHECK(withBinary.error().starts_with("invalid invoke request: "));
  } else {
    FUZZ_CHECK(decoded.error().starts_with("invalid invoke request: "));
  }

  const std::size_t depth = nestingDepth(args);
  const Result<Json> parsed = decodeArguments(args);
  if (parsed) {
    FUZZ_CHECK(depth <= kMaxNesting);
    FUZZ_CHECK(depthOf(*parsed) <= depth);
    checkAnswer(true, *parsed);
  } else {
    FUZZ_CHECK(parsed.error().starts_with("invalid invoke request: "));
    // Within the nesting bound only text that is not JSON is refused.
    if (depth <= kMaxNesting) FUZZ_CHECK(!Json::accept(args));
    checkAnswer(false, Json(parsed.error()));
  }
  checkAnswer(false, Json(std::string(text)));  // bytes that are not UTF-8 are replaced, never thrown

  checkBase64(text.substr(0, 4096));
  return 0;
}
