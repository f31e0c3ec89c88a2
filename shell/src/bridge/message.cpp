/*
 * Turns the bridge's message text into requests and arguments, and results into answer text. A
 * request is a line of JSON with three strings, a newline, then the arguments, which
 * decodeArguments() parses separately. Bad input comes back as an error text beside an empty
 * optional, not as an exception.
 */
#include "bridge/message.hpp"

#include "shell/assets.hpp"

namespace shell::bridge {
namespace {

constexpr std::string_view kInvalid = "invalid invoke request: ";

Decoded failure(std::string_view reason) { return {std::nullopt, std::string(kInvalid) + std::string(reason)}; }

}  // namespace

std::string tooLargeMessage() {
  return std::string(kInvalid) + "larger than the request size limit of " + std::to_string(kMaxRequestBytes) +
         " bytes";
}

// Counts open brackets outside strings without matching their kinds: `[{"a":"]"}]` gives 2, as the
// bracket in the string is skipped. A stray closing bracket at depth 0 is ignored, so the unsigned
// count cannot wrap.
std::size_t nestingDepth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Steps over the escaped character, so that `\"` does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

Decoded decodeRequest(std::string_view text) {
  if (text.size() > kMaxRequestBytes) return {std::nullopt, tooLargeMessage()};
  // JSON escapes line breaks inside strings, so the first raw newline can serve as the end of the
  // head.
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return failure("no arguments");
  const std::string_view args = text.substr(newline + 1);
  // The head is the private world's own JSON text: three strings.
  Json head = Json::parse(text.substr(0, newline), nullptr, /*allow_exceptions=*/false);
  if (head.is_discarded()) return failure("not valid JSON");
  if (!head.is_array() || head.size() != 3 || !head[0].is_string() || !head[1].is_string() || !head[2].is_string())
    return failure("the command name must be a string");
  Request request{{head[0].get<std::string>(), head[1].get<std::string>()}, head[2].get<std::string>(), args};
  return {std::move(request), {}};
}

Arguments decodeArguments(std::string_view text) {
  if (text == "{}") return {Json::object(), {}};  // most commands take no arguments
  const std::string invalid(kInvalid);
  // A depth of exactly kMaxNesting still passes; one level more is refused.
  if (nestingDepth(text) > kMaxNesting)
    return {std::nullopt, invalid + "the arguments are nested deeper than " + std::to_string(kMaxNesting) + " levels"};
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return {std::nullopt, invalid + "the arguments are not valid JSON"};
  return {std::move(args), {}};
}

Origin callerOrigin(const Frame& frame, std::string_view topLevelUri) {
  // Both have to match: a page-origin frame inside another site's document counts as remote.
  if (frame.origin == kPageOrigin && isOnOrigin(topLevelUri, kPageOrigin)) return Origin::localContent();
  return Origin::remote(frame.url);
}

std::string encodeAnswer(bool ok, const Json& value) {
  std::string answer = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
  // Text that is not valid UTF-8 is replaced rather than failing the answer.
  answer += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  answer += '}';
  return answer;
}

bool isOnOrigin(std::string_view uri, std::string_view origin) {
  if (uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace shell::bridge
