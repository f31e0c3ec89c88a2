#include "bridge/message.hpp"

namespace shell::bridge {
namespace {

constexpr std::string_view kInvalid = "invalid invoke request: ";

Decoded failure(std::string_view reason) { return {std::nullopt, std::string(kInvalid) + std::string(reason)}; }

}  // namespace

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

Decoded decodeRequest(std::string_view text) {
  // The envelope adds one level to the arguments' own.
  if (nestingDepth(text) > kMaxNesting + 1)
    return failure("the arguments are nested deeper than " + std::to_string(kMaxNesting) + " levels");
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return failure("not valid JSON");
  if (!message.is_object()) return failure("not an object");
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return failure("the command name must be a string");
  Request request;
  request.name = name->get<std::string>();
  if (auto token = message.find("token"); token != message.end() && token->is_string())
    request.token = token->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) request.args = std::move(*args);
  else request.args = Json::object();
  return {std::move(request), {}};
}

std::string encodeAnswer(bool ok, const Json& value) {
  Json answer = Json::object();
  answer["ok"] = ok;
  answer["value"] = value;
  // Text that is not valid UTF-8 is replaced rather than failing the answer.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool isOnOrigin(std::string_view uri, std::string_view origin) {
  if (uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace shell::bridge
