#include "bridge/message.hpp"

#include <glib.h>

#include <optional>

#include "shell/assets.hpp"

namespace shell::bridge {
namespace {

constexpr std::string_view kInvalid = "invalid invoke request: ";

Failure invalid(std::string_view reason) { return failure(std::string(kInvalid) + std::string(reason)); }

// The code unit a "\uXXXX" escape at `at` names, if it is one.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = g_ascii_xdigit_value(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

// Whether JSON text escapes half of a surrogate pair alone ("\ud800"), as
// JSON.stringify writes a string that is not well-formed Unicode: such a
// string has no UTF-8 form.
bool escapesALoneSurrogate(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const auto unit = escapedUnit(text, i);
    if (!unit) {
      ++i;  // an escape of one character
      continue;
    }
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return true;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto low = escapedUnit(text, i + 6);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return true;
      i += 6;
    }
    i += 5;
  }
  return false;
}

}  // namespace

std::string tooMuchBinaryMessage() { return channel::refusalText(channel::Refusal::TooMuchBinary, kChannelLimits); }

std::string tooManyBinaryMessage() { return channel::refusalText(channel::Refusal::TooManyBinary, kChannelLimits); }

std::string tooManyUnderWayMessage() {
  return std::string(kInvalid) + "the page has " + std::to_string(kMaxRequestsUnderWay) +
         " requests under way, the most it may have";
}

std::string tooMuchUnderWayMessage() {
  return std::string(kInvalid) + "the page has more than " + std::to_string(kMaxBytesUnderWay) +
         " bytes of requests under way";
}

std::string tooMuchAnsweringMessage() {
  return std::string(kInvalid) + "the page has more than " + std::to_string(kMaxAnswerBytesUnderWay) +
         " bytes of answers under way; try again later";
}

std::string tooCostlyMessage() {
  return std::string(kInvalid) + "the arguments would take more than " + std::to_string(kMaxParsedBytes) +
         " bytes once parsed";
}

std::string tooMuchBeingReadMessage() {
  return std::string(kInvalid) + "the arguments being parsed would take more than " +
         std::to_string(kMaxParsedBytes) + " bytes; try again later";
}

std::string tooLargeMessage() { return channel::refusalText(channel::Refusal::TooLarge, kChannelLimits); }

std::size_t nestingDepth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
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

namespace {

// What a parsed value takes, in bytes, with the allocator's own share: a
// slot in an array (16, twice over while the array grows), a member of an
// object (its tree node with the key and the value), and what an object,
// an array or a string holds of its own; a string or key longer than fits
// in place takes its length more.
constexpr std::size_t kTopLevelSlot = 16;
constexpr std::size_t kArraySlot = 32;
constexpr std::size_t kMember = 96;
constexpr std::size_t kObject = 72;
constexpr std::size_t kArray = 40;
constexpr std::size_t kString = 56;
constexpr std::size_t kInPlaceText = 15;
constexpr std::size_t kTextOverhead = 17;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::size_t parsedCost(std::string_view text) {
  std::size_t cost = 0;
  std::vector<char> open;  // the containers the scan is in, innermost last
  // The last thing read outside strings: a container's start, ',', ':', or
  // 'v' for a whole value (a scalar's later characters are not new values).
  char last = 0;
  const auto slot = [&] { return open.empty() ? kTopLevelSlot : open.back() == '[' ? kArraySlot : 0; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isSpace(c)) continue;
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      const std::size_t length = end - i - 1;
      const std::size_t heap = length > kInPlaceText ? length + kTextOverhead : 0;
      const bool key = !open.empty() && open.back() == '{' && (last == '{' || last == ',');
      cost += (key ? kMember : slot() + kString) + heap;
      i = end;
      last = 'v';
    } else if (c == '{' || c == '[') {
      cost += slot() + (c == '{' ? kObject : kArray);
      open.push_back(c);
      last = c;
    } else if (c == '}' || c == ']') {
      if (!open.empty()) open.pop_back();
      last = 'v';
    } else if (c == ',' || c == ':') {
      last = c;
    } else if (last != 'v') {
      cost += slot();
      last = 'v';
    }
  }
  return cost;
}

Result<Request> makeRequest(Frame frame, std::string_view name, std::string_view argsText) {
  using channel::Refusal;
  if (name.size() + argsText.size() > kMaxRequestBytes) return failure(tooLargeMessage());
  if (name.find('\0') != std::string_view::npos) return failure(channel::refusalText(Refusal::NameHasNul, kChannelLimits));
  if (!g_utf8_validate_len(name.data(), name.size(), nullptr))
    return failure(channel::refusalText(Refusal::NameNotUnicode, kChannelLimits));
  return Request{std::move(frame), std::string(name), argsText};
}

Result<Json> decodeArguments(std::string_view text) {
  if (text == "{}") return Json::object();  // most commands take no arguments
  if (nestingDepth(text) > kMaxNesting)
    return invalid("the arguments are nested deeper than " + std::to_string(kMaxNesting) + " levels");
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() && escapesALoneSurrogate(text))
    return failure(channel::refusalText(channel::Refusal::ArgumentsNotUnicode, kChannelLimits));
  if (args.is_discarded()) return invalid("the arguments are not valid JSON");
  return args;
}

std::size_t bytesToRead(const Request& request) {
  std::size_t total = request.argsText.size();
  for (const BinaryArgument& argument : request.binary) total += argument.bytes.size();
  return total;
}

Result<Json> decodeArguments(Request& request) {
  Result<Json> decoded = decodeArguments(request.argsText);
  if (!decoded || request.binary.empty()) return decoded;
  if (!decoded->is_object()) return invalid("binary arguments need an arguments object");
  for (const BinaryArgument& argument : request.binary)
    (*decoded)[argument.name] = Json::binary(std::vector<std::uint8_t>(argument.bytes.begin(), argument.bytes.end()));
  request.binary.clear();
  return decoded;
}

Origin callerOrigin(const Frame& frame, std::string_view topLevelUri) {
  if (frame.origin == kPageOrigin && isOnOrigin(topLevelUri, kPageOrigin)) return Origin::localContent();
  return Origin::remote(frame.url);
}

std::string encodeAnswer(const Json& value) {
  // Text that is not valid UTF-8 is replaced rather than failing the answer.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool isOnOrigin(std::string_view uri, std::string_view origin) {
  if (uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace shell::bridge
