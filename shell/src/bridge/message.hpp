// What travels over the bridge: a request as the page's plumbing sends it
// (one JSON text) and the answer that settles the page's promise.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.hpp"

namespace shell::bridge {

// Deeper arguments are refused before they are parsed, so that a hostile
// page cannot exhaust the main thread's stack.
inline constexpr std::size_t kMaxNesting = 512;

struct Request {
  std::string token;
  std::string name;
  Json args;
};

struct Decoded {
  std::optional<Request> request;
  std::string error;  // set when `request` is empty
};

// Decodes {"token": string, "name": string, "args": any, "options": any}.
// A missing token reads as none; missing args as {}.
Decoded decodeRequest(std::string_view text);

// The answer text the plumbing expects: {"ok": bool, "value": any}.
std::string encodeAnswer(bool ok, const Json& value);

// The deepest nesting of arrays and objects in a JSON text (strings are
// skipped); for texts that are not JSON, some number that is not smaller.
std::size_t nestingDepth(std::string_view text);

// Whether `uri` is a document on the page origin (`origin` alone, or
// followed by "/", "?" or "#").
bool isOnOrigin(std::string_view uri, std::string_view origin);

}  // namespace shell::bridge
