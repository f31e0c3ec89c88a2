// Feeds the parts of a request as the web process extension sends them,
// "<origin>\n<name>\n<arguments>", to makeRequest; its arguments to the
// nesting pre-scan and decodeArguments (with a binary argument beside them).
// Checks: a request keeps its arguments in place and its caller's origin is
// local only on the page origin; the pre-scan never counts less nesting than
// the parsed value has, and only deep or invalid text is refused; answers
// are always JSON.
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

// Whatever a command answers reads back as JSON of the same kind (a number
// JSON cannot write reads back as null).
void checkAnswer(const Json& value) {
  const Json answer = Json::parse(encodeAnswer(value), nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!answer.is_discarded());
  FUZZ_CHECK(answer.type() == value.type() || (value.is_number_float() && answer.is_null()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzText(data, size);
  const auto first = text.find('\n');
  const auto second = first == std::string_view::npos ? first : text.find('\n', first + 1);
  if (second == std::string_view::npos) return 0;
  const std::string_view origin = text.substr(0, first);
  const std::string_view name = text.substr(first + 1, second - first - 1);
  const std::string_view args = text.substr(second + 1);

  Result<Request> decoded = makeRequest(Frame{std::string(origin), "https://example.com/"}, name, args);
  if (decoded) {
    FUZZ_CHECK(decoded->name == name);
    FUZZ_CHECK(decoded->argsText.data() == args.data());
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
    request.binary.push_back(BinaryArgument{"bytes", {data, std::min<std::size_t>(size, 16)}, nullptr});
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
    checkAnswer(*parsed);
  } else {
    FUZZ_CHECK(parsed.error().starts_with("invalid invoke request: "));
    // Within the nesting bound only text that is not JSON is refused.
    if (depth <= kMaxNesting) FUZZ_CHECK(!Json::accept(args));
    checkAnswer(Json(parsed.error()));
  }
  checkAnswer(Json(std::string(text)));  // bytes that are not UTF-8 are replaced, never thrown

  return 0;
}
