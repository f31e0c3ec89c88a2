// What travels over the bridge: a request as the shell's private script
// world posts it, and the answer that settles the page's promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/access.hpp"
#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace shell::bridge {

// Deeper arguments are refused before they are parsed, so that a hostile
// page cannot exhaust the main thread's stack.
inline constexpr std::size_t kMaxNesting = 512;

// The request size limit: a request larger than this (its name and its
// arguments as JSON text, in bytes) is refused without being parsed. The
// private script world refuses it before it leaves the web process, so the
// application never holds it.
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

// Binary arguments (typed arrays, ArrayBuffers) travel beside the JSON
// text, as bytes: at most this many in all, in at most kMaxBinaryParts
// arguments.
inline constexpr std::size_t kMaxBinaryBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxBinaryParts = 8;

// The refusal of a request over the limit.
std::string tooLargeMessage();

// Which frame sent a request, as the shell's private script world read it
// from the frame: its origin ("null" when opaque) and its address.
struct Frame {
  std::string origin;
  std::string url;
};

// A request whose arguments are still text: they are parsed only once the
// request has passed the access check.
struct Request {
  Frame frame;
  std::string name;
  std::string_view argsText;  // refers into the text it was decoded from
  // Arguments that came as bytes, by name; they join the parsed arguments.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> binary = {};
};

// Decodes "<[origin, url, name] as JSON>\n<arguments as JSON>", the form
// the private world posts. Text over kMaxRequestBytes is refused before it
// is looked at; the arguments are not parsed.
Result<Request> decodeRequest(std::string_view text);

// Parses a request's arguments; text nested deeper than kMaxNesting is
// refused before it is parsed. Binary arguments become binary values of
// the arguments object, in place of any JSON value of the same name.
Result<Json> decodeArguments(std::string_view text);
Result<Json> decodeArguments(Request& request);

// Where a request comes from: local content when the frame is on the page
// origin and the window's top-level document is too; otherwise a remote
// page with the frame's own address (what remote grants are matched on).
Origin callerOrigin(const Frame& frame, std::string_view topLevelUri);

// Bytes cross between the web process and the application as base64 text
// (standard alphabet, padded), which the engine carries as compactly as any
// string; its script messages carry no binary type. Decoding is strict:
// anything but canonical base64 is nothing.
std::string encodeBase64(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
// Decodes onto the end of `bytes`; false, and `bytes` as it was, when the
// text is not canonical base64.
bool appendBase64(std::string_view text, std::vector<std::uint8_t>& bytes);

// The answer text the plumbing expects: {"ok": bool, "value": any}.
std::string encodeAnswer(bool ok, const Json& value);

// The deepest nesting of arrays and objects in a JSON text (strings are
// skipped); for texts that are not JSON, some number that is not smaller.
std::size_t nestingDepth(std::string_view text);

// Whether `uri` is a document on the page origin (`origin` alone, or
// followed by "/", "?" or "#").
bool isOnOrigin(std::string_view uri, std::string_view origin);

}  // namespace shell::bridge
