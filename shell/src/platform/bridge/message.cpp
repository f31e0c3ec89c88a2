#include "bridge/message.hpp"

#include "shell/assets.hpp"

#include <array>

namespace shell::bridge {
namespace {

constexpr std::string_view kInvalid = "invalid invoke request: ";

Failure invalid(std::string_view reason) { return failure(std::string(kInvalid) + std::string(reason)); }

}  // namespace

std::string tooLargeMessage() {
  return std::string(kInvalid) + "larger than the request size limit of " + std::to_string(kMaxRequestBytes) +
         " bytes";
}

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

Result<Request> decodeRequest(std::string_view text) {
  if (text.size() > kMaxRequestBytes) return failure(tooLargeMessage());
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return invalid("no arguments");
  const std::string_view args = text.substr(newline + 1);
  // The head is the private world's own JSON text: three strings.
  Json head = Json::parse(text.substr(0, newline), nullptr, /*allow_exceptions=*/false);
  if (head.is_discarded()) return invalid("not valid JSON");
  if (!head.is_array() || head.size() != 3 || !head[0].is_string() || !head[1].is_string() || !head[2].is_string())
    return invalid("the command name must be a string");
  return Request{{head[0].get<std::string>(), head[1].get<std::string>()}, head[2].get<std::string>(), args};
}

Result<Json> decodeArguments(std::string_view text) {
  if (text == "{}") return Json::object();  // most commands take no arguments
  if (nestingDepth(text) > kMaxNesting)
    return invalid("the arguments are nested deeper than " + std::to_string(kMaxNesting) + " levels");
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return invalid("the arguments are not valid JSON");
  return args;
}

Result<Json> decodeArguments(Request& request) {
  Result<Json> decoded = decodeArguments(request.argsText);
  if (!decoded || request.binary.empty()) return decoded;
  if (!decoded->is_object()) return invalid("binary arguments need an arguments object");
  for (auto& [name, bytes] : request.binary) (*decoded)[name] = Json::binary(std::move(bytes));
  request.binary.clear();
  return decoded;
}

Origin callerOrigin(const Frame& frame, std::string_view topLevelUri) {
  if (frame.origin == kPageOrigin && isOnOrigin(topLevelUri, kPageOrigin)) return Origin::localContent();
  return Origin::remote(frame.url);
}

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each base64 character; -1 for every other byte.
constexpr std::array<std::int8_t, 256> base64Values() {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kBase64Values = base64Values();

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '=');
  char* out = text.data();
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3, out += 4) {
    const std::uint32_t group = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
    out[0] = kBase64Alphabet[group >> 18];
    out[1] = kBase64Alphabet[(group >> 12) & 63];
    out[2] = kBase64Alphabet[(group >> 6) & 63];
    out[3] = kBase64Alphabet[group & 63];
  }
  const std::size_t left = bytes.size() - at;
  if (left > 0) {
    const std::uint32_t group = (bytes[at] << 16) | (left == 2 ? bytes[at + 1] << 8 : 0);
    out[0] = kBase64Alphabet[group >> 18];
    out[1] = kBase64Alphabet[(group >> 12) & 63];
    if (left == 2) out[2] = kBase64Alphabet[(group >> 6) & 63];
  }
  return text;
}

bool appendBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t start = bytes.size();
  bytes.resize(start + text.size() / 4 * 3 - padding);
  std::uint8_t* out = bytes.data() + start;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::uint32_t group = 0;
    bool valid = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const bool padded = last && i >= 4 - padding;
      const int value = padded ? 0 : kBase64Values[static_cast<unsigned char>(text[at + i])];
      valid &= value >= 0;
      group = (group << 6) | static_cast<std::uint32_t>(value & 63);
    }
    const std::size_t count = last ? 3 - padding : 3;
    // Canonical only: the bits that padding drops must be zero.
    if (!valid || (count < 3 && (group & ((1u << (8 * (3 - count))) - 1)) != 0)) {
      bytes.resize(start);
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) *out++ = static_cast<std::uint8_t>(group >> (16 - 8 * i));
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  if (!appendBase64(text, bytes)) return std::nullopt;
  return bytes;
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
